use std::ptr;

use nemb_sys as sys;

use crate::buffer::{check, check_detail, plain, ptr_of, size_problem, OutBuffer, Passphrase};
use crate::error::{instead, Detail};
use crate::{
    Error, Result, SecretKey, MAX_KEY_ARGUMENT_BYTES, MIN_PASSPHRASE_CHARACTERS, SEED_BYTES,
};

/// What a key file holds.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum KeyFileKind {
    /// An identity seed: a signing identity and its encryption key.
    Identity,
    /// A recipient seed.
    Recipient,
}

impl KeyFileKind {
    fn from_raw(kind: u32) -> Option<KeyFileKind> {
        match kind {
            sys::NEMB_KEY_FILE_IDENTITY => Some(KeyFileKind::Identity),
            sys::NEMB_KEY_FILE_RECIPIENT => Some(KeyFileKind::Recipient),
            _ => None,
        }
    }

    /// The library's number for the kind.
    pub fn value(self) -> u32 {
        match self {
            KeyFileKind::Identity => sys::NEMB_KEY_FILE_IDENTITY,
            KeyFileKind::Recipient => sys::NEMB_KEY_FILE_RECIPIENT,
        }
    }
}

/// A key file as far as it can be read without its passphrase.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct KeyFileInfo {
    /// 2 (written today) or 1 (read only).
    pub version: u32,
    pub kind: KeyFileKind,
    /// Argon2id lanes.
    pub lanes: u32,
    /// Argon2id memory in KiB.
    pub memory_kib: u32,
    /// Argon2id passes.
    pub iterations: u32,
}

const UNREADABLE_VERSION: &str = "the key file is of a version this library cannot read";

/// Says why the library refused a passphrase to seal with.
pub(crate) fn sealing_problem(what: &str, passphrase: &[u8]) -> Detail {
    if passphrase.is_empty() {
        format!("a {what} is needed").into()
    } else if std::str::from_utf8(passphrase).is_err() {
        format!("the {what} is not valid UTF-8").into()
    } else {
        format!("the {what} is shorter than {MIN_PASSPHRASE_CHARACTERS} characters").into()
    }
}

/// The kind of a key file: `None` for data without the key-file magic (a raw seed), `Some(None)`
/// for a key file the library refuses.
pub(crate) fn key_file_kind(data: &[u8]) -> Option<Option<KeyFileKind>> {
    if data.len() > MAX_KEY_ARGUMENT_BYTES || !is_key_file(data).unwrap_or(false) {
        return None;
    }
    Some(inspect_key_file(data).ok().map(|info| info.kind))
}

/// What the codes of opening data as a key mean.
pub(crate) fn opening_meaning(data: &[u8], passphrase: Option<&[u8]>, code: i32) -> Option<Detail> {
    let key_file = key_file_kind(data).is_some();
    match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the key file", data, MAX_KEY_ARGUMENT_BYTES).or_else(
                || match passphrase {
                    Some(p) if std::str::from_utf8(p).is_err() => {
                        Some("the passphrase is not valid UTF-8".into())
                    }
                    None if key_file => Some("this key file needs a passphrase".into()),
                    _ => None,
                },
            )
        }
        sys::NEMB_ERR_BAD_PASSPHRASE if key_file && passphrase.is_none() => {
            Some("this key file needs a passphrase".into())
        }
        sys::NEMB_ERR_NOT_KEY_FILE => Some(instead(UNREADABLE_VERSION)),
        sys::NEMB_ERR_MALFORMED if key_file => Some("the key file is damaged".into()),
        sys::NEMB_ERR_MALFORMED => Some(
            format!("the data is neither a key file nor a {SEED_BYTES}-byte identity seed").into(),
        ),
        _ => None,
    }
}

