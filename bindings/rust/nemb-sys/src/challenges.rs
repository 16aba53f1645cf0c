use crate::{NembBuffer, NembSigningIdentity, NembSpentNonces};
use core::ffi::c_char;

extern "C" {
    pub fn nemb_challenge_new(
        purpose: *const c_char,
        issued_at: u64,
        lifetime: u64,
        out_challenge: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_challenge_inspect(
        challenge: *const u8,
        challenge_len: usize,
        out_purpose: *mut NembBuffer,
        out_issued_at: *mut u64,
        out_lifetime: *mut u64,
    ) -> i32;
    pub fn nemb_challenge_answer(
        identity: *const NembSigningIdentity,
        challenge: *const u8,
        challenge_len: usize,
        out_signature: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_challenge_accept(
        spent: *mut NembSpentNonces,
        challenge: *const u8,
        challenge_len: usize,
        signature: *const u8,
        signature_len: usize,
        public_key: *const u8,
        public_key_len: usize,
        now: u64,
    ) -> i32;
    pub fn nemb_spent_nonces_new() -> *mut NembSpentNonces;
    pub fn nemb_spent_nonces_free(spent: *mut NembSpentNonces);
}
