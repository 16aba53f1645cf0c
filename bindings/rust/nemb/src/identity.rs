//! Identity logs and recovery bindings.
//!
//! Trust in an identity log comes from the identity id pinned when the identity was first met:
//! [`verify_pinned`] checks a log against it through the identity's recovery binding. The
//! functions that take a recovery key anchor nothing by themselves (the key is consulted only on
//! Recover entries, so any valid key verifies a log without them): give them only the key that
//! [`recovery_binding_key`] read from a binding [`verify_pinned`] accepted.

use nemb_sys as sys;

use crate::buffer::{check, ptr_of, OutBuffer};
use crate::error::Detail;
use crate::Result;

fn log_meaning(code: i32) -> Option<Detail> {
    match code {
        sys::NEMB_ERR_NOT_KEY_FILE => Some("a key is not a signature public key".into()),
        sys::NEMB_ERR_MALFORMED => Some("the log is damaged or not an identity log".into()),
        sys::NEMB_ERR_AUTHENTICATION => Some(
            "the log does not verify with this recovery key (another identity's key, or a changed log)".into(),
        ),
        _ => None,
    }
}

fn pinned_meaning(code: i32) -> Option<Detail> {
    match code {
        sys::NEMB_ERR_MALFORMED => Some("the recovery binding or the log is damaged".into()),
        sys::NEMB_ERR_AUTHENTICATION => Some(
            "the log does not verify as the identity with this id through this recovery binding"
                .into(),
        ),
        _ => None,
    }
}

/// Replays an identity log against a recovery key and returns the number of devices trusted after
/// its last entry. This alone anchors nothing: see the module's notes on pinning.
pub fn verify(log: &[u8], recovery_key: &[u8]) -> Result<u64> {
    let mut count = 0;
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_identity_verify(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_key),
            recovery_key.len(),
            &mut count,
        )
    };
    check("verify identity", code, log_meaning)?;
    Ok(count)
}

/// Verifies an identity log as [`verify`] does and returns its head, the link hash of its last
/// entry.
pub fn head(log: &[u8], recovery_key: &[u8]) -> Result<Vec<u8>> {
    let mut head = OutBuffer::new();
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_identity_head(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_key),
            recovery_key.len(),
            head.as_mut_ptr(),
        )
    };
    check("identity head", code, log_meaning)?;
    Ok(head.to_vec())
}

/// Verifies a log against the identity id pinned when the identity was first met, through the
/// identity's recovery binding, and returns the number of trusted devices.
pub fn verify_pinned(log: &[u8], recovery_binding: &[u8], identity_id: &[u8]) -> Result<u64> {
    let mut count = 0;
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_identity_verify_pinned(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            &mut count,
        )
    };
    check("verify pinned identity", code, pinned_meaning)?;
    Ok(count)
}

/// The recovery key a recovery binding names. It only parses: the key is the identity's once
/// [`verify_pinned`] accepted the binding.
pub fn recovery_binding_key(recovery_binding: &[u8]) -> Result<Vec<u8>> {
    let mut key = OutBuffer::new();
    // SAFETY: valid input and out-parameter.
    let code = unsafe {
        sys::nemb_recovery_binding_key(
            ptr_of(recovery_binding),
            recovery_binding.len(),
            key.as_mut_ptr(),
        )
    };
    check("recovery binding key", code, |code| {
        (code == sys::NEMB_ERR_MALFORMED).then(|| "the recovery binding is damaged".into())
    })?;
    Ok(key.to_vec())
}

/// Verifies an identity log as [`verify`] does and tells whether a device key is trusted after
/// its last entry.
pub fn trusts_device(log: &[u8], recovery_key: &[u8], device_key: &[u8]) -> Result<bool> {
    let mut trusted = 0u32;
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_identity_trusts_device(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_key),
            recovery_key.len(),
            ptr_of(device_key),
            device_key.len(),
            &mut trusted,
        )
    };
    check("identity trusts device", code, log_meaning)?;
    Ok(trusted == 1)
}
