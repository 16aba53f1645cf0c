//! What every family shares: buffers the library hands back, strings passed in, and result codes
//! turned into errors.

use std::ffi::{c_char, CString};
use std::fmt;
use std::ops::Deref;
use std::ptr;
use std::sync::atomic::{compiler_fence, Ordering};

use nemb_sys as sys;

use crate::error::{Detail, Error, Result};

/// An out-parameter buffer, released (and wiped) by the library when dropped.
pub(crate) struct OutBuffer(sys::NembBuffer);

impl OutBuffer {
    pub(crate) fn new() -> OutBuffer {
        // SAFETY: no preconditions.
        OutBuffer(unsafe { sys::nemb_buffer_empty() })
    }

    pub(crate) fn as_mut_ptr(&mut self) -> *mut sys::NembBuffer {
        &mut self.0
    }

    pub(crate) fn as_slice(&self) -> &[u8] {
        if self.0.len == 0 {
            return &[];
        }
        // SAFETY: the library filled the buffer with `len` valid bytes at `data`.
        unsafe { std::slice::from_raw_parts(self.0.data, self.0.len) }
    }

    pub(crate) fn to_vec(&self) -> Vec<u8> {
        self.as_slice().to_vec()
    }

    /// The bytes as text; the library hands back UTF-8 only.
    pub(crate) fn to_text(&self) -> String {
        String::from_utf8_lossy(self.as_slice()).into_owned()
    }

    /// The bytes as optional text: empty is absent.
    pub(crate) fn to_optional_text(&self) -> Option<String> {
        (self.0.len != 0).then(|| self.to_text())
    }
}

impl Drop for OutBuffer {
    fn drop(&mut self) {
        // SAFETY: the buffer is empty or was filled by the library, and is released once.
        unsafe { sys::nemb_buffer_free(&mut self.0) }
    }
}

/// Secret bytes the library handed back (decrypted plaintext), kept where it put them and wiped
/// when dropped. They read as a `[u8]`; `Debug` shows only their length.
pub struct SecretBytes(OutBuffer);

// SAFETY: the bytes are owned by this value alone and only read through shared references.
unsafe impl Send for SecretBytes {}
unsafe impl Sync for SecretBytes {}

impl SecretBytes {
    pub(crate) fn new(buffer: OutBuffer) -> SecretBytes {
        SecretBytes(buffer)
    }
}

impl Deref for SecretBytes {
    type Target = [u8];
    fn deref(&self) -> &[u8] {
        self.0.as_slice()
    }
}

impl AsRef<[u8]> for SecretBytes {
    fn as_ref(&self) -> &[u8] {
        self
    }
}

impl fmt::Debug for SecretBytes {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "SecretBytes({} bytes)", self.len())
    }
}

impl PartialEq<[u8]> for SecretBytes {
    fn eq(&self, other: &[u8]) -> bool {
        **self == *other
    }
}

/// A passphrase copied for one call, NUL-terminated, wiped when dropped.
pub(crate) struct Passphrase(Vec<u8>);

impl Passphrase {
    pub(crate) fn new(op: &'static str, what: &str, passphrase: &[u8]) -> Result<Passphrase> {
        if passphrase.contains(&0) {
            return Err(Error::argument(op, format!("the {what} contains a NUL byte")));
        }
        let mut copy = Vec::with_capacity(passphrase.len() + 1);
        copy.extend_from_slice(passphrase);
        copy.push(0);
        Ok(Passphrase(copy))
    }

    pub(crate) fn as_ptr(&self) -> *const c_char {
        self.0.as_ptr().cast()
    }
}

impl Drop for Passphrase {
    fn drop(&mut self) {
        for byte in self.0.iter_mut() {
            // SAFETY: a valid, aligned pointer into the vector; volatile so it is not elided.
            unsafe { ptr::write_volatile(byte, 0) };
        }
        compiler_fence(Ordering::SeqCst);
    }
}

/// A text argument; a NUL inside is refused, since the library would see a shorter text.
pub(crate) fn c_text(op: &'static str, what: &str, text: &str) -> Result<CString> {
    CString::new(text).map_err(|_| Error::argument(op, format!("{what} contains a NUL byte")))
}

/// An optional text argument, null when absent.
pub(crate) fn c_optional(text: &Option<CString>) -> *const c_char {
    text.as_ref().map_or(ptr::null(), |t| t.as_ptr())
}

/// A byte argument: its pointer, null when empty.
pub(crate) fn ptr_of(bytes: &[u8]) -> *const u8 {
    if bytes.is_empty() {
        ptr::null()
    } else {
        bytes.as_ptr()
    }
}

/// Turns a result code into `Ok` or the error of `op`; `meaning` says what a failed code means
/// for the arguments, and runs only once the call has failed.
pub(crate) fn check(
    op: &'static str,
    code: i32,
    meaning: impl FnOnce(i32) -> Option<Detail>,
) -> Result<()> {
    if code == sys::NEMB_OK {
        return Ok(());
    }
    Err(Error::new(op, code).with_detail(meaning(code)))
}

/// `check` for the exports that also write a failure detail: the error carries its reason and
/// position, and explains itself with the reason's text where `meaning` says nothing more.
pub(crate) fn check_detail(
    op: &'static str,
    code: i32,
    detail: &sys::NembDetail,
    meaning: impl FnOnce(i32) -> Option<Detail>,
) -> Result<()> {
    check(op, code, meaning)
        .map_err(|e| e.with_reason(crate::Reason(detail.reason), detail.position))
}

/// No meaning beyond the library's message.
pub(crate) fn plain(_: i32) -> Option<Detail> {
    None
}

/// Says that an argument is over its limit.
pub(crate) fn size_problem(what: &str, bytes: &[u8], limit: usize) -> Option<Detail> {
    (bytes.len() > limit).then(|| {
        format!("{what} has {} bytes, more than the {limit} it may have", bytes.len()).into()
    })
}

/// Says that an argument does not have its fixed length.
pub(crate) fn length_problem(what: &str, bytes: &[u8], want: usize) -> Option<Detail> {
    (bytes.len() != want).then(|| format!("{what} has {} bytes, not {want}", bytes.len()).into())
}
