use crate::{NembBuffer, NembDetail, NembSigningIdentity};
use core::ffi::c_char;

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
    pub fn nemb_identity_create(
        first_device: *const NembSigningIdentity,
        label: *const c_char,
        out_log: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_recovery_binding_create(
        log: *const u8,
        log_len: usize,
        first_device: *const NembSigningIdentity,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_binding: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_device_enrolment_request(
        new_device: *const NembSigningIdentity,
        identity_id: *const u8,
        identity_id_len: usize,
        label: *const c_char,
        out_request: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_add_device(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        expected_head: *const u8,
        expected_head_len: usize,
        signer: *const NembSigningIdentity,
        request: *const u8,
        request_len: usize,
        out_log: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_recover(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        expected_head: *const u8,
        expected_head_len: usize,
        recovery: *const NembSigningIdentity,
        request: *const u8,
        request_len: usize,
        out_log: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_remove_device(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        expected_head: *const u8,
        expected_head_len: usize,
        signer: *const NembSigningIdentity,
        device_id: *const u8,
        device_id_len: usize,
        out_log: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_devices(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        out_devices: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_history(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        out_history: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
}
