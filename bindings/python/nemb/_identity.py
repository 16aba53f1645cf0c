"""Identity logs, recovery bindings and epoch chains: verifying them, and making them (a new
identity, its recovery binding, a device's enrolment request, and the entries that add, remove and
recover devices), and listing what a verified log says. Trust in a log comes from the identity id
pinned when the identity was first met: identity_verify_pinned checks a log against it, and the
functions that take a recovery key check only what that key signed."""

import ctypes
from typing import TYPE_CHECKING, Callable, List, NamedTuple, Optional, Tuple

from ._library import (DEVICE_BYTES, ENROLMENT_REQUEST_INFO_BYTES, EPOCH_BINDING_BYTES,
                       HASH_BYTES, HISTORY_ENTRY_BYTES, HYBRID_PUBLIC_KEY_BYTES,
                       MAX_DEVICE_LABEL_BYTES, MAX_ENROLMENT_REQUEST_BYTES,
                       MAX_KEY_ARGUMENT_BYTES, MAX_LOG_BYTES, RECOVERY_BINDING_BYTES, BytesLike,
                       InternalError, Meanings, Text, _call, _check, _lib, _Out, _bytes,
                       _size_problem, _text, error_message)

if TYPE_CHECKING:
    from ._signatures import SigningIdentity


_LOG_MEANINGS: Meanings = {
    3: "a key is not a signature public key",
    4: "the log does not verify with this recovery key (another identity's key, or a changed log)",
    6: "the log is damaged or not an identity log",
}


def _key_arguments(log: bytes, *keys: Tuple[bytes, str]) -> Callable[[], Optional[str]]:
    """What NEMB_REASON_ARGUMENT means from an export that replays a log against a recovery key:
    the log or a key over its limit."""
    return _lengths((log, "log", MAX_LOG_BYTES, False),
                    *((key, name, MAX_KEY_ARGUMENT_BYTES, False) for key, name in keys))


def identity_verify(log: BytesLike, recovery_key: BytesLike) -> int:
    """Replays an identity log against a recovery key; returns the number of devices trusted
    after its last entry. A refusal carries its ``reason`` and, where the reason names an entry,
    the entry's seq as ``position``: a changed entry is AuthenticationFailed with
    REASON_IDENTITY_LINK_MISMATCH at its seq, a key that does not parse NotKeyFile with
    REASON_IDENTITY_INVALID_RECOVERY_KEY, a log that is not canonical Malformed.

    This anchors nothing by itself: the recovery key is consulted only on Recover entries, so any
    valid hybrid key, anyone's, verifies a log without Recover entries, whoever made the log. To
    decide whether to trust a log, use ``identity_verify_pinned`` with the identity id learnt once
    through a channel you trust and the identity's recovery binding; pass a recovery key here only
    after that has accepted the binding (``recovery_binding_key`` gives its key)."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    count = ctypes.c_uint64()
    _call(_lib.nemb_identity_verify_detailed, log, len(log), recovery_key, len(recovery_key),
          ctypes.byref(count), None,
          arguments=_key_arguments(log, (recovery_key, "recovery_key")))
    return count.value


def identity_head(log: BytesLike, recovery_key: BytesLike) -> bytes:
    """Verifies an identity log against a recovery key, as ``identity_verify`` does, and returns
    its 32-byte head (the link hash of its last entry). Its errors carry no reason: call
    ``identity_verify`` for the reason a log is refused.

    Like ``identity_verify``, this anchors nothing without a pinned id: the recovery key is
    consulted only on Recover entries, so any valid key verifies a log without them. Decide trust
    with ``identity_verify_pinned`` (the identity id learnt once and the recovery binding) first."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    with _Out() as out:
        _check(_lib.nemb_identity_head(log, len(log), recovery_key, len(recovery_key), out.ref),
               _LOG_MEANINGS)
        return out.bytes()


