use crate::{NembBuffer, NembDetail, NembSigningIdentity};

extern "C" {
    pub fn nemb_epoch_verify(chain: *const u8, chain_len: usize, out_epoch_count: *mut u64) -> i32;
    pub fn nemb_epoch_public_key(
        chain: *const u8,
        chain_len: usize,
        epoch: u64,
        out_public_key: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_epoch_verify_bound(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        chain: *const u8,
        chain_len: usize,
        epoch_binding: *const u8,
        epoch_binding_len: usize,
        out_epoch_count: *mut u64,
    ) -> i32;
    pub fn nemb_epoch_verify_bound_detailed(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        chain: *const u8,
        chain_len: usize,
        epoch_binding: *const u8,
        epoch_binding_len: usize,
        out_epoch_count: *mut u64,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_epoch_chain_append(
        chain: *const u8,
        chain_len: usize,
        public_key: *const u8,
        public_key_len: usize,
        out_chain: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_epoch_binding_create(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        chain: *const u8,
        chain_len: usize,
        device: *const NembSigningIdentity,
        out_binding: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_card_make(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        chain: *const u8,
        chain_len: usize,
        epoch_binding: *const u8,
        epoch_binding_len: usize,
        proof: *const u8,
        proof_len: usize,
        out_card: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_card_open(
        card: *const u8,
        card_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        out_public_key: *mut NembBuffer,
        out_epoch: *mut u64,
        out_device_count: *mut u64,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_card_pieces(
        card: *const u8,
        card_len: usize,
        out_identity_id: *mut NembBuffer,
        out_log: *mut NembBuffer,
        out_recovery_binding: *mut NembBuffer,
        out_chain: *mut NembBuffer,
        out_epoch_binding: *mut NembBuffer,
        out_proof: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
}
