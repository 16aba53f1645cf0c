use std::io::{Read, Seek};
use std::ptr::{self, NonNull};

use nemb_sys as sys;

use crate::buffer::{check, check_detail, plain, ptr_of, size_problem, OutBuffer, Passphrase};
use crate::error::instead;
use crate::key_files::{key_file_kind, opening_meaning, KeyFileKind};
use crate::streams::{finish, read_input, rewind_input, Input};
use crate::{
    Error, Result, HYBRID_PUBLIC_KEY_BYTES, HYBRID_SIGNATURE_BYTES, MAX_CONTEXT_BYTES,
    MAX_MESSAGE_BYTES, SEED_BYTES,
};

/// An identity's hybrid signing key (Ed25519 with ML-DSA-65), held by the library. Dropping it
/// wipes and releases it. It may be shared by threads.
pub struct SigningIdentity {
    raw: NonNull<sys::NembSigningIdentity>,
}

// SAFETY: the library only reads an identity after opening it, from any thread at once.
unsafe impl Send for SigningIdentity {}
unsafe impl Sync for SigningIdentity {}

impl Drop for SigningIdentity {
    fn drop(&mut self) {
        // SAFETY: the handle is valid and released once; no call can be using it (&mut self).
        unsafe { sys::nemb_signing_identity_free(self.raw.as_ptr()) }
    }
}

impl std::fmt::Debug for SigningIdentity {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.debug_struct("SigningIdentity").finish_non_exhaustive()
    }
}