def identity_id(log: BytesLike) -> bytes:
    """The 32-byte identity id a log names, the link hash stored in its first entry. The log is
    decoded strictly but nothing is verified, so the id proves nothing about the log (anyone can
    write one naming any id): compare it with the id the identity's owner gives, or pin it, and
    let ``identity_verify_pinned`` decide whether the log is that identity's."""
    log = _bytes(log, "log")
    with _Out() as out:
        _call(_lib.nemb_identity_id, log, len(log), out.ref,
              arguments=lambda: _size_problem(log, "log", MAX_LOG_BYTES))
        return out.bytes()


def identity_verify_pinned(log: BytesLike, recovery_binding: BytesLike,
                           identity_id: BytesLike) -> int:
    """Verifies a log against a pinned 32-byte identity id through its recovery binding; returns
    the trusted device count. A refusal carries its ``reason``: a binding for another identity
    is AuthenticationFailed with REASON_IDENTITY_MISMATCH, one whose signature does not verify
    REASON_IDENTITY_BAD_BINDING, and a log that fails its replay gives the replay's reason at the
    entry it stopped at, as for ``identity_verify``."""
    arguments, checks = _id_arguments(log, recovery_binding, identity_id)
    count = ctypes.c_uint64()
    _call(_lib.nemb_identity_verify_pinned_detailed, *arguments, ctypes.byref(count),
          arguments=checks)
    return count.value


def recovery_binding_key(recovery_binding: BytesLike) -> bytes:
    """The 1984-byte recovery key a recovery binding names. It only parses: the key is the
    identity's once identity_verify_pinned has accepted the binding."""
    binding = _bytes(recovery_binding, "recovery_binding")
    with _Out() as out:
        _check(_lib.nemb_recovery_binding_key(binding, len(binding), out.ref),
               {6: "the recovery binding is damaged"})
        return out.bytes()


