//! Checked armor: keys, signatures, challenges and answers as text whose header line carries a
//! checksum that finds a character changed on the way.

use std::ffi::CString;

use nemb_sys as sys;

use crate::buffer::{check_detail, ptr_of, OutBuffer};
use crate::error::Detail;
use crate::{
    Error, Result, HYBRID_PUBLIC_KEY_BYTES, HYBRID_SIGNATURE_BYTES, MAX_CHALLENGE_BYTES,
    MIN_CHALLENGE_BYTES, RECIPIENT_PUBLIC_KEY_BYTES,
};

/// What a checked armor carries; each kind has its header line and its size.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum ArmorKind {
    /// A recipient public key, [`RECIPIENT_PUBLIC_KEY_BYTES`]; its checksum is its fingerprint.
    RecipientKey,
    /// A signature public key, [`HYBRID_PUBLIC_KEY_BYTES`]; its checksum is its fingerprint.
    SignatureKey,
    /// A signature, [`HYBRID_SIGNATURE_BYTES`].
    Signature,
    /// An answer to a challenge, [`HYBRID_SIGNATURE_BYTES`].
    ChallengeAnswer,
    /// A challenge, [`MIN_CHALLENGE_BYTES`] to [`MAX_CHALLENGE_BYTES`].
    Challenge,
}

impl ArmorKind {
    /// The library's number for the kind.
    pub fn value(self) -> u32 {
        match self {
            ArmorKind::RecipientKey => sys::NEMB_ARMOR_RECIPIENT_KEY,
            ArmorKind::SignatureKey => sys::NEMB_ARMOR_SIGNATURE_KEY,
            ArmorKind::Signature => sys::NEMB_ARMOR_SIGNATURE,
            ArmorKind::ChallengeAnswer => sys::NEMB_ARMOR_CHALLENGE_ANSWER,
            ArmorKind::Challenge => sys::NEMB_ARMOR_CHALLENGE,
        }
    }

    /// The kind of a library number, as the position of a `Reason::ARMOR_IS_...` gives it.
    pub fn from_value(value: u64) -> Option<ArmorKind> {
        [
            ArmorKind::RecipientKey,
            ArmorKind::SignatureKey,
            ArmorKind::Signature,
            ArmorKind::ChallengeAnswer,
            ArmorKind::Challenge,
        ]
        .into_iter()
        .find(|k| u64::from(k.value()) == value)
    }

    fn name(self) -> &'static str {
        match self {
            ArmorKind::RecipientKey => "recipient key",
            ArmorKind::SignatureKey => "signature key",
            ArmorKind::Signature => "signature",
            ArmorKind::ChallengeAnswer => "challenge answer",
            ArmorKind::Challenge => "challenge",
        }
    }

    /// Says why `n` bytes cannot be armored as the kind.
    fn size_problem(self, n: usize) -> Option<Detail> {
        let size = match self {
            ArmorKind::RecipientKey => RECIPIENT_PUBLIC_KEY_BYTES,
            ArmorKind::SignatureKey => HYBRID_PUBLIC_KEY_BYTES,
            ArmorKind::Signature | ArmorKind::ChallengeAnswer => HYBRID_SIGNATURE_BYTES,
            ArmorKind::Challenge if (MIN_CHALLENGE_BYTES..=MAX_CHALLENGE_BYTES).contains(&n) => {
                return None
            }
            ArmorKind::Challenge => {
                return Some(
                    format!(
                    "a challenge has {MIN_CHALLENGE_BYTES} to {MAX_CHALLENGE_BYTES} bytes, not {n}"
                )
                    .into(),
                )
            }
        };
        (n != size).then(|| format!("a {} has {size} bytes, not {n}", self.name()).into())
    }
}

/// The checked armor of `data` as `kind`: a header line with a checksum that finds a changed
/// character, then the data in Base64 lines of [`crate::ARMOR_LINE_CHARACTERS`]. Only the data's
/// size is checked.
pub fn armor_as(kind: ArmorKind, data: &[u8]) -> Result<String> {
    let mut text = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid input and out-parameters.
    let code = unsafe {
        sys::nemb_armor(kind.value(), ptr_of(data), data.len(), text.as_mut_ptr(), &mut detail)
    };
    check_detail("armor", code, &detail, |_| kind.size_problem(data.len()))?;
    Ok(text.to_text())
}

/// What [`dearmor_as`] read.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Dearmored {
    pub data: Vec<u8>,
    /// A checksum came with the text and matched. Without one the data may have been changed on
    /// its way, which a caller that can should say (or compare a fingerprint).
    pub checked: bool,
}

/// Reads a checked armor of `kind` as people paste it (quoted, rewrapped, with CRLF), or the same
/// Base64 without its checksum or header. A checksum that does not match, or a header of another
/// kind, is refused with the reason that says so ([`crate::Reason::ARMOR_CHECKSUM_MISMATCH`],
/// [`crate::Reason::ARMOR_IS_SIGNATURE`] ...).
pub fn dearmor_as(text: &str, kind: ArmorKind) -> Result<Dearmored> {
    const OP: &str = "dearmor";
    let text =
        CString::new(text).map_err(|_| Error::argument(OP, "the text contains a NUL byte"))?;
    let mut data = OutBuffer::new();
    let mut checked = 0u32;
    let mut detail = sys::NembDetail::default();
    // SAFETY: a NUL-terminated text and valid out-parameters.
    let code = unsafe {
        sys::nemb_dearmor(text.as_ptr(), kind.value(), data.as_mut_ptr(), &mut checked, &mut detail)
    };
    check_detail(OP, code, &detail, |_| None)?;
    Ok(Dearmored { data: data.to_vec(), checked: checked == 1 })
}
