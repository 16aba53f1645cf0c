//! Epoch chains: an identity's sequence of recipient public keys, and the epoch bindings that tie
//! a chain to the identity.
//!
//! A new epoch is made in three steps: [`crate::SecretKey::generate`] draws its key pair from a
//! fresh seed (never from the identity's seed or any other key, so that deleting an old epoch's
//! key file really ends access to what was sent to it) and [`crate::SecretKey::protect`] seals
//! the secret key in a key file; [`append`] appends the public key to the chain;
//! [`create_binding`] binds the new chain to the identity, signed by a trusted device. Then
//! [`crate::card::make`] puts the identity's pieces in the card that senders need.

use nemb_sys as sys;

use crate::buffer::{check, check_detail, length_problem, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::{
    Result, SigningIdentity, EPOCH_BINDING_BYTES, HASH_BYTES, MAX_LOG_BYTES,
    RECIPIENT_PUBLIC_KEY_BYTES, RECOVERY_BINDING_BYTES,
};

fn chain_meaning(chain: &[u8], code: i32) -> Option<Detail> {
    match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => size_problem("the chain", chain, MAX_LOG_BYTES),
        sys::NEMB_ERR_MALFORMED => Some("the chain is damaged or not an epoch chain".into()),
        sys::NEMB_ERR_AUTHENTICATION => Some("an epoch's index, key or hash is wrong".into()),
        _ => None,
    }
}

/// Checks every epoch of a chain and returns the number of epochs. This alone does not tie the
/// chain to an identity: see [`verify_bound`].
pub fn verify(chain: &[u8]) -> Result<u64> {
    let mut count = 0;
    // SAFETY: valid input and out-parameter.
    let code = unsafe { sys::nemb_epoch_verify(ptr_of(chain), chain.len(), &mut count) };
    check("verify epoch chain", code, |code| chain_meaning(chain, code))?;
    Ok(count)
}

/// Checks a chain and returns the recipient public key of one epoch (counted from 0).
pub fn public_key(chain: &[u8], epoch: u64) -> Result<Vec<u8>> {
    let mut key = OutBuffer::new();
    // SAFETY: valid input and out-parameter.
    let code =
        unsafe { sys::nemb_epoch_public_key(ptr_of(chain), chain.len(), epoch, key.as_mut_ptr()) };
    check("epoch public key", code, |code| {
        chain_meaning(chain, code).or_else(|| {
            (code == sys::NEMB_ERR_INVALID_ARGUMENT)
                .then(|| format!("the chain has no epoch {epoch}").into())
        })
    })?;
    Ok(key.to_vec())
}

/// Opens the identity as [`crate::identity::verify_pinned`] does, then checks that the epoch
/// binding ties the chain to it (signed by a device trusted after the log's last entry), and
/// returns the number of epochs. A refusal carries its reason: those of
/// [`crate::identity::verify_pinned`], then [`crate::Reason::EPOCH_MALFORMED_CHAIN`],
/// [`crate::Reason::EPOCH_MALFORMED_BINDING`] (a binding cut short),
/// [`crate::Reason::EPOCH_NOT_BOUND`] (a binding that does not match the chain or the log) and
/// [`crate::Reason::EPOCH_UNTRUSTED_SIGNER`] (one signed by a device the identity no longer
/// trusts).
pub fn verify_bound(
    log: &[u8],
    recovery_binding: &[u8],
    identity_id: &[u8],
    chain: &[u8],
    epoch_binding: &[u8],
) -> Result<u64> {
    let mut count = 0;
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_epoch_verify_bound_detailed(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            ptr_of(chain),
            chain.len(),
            ptr_of(epoch_binding),
            epoch_binding.len(),
            &mut count,
            &mut detail,
        )
    };
    check_detail("verify bound epoch chain", code, &detail, |_| {
        crate::identity::pinned_arguments(log, recovery_binding, identity_id)
            .or_else(|| size_problem("the chain", chain, MAX_LOG_BYTES))
            .or_else(|| size_problem("the epoch binding", epoch_binding, EPOCH_BINDING_BYTES))
    })?;
    Ok(count)
}

/// The chain with epoch n appended: index n, `public_key` (a recipient public key of
/// [`RECIPIENT_PUBLIC_KEY_BYTES`], from [`crate::SecretKey::generate`]) and the hash over epoch
/// n-1's. An empty chain starts a new one with epoch 0. The chain must verify as [`verify`]
/// checks it, and the key must be one that encryption takes (else
/// [`crate::Reason::EPOCH_KEY_REFUSED`]). The new chain is bound to the identity only once
/// [`create_binding`] has signed it.
pub fn append(chain: &[u8], public_key: &[u8]) -> Result<Vec<u8>> {
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_epoch_chain_append(
            ptr_of(chain),
            chain.len(),
            ptr_of(public_key),
            public_key.len(),
            out.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("append epoch", code, &detail, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => size_problem("the chain", chain, MAX_LOG_BYTES)
            .or_else(|| length_problem("the public key", public_key, RECIPIENT_PUBLIC_KEY_BYTES)),
        sys::NEMB_ERR_MALFORMED => Some("the chain is damaged, not an epoch chain, or full".into()),
        sys::NEMB_ERR_AUTHENTICATION => Some("an epoch's index, key or hash is wrong".into()),
        _ => None,
    })?;
    Ok(out.to_vec())
}

/// The epoch binding ([`crate::EPOCH_BINDING_BYTES`]) of a chain, signed by `device`: it ties the
/// identity id, the log's head, the chain's last epoch and the number of epochs together. The log
/// must open pinned to `identity_id` through the recovery binding, the chain must verify and hold
/// an epoch (else [`crate::Reason::EPOCH_CHAIN_EMPTY`]), and `device` must be trusted after the
/// log's last entry (else [`crate::Reason::EPOCH_UNTRUSTED_SIGNER`]). The binding stays valid as
/// the log grows while `device` remains trusted.
pub fn create_binding(
    log: &[u8],
    recovery_binding: &[u8],
    identity_id: &[u8],
    chain: &[u8],
    device: &SigningIdentity,
) -> Result<Vec<u8>> {
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a valid handle and valid out-parameters.
    let code = unsafe {
        sys::nemb_epoch_binding_create(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            ptr_of(chain),
            chain.len(),
            device.as_ptr(),
            out.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("create epoch binding", code, &detail, |_| {
        size_problem("the log", log, MAX_LOG_BYTES)
            .or_else(|| {
                size_problem("the recovery binding", recovery_binding, RECOVERY_BINDING_BYTES)
            })
            .or_else(|| length_problem("the identity id", identity_id, HASH_BYTES))
            .or_else(|| size_problem("the chain", chain, MAX_LOG_BYTES))
    })?;
    Ok(out.to_vec())
}