def identity_trusts_device(log: BytesLike, recovery_key: BytesLike,
                           device_key: BytesLike) -> bool:
    """Verifies an identity log against a recovery key, as ``identity_verify`` does, and tells
    whether a device key is trusted after its last entry. Refusals are those of
    ``identity_verify``; a device key that does not parse is NotKeyFile with
    REASON_IDENTITY_INVALID_DEVICE_KEY (the recovery key is checked first).

    Like ``identity_verify``, this anchors nothing without a pinned id: the recovery key is
    consulted only on Recover entries, so any valid key verifies a log without them, and a forged
    log trusts whatever devices its maker chose. Decide trust with ``identity_verify_pinned`` (the
    identity id learnt once and the recovery binding) first, then ask this with the key
    ``recovery_binding_key`` reads from that binding."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    device_key = _bytes(device_key, "device_key")
    trusted = ctypes.c_uint32()
    _call(_lib.nemb_identity_trusts_device_detailed, log, len(log), recovery_key,
          len(recovery_key), device_key, len(device_key), ctypes.byref(trusted),
          arguments=_key_arguments(log, (recovery_key, "recovery_key"),
                                   (device_key, "device_key")))
    return trusted.value == 1


def epoch_verify(chain: BytesLike) -> int:
    """Checks an epoch chain; returns its number of epochs."""
    chain = _bytes(chain, "chain")
    count = ctypes.c_uint64()
    _check(_lib.nemb_epoch_verify(chain, len(chain), ctypes.byref(count)))
    return count.value


def epoch_public_key(chain: BytesLike, epoch: int) -> bytes:
    """Checks an epoch chain and returns the 1216-byte public key of one epoch (from 0)."""
    chain = _bytes(chain, "chain")
    with _Out() as out:
        _check(_lib.nemb_epoch_public_key(chain, len(chain), epoch, out.ref))
        return out.bytes()


def epoch_verify_bound(log: BytesLike, recovery_binding: BytesLike, identity_id: BytesLike,
                       chain: BytesLike, epoch_binding: BytesLike) -> int:
    """Checks that an epoch chain is bound to a pinned identity; returns its epoch count. The
    identity is opened as ``identity_verify_pinned`` opens it, with its refusals; then a chain
    that is not canonical is Malformed (REASON_EPOCH_MALFORMED_CHAIN), an epoch binding cut
    short Malformed (REASON_EPOCH_MALFORMED_BINDING), a binding that does not match the chain
    or the log AuthenticationFailed with REASON_EPOCH_NOT_BOUND, and one signed by a device the
    identity no longer trusts REASON_EPOCH_UNTRUSTED_SIGNER."""
    arguments, checks = _id_arguments(log, recovery_binding, identity_id)
    chain = _bytes(chain, "chain")
    epoch_binding = _bytes(epoch_binding, "epoch_binding")
    count = ctypes.c_uint64()

    def problem() -> Optional[str]:
        return checks() or _lengths((chain, "chain", MAX_LOG_BYTES, False),
                                    (epoch_binding, "epoch_binding", EPOCH_BINDING_BYTES,
                                     False))()
    _call(_lib.nemb_epoch_verify_bound_detailed, *arguments, chain, len(chain), epoch_binding,
          len(epoch_binding), ctypes.byref(count), arguments=problem)
    return count.value


# ---- Making identity logs ----

# A length check: (the argument, its name, its length, True when the length is exact rather than
# a limit).
_Length = Tuple[bytes, str, int, bool]


def _lengths(*checks: _Length, label: Optional[bytes] = None) -> Callable[[], Optional[str]]:
    """What NEMB_REASON_ARGUMENT means from an identity export: the first argument, in the order
    the export checks them, whose length it refuses, or a label that is not UTF-8."""
    def problem() -> Optional[str]:
        for value, name, size, exact in checks:
            if exact and len(value) != size:
                return f"{name} has {len(value)} bytes, not {size}"
            if not exact and len(value) > size:
                return _size_problem(value, name, size)
        if label is not None:
            try:
                label.decode("utf-8")
            except UnicodeDecodeError:
                return "label is not valid UTF-8"
        return None
    return problem


def _label(label: Text) -> bytes:
    encoded = _text(label, "label")
    if encoded is None:
        raise TypeError("label must be str or bytes, not None (an empty label is \"\")")
    return encoded


def identity_create(first_device: "SigningIdentity", label: Text = "") -> bytes:
    """A new identity log: one Create entry that carries the first device's public key and its
    label (UTF-8, at most MAX_DEVICE_LABEL_BYTES bytes), signed by that device. The entry's link
    hash is the identity id, which ``identity_id`` reads from the log; make the identity's
    recovery binding next, with ``recovery_binding_create``. Raises Malformed with
    REASON_IDENTITY_LABEL_TOO_LONG for a longer label."""
    text = _label(label)
    with _Out() as out:
        _call(_lib.nemb_identity_create, first_device._get(), text, out.ref,
              arguments=_lengths(label=text))
        return out.bytes()


def recovery_binding_create(log: BytesLike, first_device: "SigningIdentity",
                            recovery_key: BytesLike) -> bytes:
    """The identity's 5389-byte recovery binding, signed by the device that created the log:
    it binds the 1984-byte ``recovery_key`` (the public key of a signing identity kept offline)
    as the key that may recover the identity. The log must replay against that key, and
    ``first_device`` must be the device whose key its Create entry carries (else
    AuthenticationFailed with REASON_IDENTITY_NOT_CREATOR)."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    with _Out() as out:
        _call(_lib.nemb_recovery_binding_create, log, len(log), first_device._get(),
              recovery_key, len(recovery_key), out.ref,
              arguments=_lengths((log, "log", MAX_LOG_BYTES, False),
                                 (recovery_key, "recovery_key", MAX_KEY_ARGUMENT_BYTES, False)))
        return out.bytes()


