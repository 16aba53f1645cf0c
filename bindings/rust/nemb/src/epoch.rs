//! Epoch chains: an identity's sequence of recipient public keys, and the epoch bindings that tie
//! a chain to the identity.

use nemb_sys as sys;

use crate::buffer::{check, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::{Result, MAX_LOG_BYTES};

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
/// returns the number of epochs.
pub fn verify_bound(
    log: &[u8],
    recovery_binding: &[u8],
    identity_id: &[u8],
    chain: &[u8],
    epoch_binding: &[u8],
) -> Result<u64> {
    let mut count = 0;
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_epoch_verify_bound(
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
        )
    };
    check("verify bound epoch chain", code, |code| {
        match code {
        sys::NEMB_ERR_MALFORMED => Some("the recovery binding, the log, the chain or the epoch binding is damaged".into()),
        sys::NEMB_ERR_AUTHENTICATION => Some(
            "the log does not verify as the identity with this id through this recovery binding, or the chain \
             is not bound to it by this epoch binding from one of its trusted devices"
                .into(),
        ),
        _ => None,
    }
    })?;
    Ok(count)
}
