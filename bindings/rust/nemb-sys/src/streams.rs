use crate::{NembBuffer, NembDetail, NembSecretKey, NembSigningIdentity};
use core::ffi::{c_char, c_void};

/// Reads up to `capacity` bytes into `buf` and sets `*got`; 0 bytes is the end of the input.
pub type NembReadCallback = Option<
    unsafe extern "C" fn(ctx: *mut c_void, buf: *mut u8, capacity: usize, got: *mut usize) -> i32,
>;
/// Takes all `len` bytes at `data`.
pub type NembWriteCallback =
    Option<unsafe extern "C" fn(ctx: *mut c_void, data: *const u8, len: usize) -> i32>;
/// Restarts the input at its first byte.
pub type NembRewindCallback = Option<unsafe extern "C" fn(ctx: *mut c_void) -> i32>;
/// Reads up to `capacity` bytes from byte `offset` of the input into `buf` and sets `*got`, as
/// pread does; 0 bytes is an input that ended before its announced length.
pub type NembReadAtCallback = Option<
    unsafe extern "C" fn(
        ctx: *mut c_void,
        offset: u64,
        buf: *mut u8,
        capacity: usize,
        got: *mut usize,
    ) -> i32,
>;

extern "C" {
    pub fn nemb_encrypt_stream(
        read: NembReadCallback,
        rewind: NembRewindCallback,
        input_ctx: *mut c_void,
        plaintext_len: u64,
        recipients: *const u8,
        recipient_count: usize,
        file_name: *const c_char,
        label: *const c_char,
        sender: *const NembSigningIdentity,
        write: NembWriteCallback,
        output_ctx: *mut c_void,
    ) -> i32;
    pub fn nemb_decrypt_stream(
        read: NembReadCallback,
        input_ctx: *mut c_void,
        key: *const NembSecretKey,
        expected_sender: *const u8,
        expected_sender_len: usize,
        write: NembWriteCallback,
        output_ctx: *mut c_void,
        out_file_name: *mut NembBuffer,
        out_label: *mut NembBuffer,
        out_sender: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_encrypt_stream_detailed(
        read: NembReadCallback,
        rewind: NembRewindCallback,
        input_ctx: *mut c_void,
        plaintext_len: u64,
        recipients: *const u8,
        recipient_count: usize,
        file_name: *const c_char,
        label: *const c_char,
        sender: *const NembSigningIdentity,
        write: NembWriteCallback,
        output_ctx: *mut c_void,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_decrypt_stream_detailed(
        read: NembReadCallback,
        input_ctx: *mut c_void,
        key: *const NembSecretKey,
        expected_sender: *const u8,
        expected_sender_len: usize,
        write: NembWriteCallback,
        output_ctx: *mut c_void,
        out_file_name: *mut NembBuffer,
        out_label: *mut NembBuffer,
        out_sender: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
}