def enrolment_request(new_device: "SigningIdentity", identity_id: BytesLike,
                      label: Text = "") -> bytes:
    """A device's consent to join the identity with the 32-byte ``identity_id``: its public key,
    the id and its label, signed by the new device itself. A trusted device passes it to
    ``add_device`` (or the recovery key to ``recover``); the new entry carries this label."""
    identity_id = _bytes(identity_id, "identity_id")
    text = _label(label)
    with _Out() as out:
        _call(_lib.nemb_device_enrolment_request, new_device._get(), identity_id,
              len(identity_id), text, out.ref,
              arguments=_lengths((identity_id, "identity_id", HASH_BYTES, True), label=text))
        return out.bytes()


class EnrolmentRequestInfo(NamedTuple):
    """What an enrolment request asks, as ``enrolment_request_inspect`` reads it."""
    identity_id: bytes  # the identity the new device agrees to join
    device_id: bytes  # 32 bytes; ``fingerprint(public_key)`` shows it to people
    public_key: bytes  # the new device's 1984-byte signature public key, which signed the request
    label: str  # the label the new entry will carry


class _EnrolmentRequestInfo(ctypes.Structure):
    # NembEnrolmentRequestInfo of nemb.h.
    _fields_ = [("identity_id", ctypes.c_uint8 * HASH_BYTES),
                ("device_id", ctypes.c_uint8 * HASH_BYTES),
                ("public_key", ctypes.c_uint8 * HYBRID_PUBLIC_KEY_BYTES),
                ("label_len", ctypes.c_uint32),
                ("label", ctypes.c_char * (MAX_DEVICE_LABEL_BYTES + 1))]


def enrolment_request_inspect(request: BytesLike) -> EnrolmentRequestInfo:
    """Reads an enrolment request (in its canonical form only), checks that the key it carries
    signed it, and returns what it asks. Show it before the request is approved ("add the device
    'phone', signing fingerprint ..."), for the person to compare the fingerprint with the one
    the new device shows. Whether the request names the right identity, and whether its key is
    trusted already, ``add_device`` and ``recover`` check before they enrol it. Raises Malformed
    with REASON_IDENTITY_MALFORMED_REQUEST, or AuthenticationFailed with
    REASON_IDENTITY_BAD_REQUEST_SIGNATURE for a request its key did not sign."""
    request = _bytes(request, "request")
    if ctypes.sizeof(_EnrolmentRequestInfo) != ENROLMENT_REQUEST_INFO_BYTES:
        raise InternalError(99, error_message(99),
                            "the request record does not have the layout of nemb.h")
    info = _EnrolmentRequestInfo()
    _call(_lib.nemb_device_enrolment_request_inspect, request, len(request), ctypes.byref(info),
          arguments=lambda: _size_problem(request, "request", MAX_ENROLMENT_REQUEST_BYTES))
    return EnrolmentRequestInfo(bytes(info.identity_id), bytes(info.device_id),
                                bytes(info.public_key), _record_label(info))


def _extending(log: bytes, binding: bytes, head: bytes,
               last: _Length) -> Callable[[], Optional[str]]:
    """The length checks of the exports that extend a log, the last argument's after the three
    they share."""
    return _lengths((log, "log", MAX_LOG_BYTES, False),
                    (binding, "recovery_binding", RECOVERY_BINDING_BYTES, False),
                    (head, "expected_head", HASH_BYTES, True), last)


def add_device(log: BytesLike, recovery_binding: BytesLike, expected_head: BytesLike,
               signer: "SigningIdentity", request: BytesLike) -> bytes:
    """The log with an AddDevice entry appended, signed by ``signer`` (a trusted device), that
    trusts the device of ``request`` (its ``enrolment_request``). ``expected_head`` is the head
    read with the log (``devices(...).head``): a log that changed since is refused
    (AuthenticationFailed with REASON_IDENTITY_STALE_HEAD) and nothing is signed, so store the new
    log only if the stored one still has that head. The log must open pinned to the identity id
    that the recovery binding names. Refusals carry their ``reason``, with the new entry's seq as
    ``position`` where the reason names an entry: REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY,
    REASON_IDENTITY_BAD_REQUEST_SIGNATURE, REASON_IDENTITY_DEVICE_ALREADY_TRUSTED,
    REASON_IDENTITY_UNKNOWN_SIGNER ..."""
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    head, request = _bytes(expected_head, "expected_head"), _bytes(request, "request")
    with _Out() as out:
        _call(_lib.nemb_identity_add_device, log, len(log), binding, len(binding), head,
              len(head), signer._get(), request, len(request), out.ref,
              arguments=_extending(log, binding, head,
                                   (request, "request", MAX_ENROLMENT_REQUEST_BYTES, False)))
        return out.bytes()


