//! Identity logs and recovery bindings: verifying them, and making and extending them as the
//! identity's devices do.
//!
//! Trust in an identity log comes from the identity id pinned when the identity was first met:
//! [`verify_pinned`] checks a log against it through the identity's recovery binding. The
//! functions that take a recovery key anchor nothing by themselves (the key is consulted only on
//! Recover entries, so any valid key verifies a log without them): give them only the key that
//! [`recovery_binding_key`] read from a binding [`verify_pinned`] accepted.

use std::ffi::CString;

use nemb_sys as sys;

use crate::buffer::{
    c_text, check, check_detail, length_problem, plain, ptr_of, size_problem, OutBuffer,
};
use crate::error::Detail;
use crate::{
    Error, Result, SigningIdentity, HASH_BYTES, MAX_DEVICE_LABEL_BYTES,
    MAX_ENROLMENT_REQUEST_BYTES, MAX_KEY_ARGUMENT_BYTES, MAX_LOG_BYTES, RECOVERY_BINDING_BYTES,
};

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

/// Which argument of an export that replays a log against keys was refused: the log or a key
/// over its limit.
fn key_arguments(log: &[u8], keys: &[&[u8]]) -> Option<Detail> {
    size_problem("the log", log, MAX_LOG_BYTES)
        .or_else(|| keys.iter().find_map(|key| size_problem("a key", key, MAX_KEY_ARGUMENT_BYTES)))
}

/// Replays an identity log against a recovery key and returns the number of devices trusted after
/// its last entry. This alone anchors nothing: see the module's notes on pinning. A refusal
/// carries its [`Reason`](crate::Reason) and, where the reason names an entry, the entry's seq as
/// its position: a changed entry is [`IDENTITY_LINK_MISMATCH`](crate::Reason::IDENTITY_LINK_MISMATCH)
/// at its seq, a key that does not parse
/// [`IDENTITY_INVALID_RECOVERY_KEY`](crate::Reason::IDENTITY_INVALID_RECOVERY_KEY).
pub fn verify(log: &[u8], recovery_key: &[u8]) -> Result<u64> {
    let mut count = 0;
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters; the Recover count is not wanted.
    let code = unsafe {
        sys::nemb_identity_verify_detailed(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_key),
            recovery_key.len(),
            &mut count,
            std::ptr::null_mut(),
            &mut detail,
        )
    };
    check_detail("verify identity", code, &detail, |_| key_arguments(log, &[recovery_key]))?;
    Ok(count)
}

/// Verifies an identity log as [`verify`] does and returns its head, the link hash of its last
/// entry. Its errors carry no reason: [`verify`] gives the reason a log is refused.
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

/// The identity id a log names ([`HASH_BYTES`]): the link hash stored in its first entry. The log
/// is decoded strictly, but nothing is verified, so the id proves nothing about the log: it is the
/// value to compare with the id the identity's owner gives, or to pin, before [`verify_pinned`]
/// decides whether the log is that identity's.
pub fn id(log: &[u8]) -> Result<Vec<u8>> {
    let mut id = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid input and out-parameters.
    let code =
        unsafe { sys::nemb_identity_id(ptr_of(log), log.len(), id.as_mut_ptr(), &mut detail) };
    check_detail("identity id", code, &detail, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => size_problem("the log", log, MAX_LOG_BYTES),
        sys::NEMB_ERR_MALFORMED => Some("the log is damaged or not an identity log".into()),
        _ => None,
    })?;
    Ok(id.to_vec())
}

