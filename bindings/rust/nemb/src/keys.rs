use std::ptr::{self, NonNull};

use nemb_sys as sys;

use crate::buffer::{c_text, check, plain, ptr_of, OutBuffer};
use crate::{Error, Result, HYBRID_PUBLIC_KEY_BYTES, RECIPIENT_PUBLIC_KEY_BYTES};

/// A recipient's secret key, held by the library, that decrypts containers made for its public
/// key. Dropping it wipes and releases it. It may be shared by threads.
pub struct SecretKey {
    raw: NonNull<sys::NembSecretKey>,
    from_identity: bool,
}

// SAFETY: the library only reads a secret key after making it, from any thread at once.
unsafe impl Send for SecretKey {}
unsafe impl Sync for SecretKey {}

impl Drop for SecretKey {
    fn drop(&mut self) {
        // SAFETY: the handle is valid and released once; no call can be using it (&mut self).
        unsafe { sys::nemb_secret_key_free(self.raw.as_ptr()) }
    }
}

impl std::fmt::Debug for SecretKey {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.debug_struct("SecretKey")
            .field("from_identity", &self.from_identity)
            .finish_non_exhaustive()
    }
}

impl SecretKey {
    pub(crate) fn from_raw(
        op: &'static str,
        raw: *mut sys::NembSecretKey,
        from_identity: bool,
    ) -> Result<SecretKey> {
        let raw = NonNull::new(raw).ok_or_else(|| Error::new(op, sys::NEMB_ERR_INTERNAL))?;
        Ok(SecretKey { raw, from_identity })
    }

    pub(crate) fn as_ptr(&self) -> *const sys::NembSecretKey {
        self.raw.as_ptr()
    }

    /// Draws a fresh recipient key pair: the secret key and its public key of
    /// [`RECIPIENT_PUBLIC_KEY_BYTES`] bytes.
    pub fn generate() -> Result<(SecretKey, Vec<u8>)> {
        let mut raw = ptr::null_mut();
        let mut public = OutBuffer::new();
        // SAFETY: both out-parameters are valid.
        check(
            "generate key",
            unsafe { sys::nemb_keypair_generate(&mut raw, public.as_mut_ptr()) },
            plain,
        )?;
        Ok((SecretKey::from_raw("generate key", raw, false)?, public.to_vec()))
    }

    /// The key's public key, which others encrypt to.
    pub fn public_key(&self) -> Result<Vec<u8>> {
        let mut public = OutBuffer::new();
        // SAFETY: a valid handle and out-parameter.
        check(
            "secret key public key",
            unsafe { sys::nemb_secret_key_public(self.as_ptr(), public.as_mut_ptr()) },
            plain,
        )?;
        Ok(public.to_vec())
    }

    /// Whether the key was opened from an identity (an identity key file or a raw identity seed):
    /// it is then that identity's encryption key, and [`protect`](SecretKey::protect) refuses it.
    pub fn from_identity(&self) -> bool {
        self.from_identity
    }
}

/// The text armor of a recipient public key: "nemb-public-key:" and the key in Base64,
/// [`crate::ARMOR_BYTES`] characters in lines of 64.
pub fn armor(public_key: &[u8]) -> Result<String> {
    let mut text = OutBuffer::new();
    // SAFETY: a valid input and out-parameter.
    let code = unsafe {
        sys::nemb_public_key_armor(ptr_of(public_key), public_key.len(), text.as_mut_ptr())
    };
    check("armor", code, |_| {
        Some(
            format!(
                "a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, not {}",
                public_key.len()
            )
            .into(),
        )
    })?;
    Ok(text.to_text())
}

/// The recipient public key of armor text, with or without its header line, with LF or CRLF line
/// ends.
pub fn dearmor(text: &str) -> Result<Vec<u8>> {
    let text = c_text("dearmor", "the text", text)?;
    let mut public = OutBuffer::new();
    // SAFETY: a NUL-terminated text and a valid out-parameter.
    let code = unsafe { sys::nemb_public_key_dearmor(text.as_ptr(), public.as_mut_ptr()) };
    check("dearmor", code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            Some("the text does not hold a recipient public key".into())
        }
        sys::NEMB_ERR_MALFORMED => Some("the text is not strict Base64".into()),
        _ => None,
    })?;
    Ok(public.to_vec())
}

/// The fingerprint of a public key, for people to compare: 64 lower-case hex digits in 16 groups
/// of four. A recipient public key gives SHA-256("NEMB/1.0 recipient fingerprint" || key); a
/// signature public key gives its device id, SHA-256("NEMB/0.6 device id" || key).
pub fn fingerprint(public_key: &[u8]) -> Result<String> {
    let mut text = OutBuffer::new();
    // SAFETY: a valid input and out-parameter.
    let code = unsafe {
        sys::nemb_public_key_fingerprint(ptr_of(public_key), public_key.len(), text.as_mut_ptr())
    };
    check("fingerprint", code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => Some(
            format!(
                "the key is neither a usable {RECIPIENT_PUBLIC_KEY_BYTES}-byte recipient key nor \
                 {HYBRID_PUBLIC_KEY_BYTES} bytes long"
            )
            .into(),
        ),
        sys::NEMB_ERR_NOT_KEY_FILE => Some("the key is not a signature public key".into()),
        _ => None,
    })?;
    Ok(text.to_text())
}
