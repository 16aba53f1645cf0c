use crate::{
    NembBuffer, NembDetail, NembSigningIdentity, NEMB_DEVICE_BYTES,
    NEMB_ENROLMENT_REQUEST_INFO_BYTES, NEMB_HASH_BYTES, NEMB_HISTORY_ENTRY_BYTES,
    NEMB_HYBRID_PUBLIC_KEY_BYTES, NEMB_IDENTITY_SUMMARY_BYTES, NEMB_MAX_DEVICE_LABEL_BYTES,
};
use core::ffi::c_char;
use core::mem::size_of;

/// An identity as `nemb_identity_devices` finds it.
#[repr(C)]
#[derive(Debug, Clone, Copy)]
pub struct NembIdentitySummary {
    pub identity_id: [u8; NEMB_HASH_BYTES],
    pub head: [u8; NEMB_HASH_BYTES],
    pub entry_count: u64,
    pub device_count: u64,
}

/// A device trusted after a log's last entry; `label_len` bytes of `label` are its label.
#[repr(C)]
#[derive(Debug, Clone, Copy)]
pub struct NembDevice {
    pub added: u64,
    pub device_id: [u8; NEMB_HASH_BYTES],
    pub public_key: [u8; NEMB_HYBRID_PUBLIC_KEY_BYTES],
    pub label_len: u32,
    pub label: [c_char; NEMB_MAX_DEVICE_LABEL_BYTES + 1],
}

/// One entry of a log as its history shows it; `label_len` bytes of `label` are its label.
#[repr(C)]
#[derive(Debug, Clone, Copy)]
pub struct NembHistoryEntry {
    pub seq: u64,
    pub event: u32,
    pub device_id: [u8; NEMB_HASH_BYTES],
    pub signer_id: [u8; NEMB_HASH_BYTES],
    pub label_len: u32,
    pub label: [c_char; NEMB_MAX_DEVICE_LABEL_BYTES + 1],
}

/// What an enrolment request asks; `label_len` bytes of `label` are its label.
#[repr(C)]
#[derive(Debug, Clone, Copy)]
pub struct NembEnrolmentRequestInfo {
    pub identity_id: [u8; NEMB_HASH_BYTES],
    pub device_id: [u8; NEMB_HASH_BYTES],
    pub public_key: [u8; NEMB_HYBRID_PUBLIC_KEY_BYTES],
    pub label_len: u32,
    pub label: [c_char; NEMB_MAX_DEVICE_LABEL_BYTES + 1],
}

/// Declares `zeroed`, the record with every byte zero, for records too large for `Default`.
macro_rules! zeroed {
    ($($name:ident),*) => {
        $(impl $name {
            /// The record with every byte zero, to pass as an out-parameter.
            pub fn zeroed() -> $name {
                // SAFETY: every field is an integer or an array of integers, for which zero bytes
                // are a valid value.
                unsafe { core::mem::zeroed() }
            }
        })*
    };
}

zeroed!(NembIdentitySummary, NembDevice, NembHistoryEntry, NembEnrolmentRequestInfo);

const _: () = assert!(size_of::<NembIdentitySummary>() == NEMB_IDENTITY_SUMMARY_BYTES);
const _: () = assert!(size_of::<NembDevice>() == NEMB_DEVICE_BYTES);
const _: () = assert!(size_of::<NembHistoryEntry>() == NEMB_HISTORY_ENTRY_BYTES);
const _: () = assert!(size_of::<NembEnrolmentRequestInfo>() == NEMB_ENROLMENT_REQUEST_INFO_BYTES);

extern "C" {
    pub fn nemb_identity_verify(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_device_count: *mut u64,
    ) -> i32;
    pub fn nemb_identity_verify_detailed(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_device_count: *mut u64,
        out_recovery_count: *mut u64,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_identity_head(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        out_head: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_identity_id(
        log: *const u8,
        log_len: usize,
        out_id: *mut NembBuffer,
        out_detail: *mut NembDetail,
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
    pub fn nemb_identity_verify_pinned_detailed(
        log: *const u8,
        log_len: usize,
        recovery_binding: *const u8,
        recovery_binding_len: usize,
        identity_id: *const u8,
        identity_id_len: usize,
        out_device_count: *mut u64,
        out_detail: *mut NembDetail,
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
    pub fn nemb_identity_trusts_device_detailed(
        log: *const u8,
        log_len: usize,
        recovery_key: *const u8,
        recovery_key_len: usize,
        device_key: *const u8,
        device_key_len: usize,
        out_trusted: *mut u32,
        out_detail: *mut NembDetail,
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
    pub fn nemb_device_enrolment_request_inspect(
        request: *const u8,
        request_len: usize,
        out_info: *mut NembEnrolmentRequestInfo,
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
        out_summary: *mut NembIdentitySummary,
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