fn open_secret_key(op: &'static str, data: &[u8], passphrase: Option<&[u8]>) -> Result<SecretKey> {
    let secret = passphrase.map(|p| Passphrase::new(op, "passphrase", p)).transpose()?;
    let mut raw = ptr::null_mut();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a NUL-terminated passphrase or null, and valid out-parameters.
    let code = unsafe {
        sys::nemb_secret_key_open_detailed(
            ptr_of(data),
            data.len(),
            secret.as_ref().map_or(ptr::null(), |s| s.as_ptr()),
            &mut raw,
            &mut detail,
        )
    };
    check_detail(op, code, &detail, |code| opening_meaning(data, passphrase, code))?;
    let from_identity = !matches!(key_file_kind(data), Some(Some(KeyFileKind::Recipient)));
    SecretKey::from_raw(op, raw, from_identity)
}

impl SecretKey {
    /// Opens a key file of either kind with its passphrase as a recipient key. A key file holding
    /// an identity gives that identity's encryption key. Opening runs Argon2id with the file's
    /// costs: a file made by someone else can hold the call for a long time.
    pub fn open(key_file: &[u8], passphrase: impl AsRef<[u8]>) -> Result<SecretKey> {
        open_secret_key("open secret key", key_file, Some(passphrase.as_ref()))
    }

    /// Opens a raw identity seed of [`SEED_BYTES`] bytes as that identity's encryption key.
    pub fn from_seed(seed: &[u8]) -> Result<SecretKey> {
        open_secret_key("open secret key", seed, None)
    }

    /// Seals the key under a passphrase of at least [`MIN_PASSPHRASE_CHARACTERS`] characters and
    /// returns the key file. A key opened from an identity is refused: the file would hold its
    /// encryption key without the identity's signing key (use [`change_passphrase`] on the
    /// identity's key file instead).
    pub fn protect(&self, passphrase: impl AsRef<[u8]>) -> Result<Vec<u8>> {
        const OP: &str = "protect secret key";
        if self.from_identity() {
            return Err(Error::argument(
                OP,
                "this key was opened from an identity: its key file would lose the identity's \
                 signing key; change the identity key file's passphrase with change_passphrase",
            ));
        }
        let passphrase = passphrase.as_ref();
        let secret = Passphrase::new(OP, "passphrase", passphrase)?;
        let mut file = OutBuffer::new();
        // SAFETY: a valid handle, a NUL-terminated passphrase and a valid out-parameter.
        let code = unsafe {
            sys::nemb_secret_key_protect(self.as_ptr(), secret.as_ptr(), file.as_mut_ptr())
        };
        check(OP, code, |_| Some(sealing_problem("passphrase", passphrase)))?;
        Ok(file.to_vec())
    }
}

/// A new identity: a fresh identity seed sealed under the passphrase in a key file, its only
/// copy.
pub fn generate_identity(passphrase: impl AsRef<[u8]>) -> Result<Vec<u8>> {
    const OP: &str = "generate identity";
    let passphrase = passphrase.as_ref();
    let secret = Passphrase::new(OP, "passphrase", passphrase)?;
    let mut file = OutBuffer::new();
    // SAFETY: a NUL-terminated passphrase and a valid out-parameter.
    let code = unsafe { sys::nemb_identity_generate(secret.as_ptr(), file.as_mut_ptr()) };
    check(OP, code, |code| {
        (code == sys::NEMB_ERR_INVALID_ARGUMENT).then(|| sealing_problem("passphrase", passphrase))
    })?;
    Ok(file.to_vec())
}

/// Whether a passphrase may seal a key file, by the rules [`SecretKey::protect`],
/// [`generate_identity`] and [`change_passphrase`] apply: valid UTF-8 of at least
/// [`MIN_PASSPHRASE_CHARACTERS`] characters once in NFC. It derives nothing and takes
/// microseconds, so a new passphrase can be refused before it is typed a second time; the error's
/// reason is [`crate::Reason::PASSPHRASE_TOO_SHORT`] or [`crate::Reason::PASSPHRASE_NOT_UTF8`].
pub fn check_passphrase(passphrase: impl AsRef<[u8]>) -> Result<()> {
    const OP: &str = "check passphrase";
    let secret = Passphrase::new(OP, "passphrase", passphrase.as_ref())?;
    let mut detail = sys::NembDetail::default();
    // SAFETY: a NUL-terminated passphrase and a valid out-parameter.
    let code = unsafe { sys::nemb_passphrase_check(secret.as_ptr(), &mut detail) };
    check_detail(OP, code, &detail, plain)
}

