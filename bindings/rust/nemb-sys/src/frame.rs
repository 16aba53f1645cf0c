use core::ffi::c_char;

/// Bytes handed to the caller; released with [`nemb_buffer_free`].
#[repr(C)]
#[derive(Debug)]
pub struct NembBuffer {
    pub data: *mut u8,
    pub len: usize,
    pub capacity: usize,
}

/// The failure detail that the exports taking an `out_detail` write.
#[repr(C)]
#[derive(Debug, Default, Clone, Copy)]
pub struct NembDetail {
    pub reason: u32,
    pub position: u64,
}

extern "C" {
    pub fn nemb_buffer_empty() -> NembBuffer;
    pub fn nemb_buffer_free(buf: *mut NembBuffer);
    pub fn nemb_error_message(code: i32) -> *const c_char;
    pub fn nemb_reason_message(reason: u32) -> *const c_char;
    pub fn nemb_version() -> *const c_char;
    pub fn nemb_test_panic() -> i32;
}
