use crate::{NembBuffer, NembDetail, NembSecretKey};
use core::ffi::c_char;

/// A key file as far as it can be read without its passphrase.
#[repr(C)]
#[derive(Debug, Default, Clone, Copy)]
pub struct NembKeyFileInfo {
    pub version: u32,
    pub kind: u32,
    pub lanes: u32,
    pub memory_kib: u32,
    pub iterations: u32,
}

extern "C" {
    pub fn nemb_secret_key_protect(
        key: *const NembSecretKey,
        passphrase: *const c_char,
        out_file: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_identity_generate(passphrase: *const c_char, out_file: *mut NembBuffer) -> i32;
    pub fn nemb_secret_key_open(
        data: *const u8,
        data_len: usize,
        passphrase: *const c_char,
        out_secret: *mut *mut NembSecretKey,
    ) -> i32;
    pub fn nemb_inspect_key(data: *const u8, data_len: usize, out_is_key_file: *mut u32) -> i32;
    pub fn nemb_key_file_change_passphrase(
        data: *const u8,
        data_len: usize,
        old_passphrase: *const c_char,
        new_passphrase: *const c_char,
        out_file: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_inspect_key_file(
        data: *const u8,
        data_len: usize,
        out_info: *mut NembKeyFileInfo,
    ) -> i32;
    pub fn nemb_secret_key_open_detailed(
        data: *const u8,
        data_len: usize,
        passphrase: *const c_char,
        out_secret: *mut *mut NembSecretKey,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_passphrase_check(passphrase: *const c_char, out_detail: *mut NembDetail) -> i32;
}
