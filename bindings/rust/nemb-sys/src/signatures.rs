use crate::{NembBuffer, NembSigningIdentity};
use core::ffi::c_char;

extern "C" {
    pub fn nemb_signing_identity_open(
        data: *const u8,
        data_len: usize,
        passphrase: *const c_char,
        out_identity: *mut *mut NembSigningIdentity,
    ) -> i32;
    pub fn nemb_signing_identity_public(
        identity: *const NembSigningIdentity,
        out_public_key: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_signing_identity_free(identity: *mut NembSigningIdentity);
    pub fn nemb_sign_message(
        identity: *const NembSigningIdentity,
        context: *const u8,
        context_len: usize,
        message: *const u8,
        message_len: usize,
        out_signature: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_verify_message(
        public_key: *const u8,
        public_key_len: usize,
        context: *const u8,
        context_len: usize,
        message: *const u8,
        message_len: usize,
        signature: *const u8,
        signature_len: usize,
    ) -> i32;
}
