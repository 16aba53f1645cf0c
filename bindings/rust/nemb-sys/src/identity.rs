use crate::NembBuffer;

extern "C" {
    pub fn nemb_identity_verify(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_device_count: *mut u64,
    ) -> i32;
    pub fn nemb_identity_head(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_head: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_identity_verify_pinned(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        out_device_count: *mut u64,
    ) -> i32;
    pub fn nemb_recovery_binding_key(
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        out_recovery_key: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_identity_trusts_device(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        device_key: *const u8,
        device_key_len: usize,
        out_trusted: *mut u32,
    ) -> i32;
}