/// Verifies a log against the identity id pinned when the identity was first met, through the
/// identity's recovery binding, and returns the number of trusted devices. A refusal carries its
/// reason: a binding for another identity is
/// [`IDENTITY_MISMATCH`](crate::Reason::IDENTITY_MISMATCH), one whose signature does not verify
/// [`IDENTITY_BAD_BINDING`](crate::Reason::IDENTITY_BAD_BINDING), and a log that fails its replay
/// gives the replay's reason at the entry it stopped at, as [`verify`] does.
pub fn verify_pinned(log: &[u8], recovery_binding: &[u8], identity_id: &[u8]) -> Result<u64> {
    let mut count = 0;
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_verify_pinned_detailed(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            &mut count,
            &mut detail,
        )
    };
    check_detail("verify pinned identity", code, &detail, |_| {
        pinned_arguments(log, recovery_binding, identity_id)
    })?;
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
/// its last entry. A device key that does not parse is
/// [`IDENTITY_INVALID_DEVICE_KEY`](crate::Reason::IDENTITY_INVALID_DEVICE_KEY) (the recovery key
/// is checked first).
pub fn trusts_device(log: &[u8], recovery_key: &[u8], device_key: &[u8]) -> Result<bool> {
    let mut trusted = 0u32;
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_trusts_device_detailed(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_key),
            recovery_key.len(),
            ptr_of(device_key),
            device_key.len(),
            &mut trusted,
            &mut detail,
        )
    };
    check_detail("identity trusts device", code, &detail, |_| {
        key_arguments(log, &[recovery_key, device_key])
    })?;
    Ok(trusted == 1)
}

/// What an identity log's entry does.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum Event {
    Create,
    AddDevice,
    RemoveDevice,
    Recover,
}

impl Event {
    const ALL: [Event; 4] = [Event::Create, Event::AddDevice, Event::RemoveDevice, Event::Recover];

    /// The library's number for the event.
    pub fn value(self) -> u32 {
        match self {
            Event::Create => sys::NEMB_IDENTITY_EVENT_CREATE,
            Event::AddDevice => sys::NEMB_IDENTITY_EVENT_ADD_DEVICE,
            Event::RemoveDevice => sys::NEMB_IDENTITY_EVENT_REMOVE_DEVICE,
            Event::Recover => sys::NEMB_IDENTITY_EVENT_RECOVER,
        }
    }
}

/// The label argument: the library refuses one that is not UTF-8 (a `&str` always is) or that
/// holds a NUL as an argument, and one that is too long as malformed.
fn label_argument(op: &'static str, label: &str) -> Result<CString> {
    c_text(op, "the label", label)
}