fn open_identity(data: &[u8], passphrase: Option<&[u8]>) -> Result<SigningIdentity> {
    const OP: &str = "open signing identity";
    let secret = passphrase.map(|p| Passphrase::new(OP, "passphrase", p)).transpose()?;
    let mut raw = ptr::null_mut();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a NUL-terminated passphrase or null, and valid out-parameters.
    let code = unsafe {
        sys::nemb_signing_identity_open_detailed(
            ptr_of(data),
            data.len(),
            secret.as_ref().map_or(ptr::null(), |s| s.as_ptr()),
            &mut raw,
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |code| match (code, key_file_kind(data)) {
        (sys::NEMB_ERR_NOT_KEY_FILE, None) => Some(
            format!(
                "the data is neither an identity key file nor a {SEED_BYTES}-byte identity seed"
            )
            .into(),
        ),
        (sys::NEMB_ERR_NOT_KEY_FILE, Some(Some(KeyFileKind::Recipient))) => Some(instead(
            "a recipient key file, not an identity key file: a recipient key cannot sign",
        )),
        _ => opening_meaning(data, passphrase, code),
    })?;
    let raw = NonNull::new(raw).ok_or_else(|| Error::new(OP, sys::NEMB_ERR_INTERNAL))?;
    Ok(SigningIdentity { raw })
}

impl SigningIdentity {
    pub(crate) fn as_ptr(&self) -> *const sys::NembSigningIdentity {
        self.raw.as_ptr()
    }

    /// Opens an identity key file with its passphrase. Open an identity once and keep it for many
    /// signatures: opening runs Argon2id with the file's costs.
    pub fn open(key_file: &[u8], passphrase: impl AsRef<[u8]>) -> Result<SigningIdentity> {
        open_identity(key_file, Some(passphrase.as_ref()))
    }

    /// Opens a raw identity seed of [`SEED_BYTES`] bytes.
    pub fn from_seed(seed: &[u8]) -> Result<SigningIdentity> {
        open_identity(seed, None)
    }

    /// The identity's signature public key ([`HYBRID_PUBLIC_KEY_BYTES`] bytes), which verifies
    /// what it signs.
    pub fn public_key(&self) -> Result<Vec<u8>> {
        let mut public = OutBuffer::new();
        // SAFETY: a valid handle and out-parameter.
        let code = unsafe { sys::nemb_signing_identity_public(self.as_ptr(), public.as_mut_ptr()) };
        check("signing identity public key", code, plain)?;
        Ok(public.to_vec())
    }

    /// The signature ([`HYBRID_SIGNATURE_BYTES`] bytes) of `message` under `context`, which says
    /// what the signature is for; contexts beginning with "NEMB/" are the library's own and
    /// refused. Signing is deterministic.
    pub fn sign(&self, context: &[u8], message: &[u8]) -> Result<Vec<u8>> {
        let mut signature = OutBuffer::new();
        // SAFETY: a valid handle, inputs and out-parameter.
        let code = unsafe {
            sys::nemb_sign_message(
                self.as_ptr(),
                ptr_of(context),
                context.len(),
                ptr_of(message),
                message.len(),
                signature.as_mut_ptr(),
            )
        };
        check("sign", code, |_| {
            if context.starts_with(b"NEMB/") {
                Some(
                    "contexts beginning with NEMB/ are reserved for the library's own signatures"
                        .into(),
                )
            } else {
                size_problem("the context", context, MAX_CONTEXT_BYTES)
                    .or_else(|| size_problem("the message", message, MAX_MESSAGE_BYTES))
            }
        })?;
        Ok(signature.to_vec())
    }

    /// The signature of what `src` gives under `context`: the same bytes [`sign`](Self::sign)
    /// gives the same message. The message may be of any size and is never held in memory; it is
    /// read twice, from where `src` stands, then sought back there and read again, and must give
    /// the same bytes both times (else an error with [`crate::Reason::INPUT_CHANGED`], and nothing
    /// is signed). Copy a pipe to a private temporary file first.
    pub fn sign_stream<R: Read + Seek>(&self, context: &[u8], src: R) -> Result<Vec<u8>> {
        const OP: &str = "sign stream";
        let mut input = Input::twice(OP, src)?;
        let mut signature = OutBuffer::new();
        let mut detail = sys::NembDetail::default();
        // SAFETY: the callbacks match their context, which outlives the call; the other arguments
        // are valid.
        let code = unsafe {
            sys::nemb_sign_stream(
                self.as_ptr(),
                ptr_of(context),
                context.len(),
                Some(read_input::<R>),
                Some(rewind_input::<R>),
                input.context(),
                signature.as_mut_ptr(),
                &mut detail,
            )
        };
        finish(OP, code, [input.failure], Some(&detail), |_| {
            size_problem("the context", context, MAX_CONTEXT_BYTES)
        })?;
        Ok(signature.to_vec())
    }
}

/// Checks a signature of `message` under `context` by a signature public key: `Ok` when both
/// halves of the signature are valid, an error of kind `Authentication` when not.
pub fn verify(public_key: &[u8], context: &[u8], message: &[u8], signature: &[u8]) -> Result<()> {
    // SAFETY: valid inputs.
    let code = unsafe {
        sys::nemb_verify_message(
            ptr_of(public_key),
            public_key.len(),
            ptr_of(context),
            context.len(),
            ptr_of(message),
            message.len(),
            ptr_of(signature),
            signature.len(),
        )
    };
    check("verify", code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => Some(
            format!(
                "a signature public key has {HYBRID_PUBLIC_KEY_BYTES} bytes and a signature \
                 {HYBRID_SIGNATURE_BYTES} (here {} and {}), a context at most {MAX_CONTEXT_BYTES}",
                public_key.len(),
                signature.len()
            )
            .into(),
        ),
        sys::NEMB_ERR_NOT_KEY_FILE => Some("the key is not a signature public key".into()),
        sys::NEMB_ERR_AUTHENTICATION => {
            Some("the signature does not verify with this key and context for this message".into())
        }
        _ => None,
    })
}

/// Checks a signature of what `src` gives under `context` by a signature public key, reading
/// `src` once to its end; it decides as [`verify`] decides for the same message, whatever its
/// size, in constant memory.
pub fn verify_stream<R: Read>(
    public_key: &[u8],
    context: &[u8],
    src: R,
    signature: &[u8],
) -> Result<()> {
    const OP: &str = "verify stream";
    let mut input = Input::once(src);
    let mut detail = sys::NembDetail::default();
    // SAFETY: the callback matches its context, which outlives the call; the other arguments are
    // valid.
    let code = unsafe {
        sys::nemb_verify_stream(
            ptr_of(public_key),
            public_key.len(),
            ptr_of(context),
            context.len(),
            Some(read_input::<R>),
            input.context(),
            ptr_of(signature),
            signature.len(),
            &mut detail,
        )
    };
    finish(OP, code, [input.failure], Some(&detail), |_| {
        Some(
            format!(
                "a signature public key has {HYBRID_PUBLIC_KEY_BYTES} bytes and a signature \
                 {HYBRID_SIGNATURE_BYTES} (here {} and {}), a context at most {MAX_CONTEXT_BYTES}",
                public_key.len(),
                signature.len()
            )
            .into(),
        )
    })
}