def recover(log: BytesLike, recovery_binding: BytesLike, expected_head: BytesLike,
            recovery: "SigningIdentity", request: BytesLike) -> bytes:
    """The log with a Recover entry appended, signed by the recovery key the binding names
    (``recovery``, its signing identity), that replaces every trusted device with the device of
    ``request``. Checks and refusals as for ``add_device``; another signer than the recovery key
    is REASON_IDENTITY_UNKNOWN_SIGNER, and a device trusted already is refused (remove the others
    instead)."""
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    head, request = _bytes(expected_head, "expected_head"), _bytes(request, "request")
    with _Out() as out:
        _call(_lib.nemb_identity_recover, log, len(log), binding, len(binding), head, len(head),
              recovery._get(), request, len(request), out.ref,
              arguments=_extending(log, binding, head,
                                   (request, "request", MAX_ENROLMENT_REQUEST_BYTES, False)))
        return out.bytes()


def remove_device(log: BytesLike, recovery_binding: BytesLike, expected_head: BytesLike,
                  signer: "SigningIdentity", device_id: BytesLike) -> bytes:
    """The log with a RemoveDevice entry appended, signed by ``signer`` (a trusted device), that
    removes the device with the 32-byte ``device_id`` (as ``devices`` lists it). The log and its
    head are checked as for ``add_device``; a device that is not trusted is
    REASON_IDENTITY_UNKNOWN_DEVICE, and the only trusted device is REASON_IDENTITY_LAST_DEVICE. A
    device may remove itself while another remains."""
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    head, device_id = _bytes(expected_head, "expected_head"), _bytes(device_id, "device_id")
    with _Out() as out:
        _call(_lib.nemb_identity_remove_device, log, len(log), binding, len(binding), head,
              len(head), signer._get(), device_id, len(device_id), out.ref,
              arguments=_extending(log, binding, head,
                                   (device_id, "device_id", HASH_BYTES, True)))
        return out.bytes()


# ---- What a verified log says ----


class TrustedDevice(NamedTuple):
    """A device an identity trusts after its last entry, as ``devices`` lists it."""
    device_id: bytes  # 32 bytes; ``fingerprint(public_key)`` shows it to people
    public_key: bytes  # the device's 1984-byte signature public key
    label: str  # the label of the entry that made it trusted
    added: int  # the seq of that entry: its Create, AddDevice or Recover


class IdentityDevices(NamedTuple):
    """What ``devices`` returns."""
    identity_id: bytes
    head: bytes  # the expected_head for add_device, remove_device and recover
    entry_count: int
    devices: Tuple[TrustedDevice, ...]  # in the order they were added


class HistoryEntry(NamedTuple):
    """One entry of an identity log, as ``history`` lists it."""
    seq: int
    event: int  # IDENTITY_EVENT_CREATE, _ADD_DEVICE, _REMOVE_DEVICE or _RECOVER
    device_id: bytes  # the device the entry creates, adds, removes or recovers onto
    label: str  # "" for a RemoveDevice
    signer_id: bytes  # the id of the key that signed it: a device, or the recovery key


class _Summary(ctypes.Structure):
    # NembIdentitySummary of nemb.h.
    _fields_ = [("identity_id", ctypes.c_uint8 * HASH_BYTES), ("head", ctypes.c_uint8 * HASH_BYTES),
                ("entry_count", ctypes.c_uint64), ("device_count", ctypes.c_uint64)]


