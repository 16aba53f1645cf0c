use crate::NembBuffer;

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
}
