use crate::{NembBuffer, NembDetail, NembReadCallback, NembRewindCallback, NembSigningIdentity};
use core::ffi::{c_char, c_void};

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
    pub fn nemb_signing_identity_open_detailed(
        data: *const u8,
        data_len: usize,
        passphrase: *const c_char,
        out_identity: *mut *mut NembSigningIdentity,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_sign_stream(
        identity: *const NembSigningIdentity,
        context: *const u8,
        context_len: usize,
        read: NembReadCallback,
        rewind: NembRewindCallback,
        input_ctx: *mut c_void,
        out_signature: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_verify_stream(
        public_key: *const u8,
        public_key_len: usize,
        context: *const u8,
        context_len: usize,
        read: NembReadCallback,
        input_ctx: *mut c_void,
        signature: *const u8,
        signature_len: usize,
        out_detail: *mut NembDetail,
    ) -> i32;
}