class _Device(ctypes.Structure):
    # NembDevice of nemb.h.
    _fields_ = [("added", ctypes.c_uint64), ("device_id", ctypes.c_uint8 * HASH_BYTES),
                ("public_key", ctypes.c_uint8 * HYBRID_PUBLIC_KEY_BYTES),
                ("label_len", ctypes.c_uint32),
                ("label", ctypes.c_char * (MAX_DEVICE_LABEL_BYTES + 1))]


class _HistoryEntry(ctypes.Structure):
    # NembHistoryEntry of nemb.h.
    _fields_ = [("seq", ctypes.c_uint64), ("event", ctypes.c_uint32),
                ("device_id", ctypes.c_uint8 * HASH_BYTES),
                ("signer_id", ctypes.c_uint8 * HASH_BYTES), ("label_len", ctypes.c_uint32),
                ("label", ctypes.c_char * (MAX_DEVICE_LABEL_BYTES + 1))]


def _records(data: bytes, record, size: int) -> List:
    """The records of a listing buffer: len(data) is a whole number of records of `size` bytes,
    the size nemb.h gives the record type (a test holds the two layouts equal)."""
    if ctypes.sizeof(record) != size or len(data) % size != 0:
        raise InternalError(99, error_message(99),
                            "the listing the library gave does not have the layout of nemb.h")
    return [record.from_buffer_copy(data, at) for at in range(0, len(data), size)]


def _record_label(record) -> str:
    # label_len bytes of UTF-8 (a label may hold a NUL, so its length is what counts).
    start = type(record).label.offset
    return bytes(memoryview(record).cast("B")[start:start + record.label_len]).decode("utf-8")


def _id_arguments(log: BytesLike, recovery_binding: BytesLike, identity_id: BytesLike):
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    identity_id = _bytes(identity_id, "identity_id")
    checks = _lengths((log, "log", MAX_LOG_BYTES, False),
                      (binding, "recovery_binding", RECOVERY_BINDING_BYTES, False),
                      (identity_id, "identity_id", HASH_BYTES, True))
    return (log, len(log), binding, len(binding), identity_id, len(identity_id)), checks


def devices(log: BytesLike, recovery_binding: BytesLike, identity_id: BytesLike) -> IdentityDevices:
    """Verifies the log as ``identity_verify_pinned`` does (against the pinned 32-byte identity id,
    through its recovery binding) and lists what a front end shows of the identity: its id, its
    head (the ``expected_head`` of the next change), its number of entries, and the devices it
    trusts after its last entry. Refusals carry their ``reason``, with the entry's seq as
    ``position`` where the reason names one."""
    arguments, checks = _id_arguments(log, recovery_binding, identity_id)
    summary = _Summary()
    with _Out() as out:
        _call(_lib.nemb_identity_devices, *arguments, ctypes.byref(summary), out.ref,
              arguments=checks)
        listed = _records(out.bytes(), _Device, DEVICE_BYTES)
    return IdentityDevices(bytes(summary.identity_id), bytes(summary.head), summary.entry_count,
                           tuple(TrustedDevice(bytes(d.device_id), bytes(d.public_key), _record_label(d),
                                               d.added) for d in listed))


def history(log: BytesLike, recovery_binding: BytesLike, identity_id: BytesLike) \
        -> List[HistoryEntry]:
    """Verifies the log as ``devices`` does and lists its entries in order: what each did, to
    which device, with which label, signed by which key."""
    arguments, checks = _id_arguments(log, recovery_binding, identity_id)
    with _Out() as out:
        _call(_lib.nemb_identity_history, *arguments, out.ref, arguments=checks)
        listed = _records(out.bytes(), _HistoryEntry, HISTORY_ENTRY_BYTES)
    return [HistoryEntry(e.seq, e.event, bytes(e.device_id), _record_label(e), bytes(e.signer_id))
            for e in listed]