/// A new identity log: one Create entry that carries the first device's signature public key and
/// label (at most [`crate::MAX_DEVICE_LABEL_BYTES`] bytes), signed by it. The entry's link hash is
/// the identity id, which [`id`] reads from the log; make the identity's recovery binding next,
/// with [`create_recovery_binding`].
pub fn create(first_device: &SigningIdentity, label: &str) -> Result<Vec<u8>> {
    const OP: &str = "create identity";
    let label = label_argument(OP, label)?;
    let mut log = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid handle, a NUL-terminated label and valid out-parameters.
    let code = unsafe {
        sys::nemb_identity_create(
            first_device.as_ptr(),
            label.as_ptr(),
            log.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, plain)?;
    Ok(log.to_vec())
}

/// The identity's recovery binding ([`RECOVERY_BINDING_BYTES`]): the identity id, the recovery key
/// and the first device's signature over them, which ties the recovery key to the id. The log
/// must verify against the recovery key, and `first_device` must be the device that created it.
pub fn create_recovery_binding(
    log: &[u8],
    first_device: &SigningIdentity,
    recovery_key: &[u8],
) -> Result<Vec<u8>> {
    let mut binding = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a valid handle and valid out-parameters.
    let code = unsafe {
        sys::nemb_recovery_binding_create(
            ptr_of(log),
            log.len(),
            first_device.as_ptr(),
            ptr_of(recovery_key),
            recovery_key.len(),
            binding.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("create recovery binding", code, &detail, |_| {
        size_problem("the log", log, MAX_LOG_BYTES)
            .or_else(|| size_problem("the recovery key", recovery_key, MAX_KEY_ARGUMENT_BYTES))
    })?;
    Ok(binding.to_vec())
}

/// `new_device`'s request to join the identity `identity_id` under a label: its signature public
/// key, the id and the label, signed by it. A device of the identity adds it with [`add_device`],
/// or its recovery key with [`recover`]: the log cannot show that the new key's owner agreed, so
/// they accept a new key only in a request it signed.
pub fn enrolment_request(
    new_device: &SigningIdentity,
    identity_id: &[u8],
    label: &str,
) -> Result<Vec<u8>> {
    const OP: &str = "enrolment request";
    let label = label_argument(OP, label)?;
    let mut request = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid handle, input, NUL-terminated label and out-parameters.
    let code = unsafe {
        sys::nemb_device_enrolment_request(
            new_device.as_ptr(),
            ptr_of(identity_id),
            identity_id.len(),
            label.as_ptr(),
            request.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| {
        length_problem("the identity id", identity_id, HASH_BYTES)
    })?;
    Ok(request.to_vec())
}

/// Runs one of the exports that append an entry to `log`: `call` makes the call, given the
/// out-parameters, and `other` says what is wrong with its last input (a request or a device id).
fn extend(
    op: &'static str,
    log: &[u8],
    recovery_binding: &[u8],
    expected_head: &[u8],
    call: impl FnOnce(*mut sys::NembBuffer, *mut sys::NembDetail) -> i32,
    other: Option<Detail>,
) -> Result<Vec<u8>> {
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    let code = call(out.as_mut_ptr(), &mut detail);
    check_detail(op, code, &detail, |_| {
        size_problem("the log", log, MAX_LOG_BYTES)
            .or_else(|| {
                size_problem("the recovery binding", recovery_binding, RECOVERY_BINDING_BYTES)
            })
            .or_else(|| length_problem("the expected head", expected_head, HASH_BYTES))
            .or(other)
    })?;
    Ok(out.to_vec())
}

/// The log with an AddDevice entry, signed by `signer` (a trusted device), that trusts the device
/// of an enrolment request. The log must open pinned to the binding's identity id and its head
/// must be `expected_head`, the head read with it (else [`crate::Reason::IDENTITY_STALE_HEAD`]:
/// another writer extended it, and nothing is signed). The new log replaces the stored one.
pub fn add_device(
    log: &[u8],
    recovery_binding: &[u8],
    expected_head: &[u8],
    signer: &SigningIdentity,
    request: &[u8],
) -> Result<Vec<u8>> {
    extend(
        "add device",
        log,
        recovery_binding,
        expected_head,
        // SAFETY: valid inputs, a valid handle and the out-parameters extend gives.
        |out, detail| unsafe {
            sys::nemb_identity_add_device(
                ptr_of(log),
                log.len(),
                ptr_of(recovery_binding),
                recovery_binding.len(),
                ptr_of(expected_head),
                expected_head.len(),
                signer.as_ptr(),
                ptr_of(request),
                request.len(),
                out,
                detail,
            )
        },
        size_problem("the request", request, MAX_ENROLMENT_REQUEST_BYTES),
    )
}

/// The log with a Recover entry, signed by `recovery` (the identity of the recovery key the
/// binding names), that replaces every trusted device with the device of an enrolment request.
/// `expected_head` works as for [`add_device`].
pub fn recover(
    log: &[u8],
    recovery_binding: &[u8],
    expected_head: &[u8],
    recovery: &SigningIdentity,
    request: &[u8],
) -> Result<Vec<u8>> {
    extend(
        "recover identity",
        log,
        recovery_binding,
        expected_head,
        // SAFETY: valid inputs, a valid handle and the out-parameters extend gives.
        |out, detail| unsafe {
            sys::nemb_identity_recover(
                ptr_of(log),
                log.len(),
                ptr_of(recovery_binding),
                recovery_binding.len(),
                ptr_of(expected_head),
                expected_head.len(),
                recovery.as_ptr(),
                ptr_of(request),
                request.len(),
                out,
                detail,
            )
        },
        size_problem("the request", request, MAX_ENROLMENT_REQUEST_BYTES),
    )
}

/// The log with a RemoveDevice entry, signed by `signer` (a trusted device, which may remove
/// itself while another remains), that removes the device `device_id` ([`HASH_BYTES`], as
/// [`devices`] lists it). `expected_head` works as for [`add_device`].
pub fn remove_device(
    log: &[u8],
    recovery_binding: &[u8],
    expected_head: &[u8],
    signer: &SigningIdentity,
    device_id: &[u8],
) -> Result<Vec<u8>> {
    extend(
        "remove device",
        log,
        recovery_binding,
        expected_head,
        // SAFETY: valid inputs, a valid handle and the out-parameters extend gives.
        |out, detail| unsafe {
            sys::nemb_identity_remove_device(
                ptr_of(log),
                log.len(),
                ptr_of(recovery_binding),
                recovery_binding.len(),
                ptr_of(expected_head),
                expected_head.len(),
                signer.as_ptr(),
                ptr_of(device_id),
                device_id.len(),
                out,
                detail,
            )
        },
        length_problem("the device id", device_id, HASH_BYTES),
    )
}

/// What a verified identity log shows: its identity id, its head (the `expected_head` of the next
/// [`add_device`], [`remove_device`] or [`recover`]), its number of entries, and the devices
/// trusted after its last entry, in the order they were added.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct TrustedDevices {
    pub identity_id: Vec<u8>,
    pub head: Vec<u8>,
    pub entry_count: u64,
    pub devices: Vec<Device>,
}

/// A device an identity trusts: its device id (its signing fingerprint's bytes), its signature
/// public key, its label and the seq of the entry that made it trusted.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Device {
    pub id: Vec<u8>,
    pub public_key: Vec<u8>,
    pub label: String,
    pub added: u64,
}

/// One entry of an identity log: its seq, what it did, the id of the device it creates, adds,
/// removes or recovers onto, that device's label (empty for a RemoveDevice) and the id of the key
/// that signed it (a device, or the recovery key for a Recover).
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct HistoryEntry {
    pub seq: u64,
    pub event: Event,
    pub device: Vec<u8>,
    pub label: String,
    pub signer: Vec<u8>,
}

/// What an enrolment request asks: the identity id it names, the new device's id (its signing
/// fingerprint's bytes) and signature public key, and the label its entry will carry.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct EnrolmentRequestInfo {
    pub identity_id: Vec<u8>,
    pub device_id: Vec<u8>,
    pub public_key: Vec<u8>,
    pub label: String,
}

/// A listing the binding cannot read: a library it does not know.
fn record_error(op: &'static str, what: String) -> Error {
    Error::new(op, sys::NEMB_ERR_INTERNAL)
        .with_detail(Some(format!("the library's listing {what}").into()))
}

/// The `n` records of type `T` that a listing buffer holds, read in place.
fn records<'a, T>(op: &'static str, out: &'a OutBuffer, n: u64) -> Result<&'a [T]> {
    let bytes = out.as_slice();
    let size = std::mem::size_of::<T>();
    let fits = usize::try_from(n).ok().and_then(|n| n.checked_mul(size)) == Some(bytes.len());
    if !fits || bytes.as_ptr().align_offset(std::mem::align_of::<T>()) != 0 {
        return Err(record_error(
            op,
            format!("has {} bytes, not {n} aligned records of {size}", bytes.len()),
        ));
    }
    if n == 0 {
        return Ok(&[]);
    }
    // SAFETY: the library wrote n records of T, suitably aligned, for as long as `out` lives;
    // every bit pattern is a valid T (integers and arrays of them).
    Ok(unsafe { std::slice::from_raw_parts(bytes.as_ptr().cast::<T>(), n as usize) })
}

/// A record's label: `len` bytes of `label`, which may hold a NUL.
fn label_of(op: &'static str, label: &[std::ffi::c_char], len: u32) -> Result<String> {
    let len = len as usize;
    if len > MAX_DEVICE_LABEL_BYTES {
        return Err(record_error(op, format!("has a label of {len} bytes")));
    }
    let bytes: Vec<u8> = label[..len].iter().map(|&c| c as u8).collect();
    Ok(String::from_utf8_lossy(&bytes).into_owned())
}

/// What the codes of an export that opens `log` pinned to `identity_id` mean for its arguments.
pub(crate) fn pinned_arguments(
    log: &[u8],
    recovery_binding: &[u8],
    identity_id: &[u8],
) -> Option<Detail> {
    size_problem("the log", log, MAX_LOG_BYTES)
        .or_else(|| size_problem("the recovery binding", recovery_binding, RECOVERY_BINDING_BYTES))
        .or_else(|| length_problem("the identity id", identity_id, HASH_BYTES))
}

/// Verifies a log as [`verify_pinned`] does and returns what a front end shows of the identity:
/// its id, head and entry count, and its trusted devices.
pub fn devices(log: &[u8], recovery_binding: &[u8], identity_id: &[u8]) -> Result<TrustedDevices> {
    const OP: &str = "identity devices";
    let mut summary = sys::NembIdentitySummary::zeroed();
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_devices(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            &mut summary,
            out.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| pinned_arguments(log, recovery_binding, identity_id))?;
    let devices = records::<sys::NembDevice>(OP, &out, summary.device_count)?
        .iter()
        .map(|d| {
            Ok(Device {
                id: d.device_id.to_vec(),
                public_key: d.public_key.to_vec(),
                label: label_of(OP, &d.label, d.label_len)?,
                added: d.added,
            })
        })
        .collect::<Result<_>>()?;
    Ok(TrustedDevices {
        identity_id: summary.identity_id.to_vec(),
        head: summary.head.to_vec(),
        entry_count: summary.entry_count,
        devices,
    })
}

/// Verifies a log as [`verify_pinned`] does and returns its entries, in order.
pub fn history(
    log: &[u8],
    recovery_binding: &[u8],
    identity_id: &[u8],
) -> Result<Vec<HistoryEntry>> {
    const OP: &str = "identity history";
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_history(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(identity_id),
            identity_id.len(),
            out.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| pinned_arguments(log, recovery_binding, identity_id))?;
    let count = (out.as_slice().len() / sys::NEMB_HISTORY_ENTRY_BYTES) as u64;
    records::<sys::NembHistoryEntry>(OP, &out, count)?
        .iter()
        .map(|e| {
            let Some(event) = Event::ALL.into_iter().find(|v| v.value() == e.event) else {
                return Err(record_error(OP, format!("has an event {}", e.event)));
            };
            Ok(HistoryEntry {
                seq: e.seq,
                event,
                device: e.device_id.to_vec(),
                label: label_of(OP, &e.label, e.label_len)?,
                signer: e.signer_id.to_vec(),
            })
        })
        .collect()
}

/// Reads an enrolment request, checks that the key it carries signed it, and returns what it
/// asks. Show it before the request is approved ("add the device "phone", signing fingerprint
/// ..."), for the person to compare the fingerprint with the one the new device shows; whether
/// the request names the right identity, and whether its key is trusted already, [`add_device`]
/// and [`recover`] check before they enrol it.
pub fn inspect_enrolment_request(request: &[u8]) -> Result<EnrolmentRequestInfo> {
    const OP: &str = "inspect enrolment request";
    let mut info = sys::NembEnrolmentRequestInfo::zeroed();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid input and out-parameters.
    let code = unsafe {
        sys::nemb_device_enrolment_request_inspect(
            ptr_of(request),
            request.len(),
            &mut info,
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the request", request, MAX_ENROLMENT_REQUEST_BYTES)
        }
        sys::NEMB_ERR_MALFORMED => Some("the data is not an enrolment request".into()),
        sys::NEMB_ERR_AUTHENTICATION => {
            Some("the request was changed: the key it carries did not sign it".into())
        }
        _ => None,
    })?;
    Ok(EnrolmentRequestInfo {
        identity_id: info.identity_id.to_vec(),
        device_id: info.device_id.to_vec(),
        public_key: info.public_key.to_vec(),
        label: label_of(OP, &info.label, info.label_len)?,
    })
}
