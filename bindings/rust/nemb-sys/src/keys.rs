use crate::{NembBuffer, NembDetail, NembSecretKey};
use core::ffi::c_char;

extern "C" {
    pub fn nemb_keypair_generate(
        out_secret: *mut *mut NembSecretKey,
        out_public: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_secret_key_public(key: *const NembSecretKey, out_public: *mut NembBuffer) -> i32;
    pub fn nemb_secret_key_free(key: *mut NembSecretKey);
    pub fn nemb_public_key_armor(
        public_key: *const u8,
        public_key_len: usize,
        out_text: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_public_key_dearmor(text: *const c_char, out_public_key: *mut NembBuffer) -> i32;
    pub fn nemb_public_key_fingerprint(
        public_key: *const u8,
        public_key_len: usize,
        out_fingerprint: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_armor(
        kind: u32,
        data: *const u8,
        data_len: usize,
        out_text: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_dearmor(
        text: *const c_char,
        expected_kind: u32,
        out_data: *mut NembBuffer,
        out_checked: *mut u32,
        out_detail: *mut NembDetail,
    ) -> i32;
}
