use crate::{NembBuffer, NembDetail, NembReadAtCallback, NembSecretKey, NembSigningIdentity};
use core::ffi::{c_char, c_void};

/// A container as far as it can be read without a key.
#[repr(C)]
#[derive(Debug, Default, Clone, Copy)]
pub struct NembContainerInfo {
    pub version_byte: u32,
    pub is_signed: u32,
    pub recipient_count: u64,
    pub header_len: u64,
    pub payload_len: u64,
    pub chunk_count: u64,
    pub plaintext_len: u64,
    pub payload_state: u32,
}

extern "C" {
    pub fn nemb_encrypt(
        plaintext: *const u8,
        plaintext_len: usize,
        recipients: *const u8,
        recipient_count: usize,
        file_name: *const c_char,
        label: *const c_char,
        out_container: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_decrypt(
        container: *const u8,
        container_len: usize,
        key: *const NembSecretKey,
        out_plaintext: *mut NembBuffer,
        out_file_name: *mut NembBuffer,
        out_label: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_encrypt_signed(
        plaintext: *const u8,
        plaintext_len: usize,
        recipients: *const u8,
        recipient_count: usize,
        file_name: *const c_char,
        label: *const c_char,
        sender: *const NembSigningIdentity,
        out_container: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_decrypt_verified(
        container: *const u8,
        container_len: usize,
        key: *const NembSecretKey,
        expected_sender: *const u8,
        expected_sender_len: usize,
        out_plaintext: *mut NembBuffer,
        out_file_name: *mut NembBuffer,
        out_label: *mut NembBuffer,
        out_sender: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_inspect_container(
        container: *const u8,
        container_len: usize,
        out_info: *mut NembContainerInfo,
    ) -> i32;
    pub fn nemb_encrypt_detailed(
        plaintext: *const u8,
        plaintext_len: usize,
        recipients: *const u8,
        recipient_count: usize,
        file_name: *const c_char,
        label: *const c_char,
        sender: *const NembSigningIdentity,
        out_container: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_decrypt_detailed(
        container: *const u8,
        container_len: usize,
        key: *const NembSecretKey,
        expected_sender: *const u8,
        expected_sender_len: usize,
        out_plaintext: *mut NembBuffer,
        out_file_name: *mut NembBuffer,
        out_label: *mut NembBuffer,
        out_sender: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_inspect_container_at(
        read_at: NembReadAtCallback,
        ctx: *mut c_void,
        container_len: u64,
        out_info: *mut NembContainerInfo,
        out_detail: *mut NembDetail,
    ) -> i32;
}
