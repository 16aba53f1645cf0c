use std::ffi::CStr;

use nemb_sys as sys;

use crate::buffer::{check, plain};
use crate::Result;

/// The library's version, such as "0.9.1".
pub fn version() -> &'static str {
    // SAFETY: the library returns a static NUL-terminated ASCII string.
    unsafe { CStr::from_ptr(sys::nemb_version()) }.to_str().unwrap_or("")
}

/// Raises an internal fault inside the library's guard, to show that faults are contained: it
/// always returns an error of kind `Panic`, and the library stays usable.
pub fn test_panic() -> Result<()> {
    // SAFETY: no arguments.
    check("test panic", unsafe { sys::nemb_test_panic() }, plain)
}