/// Whether data begins with the key-file magic; nothing else is examined.
pub fn is_key_file(data: &[u8]) -> Result<bool> {
    let mut is = 0u32;
    // SAFETY: a valid input and out-parameter.
    let code = unsafe { sys::nemb_inspect_key(ptr_of(data), data.len(), &mut is) };
    check("is key file", code, |_| size_problem("the data", data, MAX_KEY_ARGUMENT_BYTES))?;
    Ok(is == 1)
}

/// Describes a key file without its passphrase. Nothing is decrypted, so a file it describes may
/// still be modified or need another passphrase.
pub fn inspect_key_file(data: &[u8]) -> Result<KeyFileInfo> {
    let mut info = sys::NembKeyFileInfo::default();
    // SAFETY: a valid input and out-parameter.
    let code = unsafe { sys::nemb_inspect_key_file(ptr_of(data), data.len(), &mut info) };
    check("inspect key file", code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the key file", data, MAX_KEY_ARGUMENT_BYTES)
        }
        sys::NEMB_ERR_MALFORMED => {
            Some("the key file is damaged: its length, costs or kind are wrong".into())
        }
        sys::NEMB_ERR_NOT_KEY_FILE if is_key_file(data).unwrap_or(false) => {
            Some(instead(UNREADABLE_VERSION))
        }
        sys::NEMB_ERR_NOT_KEY_FILE => {
            Some("the data does not begin with the key-file magic".into())
        }
        _ => None,
    })?;
    let kind = KeyFileKind::from_raw(info.kind)
        .ok_or_else(|| Error::new("inspect key file", sys::NEMB_ERR_MALFORMED))?;
    Ok(KeyFileInfo {
        version: info.version,
        kind,
        lanes: info.lanes,
        memory_kib: info.memory_kib,
        iterations: info.iterations,
    })
}

/// The key file sealed under a new passphrase: the same kind and secret, a fresh salt and nonce.
/// The new passphrase is checked before the file is opened.
pub fn change_passphrase(
    key_file: &[u8],
    old_passphrase: impl AsRef<[u8]>,
    new_passphrase: impl AsRef<[u8]>,
) -> Result<Vec<u8>> {
    const OP: &str = "change passphrase";
    let (old, new) = (old_passphrase.as_ref(), new_passphrase.as_ref());
    let old_secret = Passphrase::new(OP, "old passphrase", old)?;
    let new_secret = Passphrase::new(OP, "new passphrase", new)?;
    let mut file = OutBuffer::new();
    // SAFETY: valid inputs, NUL-terminated passphrases and a valid out-parameter.
    let code = unsafe {
        sys::nemb_key_file_change_passphrase(
            ptr_of(key_file),
            key_file.len(),
            old_secret.as_ptr(),
            new_secret.as_ptr(),
            file.as_mut_ptr(),
        )
    };
    check(OP, code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the key file", key_file, MAX_KEY_ARGUMENT_BYTES).or_else(|| {
                Some(if std::str::from_utf8(old).is_err() {
                    "the old passphrase is not valid UTF-8".into()
                } else {
                    sealing_problem("new passphrase", new)
                })
            })
        }
        sys::NEMB_ERR_BAD_PASSPHRASE => {
            Some("the old passphrase is wrong, or the key file was modified".into())
        }
        sys::NEMB_ERR_MALFORMED => Some("the key file is damaged".into()),
        sys::NEMB_ERR_NOT_KEY_FILE if key_file_kind(key_file).is_some() => {
            Some(instead(UNREADABLE_VERSION))
        }
        sys::NEMB_ERR_NOT_KEY_FILE => {
            Some("the data is not a key file (a raw identity seed has no passphrase)".into())
        }
        _ => None,
    })?;
    Ok(file.to_vec())
}
