"""Identity logs, recovery bindings and epoch chains. Trust in a log comes from the identity id
pinned when the identity was first met: identity_verify_pinned checks a log against it, and the
functions that take a recovery key check only what that key signed."""

import ctypes

from ._library import BytesLike, Meanings, _check, _lib, _Out, _bytes


_LOG_MEANINGS: Meanings = {
    3: "a key is not a signature public key",
    4: "the log does not verify with this recovery key (another identity's key, or a changed log)",
    6: "the log is damaged or not an identity log",
}
_PINNED_MEANINGS: Meanings = {
    4: "the log does not verify as the identity with this id through this recovery binding",
    6: "the recovery binding or the log is damaged",
}


def identity_verify(log: BytesLike, recovery_key: BytesLike) -> int:
    """Replays an identity log against a recovery key; returns the number of devices trusted
    after its last entry.

    This anchors nothing by itself: the recovery key is consulted only on Recover entries, so any
    valid hybrid key, anyone's, verifies a log without Recover entries, whoever made the log. To
    decide whether to trust a log, use ``identity_verify_pinned`` with the identity id learnt once
    through a channel you trust and the identity's recovery binding; pass a recovery key here only
    after that has accepted the binding (``recovery_binding_key`` gives its key)."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    count = ctypes.c_uint64()
    _check(_lib.nemb_identity_verify(log, len(log), recovery_key, len(recovery_key),
                                     ctypes.byref(count)), _LOG_MEANINGS)
    return count.value


def identity_head(log: BytesLike, recovery_key: BytesLike) -> bytes:
    """Verifies an identity log against a recovery key, as ``identity_verify`` does, and returns
    its 32-byte head (the link hash of its last entry).

    Like ``identity_verify``, this anchors nothing without a pinned id: the recovery key is
    consulted only on Recover entries, so any valid key verifies a log without them. Decide trust
    with ``identity_verify_pinned`` (the identity id learnt once and the recovery binding) first."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    with _Out() as out:
        _check(_lib.nemb_identity_head(log, len(log), recovery_key, len(recovery_key), out.ref),
               _LOG_MEANINGS)
        return out.bytes()


def identity_verify_pinned(log: BytesLike, recovery_binding: BytesLike,
                           identity_id: BytesLike) -> int:
    """Verifies a log against a pinned 32-byte identity id through its recovery binding; returns
    the trusted device count."""
    log = _bytes(log, "log")
    binding = _bytes(recovery_binding, "recovery_binding")
    identity_id = _bytes(identity_id, "identity_id")
    count = ctypes.c_uint64()
    _check(_lib.nemb_identity_verify_pinned(log, len(log), binding, len(binding), identity_id,
                                            len(identity_id), ctypes.byref(count)),
           _PINNED_MEANINGS)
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
    whether a device key is trusted after its last entry.

    Like ``identity_verify``, this anchors nothing without a pinned id: the recovery key is
    consulted only on Recover entries, so any valid key verifies a log without them, and a forged
    log trusts whatever devices its maker chose. Decide trust with ``identity_verify_pinned`` (the
    identity id learnt once and the recovery binding) first, then ask this with the key
    ``recovery_binding_key`` reads from that binding."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    device_key = _bytes(device_key, "device_key")
    trusted = ctypes.c_uint32()
    _check(_lib.nemb_identity_trusts_device(log, len(log), recovery_key, len(recovery_key),
                                            device_key, len(device_key), ctypes.byref(trusted)),
           _LOG_MEANINGS)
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
    """Checks that an epoch chain is bound to a pinned identity; returns its epoch count."""
    log = _bytes(log, "log")
    binding = _bytes(recovery_binding, "recovery_binding")
    identity_id = _bytes(identity_id, "identity_id")
    chain = _bytes(chain, "chain")
    epoch_binding = _bytes(epoch_binding, "epoch_binding")
    count = ctypes.c_uint64()
    _check(_lib.nemb_epoch_verify_bound(log, len(log), binding, len(binding), identity_id,
                                        len(identity_id), chain, len(chain), epoch_binding,
                                        len(epoch_binding), ctypes.byref(count)), {
        4: "the log does not verify as the identity with this id through this recovery binding, "
           "or the chain is not bound to it by this epoch binding from one of its trusted "
           "devices",
        6: "the recovery binding, the log, the chain or the epoch binding is damaged"})
    return count.value
