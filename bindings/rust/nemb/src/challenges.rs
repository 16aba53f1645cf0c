use std::ptr::NonNull;

use nemb_sys as sys;

use crate::buffer::{c_text, check, ptr_of, size_problem, OutBuffer};
use crate::{
    Error, Result, SigningIdentity, HYBRID_PUBLIC_KEY_BYTES, HYBRID_SIGNATURE_BYTES,
    MAX_CHALLENGE_BYTES,
};

/// What a challenge says: what it is for and when it is valid, in the issuer's own time unit
/// (until `issued_at + lifetime`).
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct ChallengeInfo {
    pub purpose: String,
    pub issued_at: u64,
    pub lifetime: u64,
}

/// A new challenge: a fresh random nonce, the purpose, the issue time and the lifetime, in the
/// caller's own time unit (the library reads no clock).
pub fn new_challenge(purpose: &str, issued_at: u64, lifetime: u64) -> Result<Vec<u8>> {
    let text = c_text("new challenge", "the purpose", purpose)?;
    let mut challenge = OutBuffer::new();
    // SAFETY: a NUL-terminated text and a valid out-parameter.
    let code = unsafe {
        sys::nemb_challenge_new(text.as_ptr(), issued_at, lifetime, challenge.as_mut_ptr())
    };
    check("new challenge", code, |_| None)?;
    Ok(challenge.to_vec())
}

fn challenge_meaning(challenge: &[u8], code: i32) -> Option<crate::error::Detail> {
    match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the challenge", challenge, MAX_CHALLENGE_BYTES)
        }
        sys::NEMB_ERR_MALFORMED => Some("the bytes are not a challenge".into()),
        _ => None,
    }
}

/// Decodes a challenge, so that whoever answers it sees what they sign. Nothing is verified:
/// anyone can write a challenge.
pub fn inspect_challenge(challenge: &[u8]) -> Result<ChallengeInfo> {
    let mut purpose = OutBuffer::new();
    let (mut issued_at, mut lifetime) = (0u64, 0u64);
    // SAFETY: a valid input and out-parameters.
    let code = unsafe {
        sys::nemb_challenge_inspect(
            ptr_of(challenge),
            challenge.len(),
            purpose.as_mut_ptr(),
            &mut issued_at,
            &mut lifetime,
        )
    };
    check("inspect challenge", code, |code| challenge_meaning(challenge, code))?;
    Ok(ChallengeInfo { purpose: purpose.to_text(), issued_at, lifetime })
}

impl SigningIdentity {
    /// Signs a challenge and returns the answer ([`HYBRID_SIGNATURE_BYTES`] bytes). Look at what
    /// it asks first ([`inspect_challenge`]): the times are not checked here.
    pub fn answer_challenge(&self, challenge: &[u8]) -> Result<Vec<u8>> {
        let mut answer = OutBuffer::new();
        // SAFETY: a valid handle, input and out-parameter.
        let code = unsafe {
            sys::nemb_challenge_answer(
                self.as_ptr(),
                ptr_of(challenge),
                challenge.len(),
                answer.as_mut_ptr(),
            )
        };
        check("answer challenge", code, |code| challenge_meaning(challenge, code))?;
        Ok(answer.to_vec())
    }
}

/// The challenges whose answers were accepted, so that each is accepted once. Keep one for as
/// long as you accept answers; dropping it releases it.
pub struct SpentNonces {
    raw: NonNull<sys::NembSpentNonces>,
}

// SAFETY: the set is changed only through &mut self, so one call at a time uses it.
unsafe impl Send for SpentNonces {}
unsafe impl Sync for SpentNonces {}

impl Drop for SpentNonces {
    fn drop(&mut self) {
        // SAFETY: the handle is valid and released once.
        unsafe { sys::nemb_spent_nonces_free(self.raw.as_ptr()) }
    }
}

impl std::fmt::Debug for SpentNonces {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.debug_struct("SpentNonces").finish_non_exhaustive()
    }
}

impl SpentNonces {
    /// An empty set.
    pub fn new() -> Result<SpentNonces> {
        // SAFETY: no arguments.
        let raw = NonNull::new(unsafe { sys::nemb_spent_nonces_new() })
            .ok_or_else(|| Error::new("new spent nonces", sys::NEMB_ERR_INTERNAL))?;
        Ok(SpentNonces { raw })
    }

    /// Accepts an answer to a challenge this application issued, at time `now`: `Ok` once, and
    /// then the challenge is recorded; an error of kind `ChallengeExpired`, `Authentication` or
    /// `ChallengeReplayed` says why not.
    pub fn accept(
        &mut self,
        challenge: &[u8],
        answer: &[u8],
        public_key: &[u8],
        now: u64,
    ) -> Result<()> {
        // SAFETY: a valid handle used by this call alone, and valid inputs.
        let code = unsafe {
            sys::nemb_challenge_accept(
                self.raw.as_ptr(),
                ptr_of(challenge),
                challenge.len(),
                ptr_of(answer),
                answer.len(),
                ptr_of(public_key),
                public_key.len(),
                now,
            )
        };
        check("accept challenge", code, |code| match code {
            sys::NEMB_ERR_INVALID_ARGUMENT => Some(
                format!(
                    "an answer has {HYBRID_SIGNATURE_BYTES} bytes and a signature public key \
                     {HYBRID_PUBLIC_KEY_BYTES} (here {} and {}), a challenge at most \
                     {MAX_CHALLENGE_BYTES}",
                    answer.len(),
                    public_key.len()
                )
                .into(),
            ),
            sys::NEMB_ERR_NOT_KEY_FILE => Some("the key is not a signature public key".into()),
            sys::NEMB_ERR_AUTHENTICATION => {
                Some("the answer is not this key's signature of this challenge".into())
            }
            sys::NEMB_ERR_CHALLENGE_REPLAYED => {
                Some("an answer to this challenge was accepted already".into())
            }
            sys::NEMB_ERR_CHALLENGE_EXPIRED => inspect_challenge(challenge).ok().map(|info| {
                let end = info.issued_at.saturating_add(info.lifetime);
                format!(
                    "the challenge for {:?} was valid until {end}, and now is {now}",
                    info.purpose
                )
                .into()
            }),
            _ => challenge_meaning(challenge, code),
        })
    }
}
