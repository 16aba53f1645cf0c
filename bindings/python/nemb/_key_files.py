"""Key files: generating an identity, telling and describing key files, changing passphrases,
and the checks of passphrases and of the data a key is opened from."""

import ctypes
from typing import Callable, NamedTuple, Optional

from ._library import (KEY_FILE_IDENTITY, MAX_KEY_ARGUMENT_BYTES, REASON_KEY_FILE_VERSION,
                       REASON_PASSPHRASE_NOT_UTF8, BytesLike, Text, _call, _check,
                       _InsteadOfMessage, _KeyFileInfo, _lib, _Out, _Passphrase, _bytes,
                       _size_problem, reason_message)

# NEMB_ERR_NOT_KEY_FILE for data with the key-file magic from the exports without a failure
# detail: the library's text for the code, "not a NEMB key file", would be untrue, so its text for
# the reason replaces it.
_UNREADABLE_VERSION = _InsteadOfMessage(reason_message(REASON_KEY_FILE_VERSION))


def _check_sealing(secret, about: Optional[str] = None) -> None:
    """Raises InvalidArgument, with the reason, for a passphrase (in its wiped buffer, or None)
    that cannot seal a key file; it costs no key derivation, so it runs before the export that
    seals, which would refuse the same passphrase with the same code."""
    _call(_lib.nemb_passphrase_check, secret, about=about,
          arguments=None if secret is not None else "a passphrase is needed")


def _opening_arguments(data: bytes) -> Callable[[], str]:
    """What NEMB_REASON_ARGUMENT means from the exports that open a key: the data's size, else the
    passphrase, the one other argument the binding can get wrong (it passes the rest itself)."""
    return lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES) or \
        reason_message(REASON_PASSPHRASE_NOT_UTF8)


class KeyFileInfo(NamedTuple):
    """What ``inspect_key_file`` reads from a key file without its passphrase."""
    version: int  # 2 (written today) or 1 (read only)
    kind: int  # KEY_FILE_IDENTITY or KEY_FILE_RECIPIENT
    lanes: int  # Argon2id lanes
    memory_kib: int  # Argon2id memory in KiB
    iterations: int  # Argon2id passes


def inspect_key_file(data: BytesLike) -> KeyFileInfo:
    """Describes a key file without its passphrase: version, kind and key-derivation costs. Raises
    NotKeyFile for data without the key-file magic (a raw seed, say) or of an unsupported version,
    Malformed for a damaged key file. Nothing is decrypted: the file may still be modified."""
    data = _bytes(data, "data")
    info = _KeyFileInfo()
    _check(_lib.nemb_inspect_key_file(data, len(data), ctypes.byref(info)), {
        1: lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES),
        3: lambda: _UNREADABLE_VERSION if is_key_file(data) else
        "data does not begin with the key-file magic",
        6: "the key file is damaged: its length, costs or kind are wrong",
    })
    return KeyFileInfo(info.version, info.kind, info.lanes, info.memory_kib, info.iterations)


def _key_file_kind(data: bytes) -> Optional[int]:
    """The kind nemb_inspect_key_file reads from data, KEY_FILE_IDENTITY or KEY_FILE_RECIPIENT; 0
    for a key file it refuses (an unsupported version, a damaged file); None for data without the
    key-file magic."""
    if len(data) > MAX_KEY_ARGUMENT_BYTES or not is_key_file(data):
        return None
    info = _KeyFileInfo()
    if _lib.nemb_inspect_key_file(data, len(data), ctypes.byref(info)) != 0:
        return 0
    return info.kind


def _holds_identity(data: bytes) -> bool:
    """True for a key file of kind identity and for a raw identity seed (data without the
    key-file magic)."""
    return _key_file_kind(data) in (None, KEY_FILE_IDENTITY)


def change_passphrase(key_file: BytesLike, old_passphrase: Text, new_passphrase: Text) -> bytes:
    """Returns the key file sealed under a new passphrase (of at least 8 characters): the same
    kind (an identity keeps its signing and encryption keys) and the same secret, with a fresh
    salt and nonce. The new passphrase is checked before the file is opened. Raises
    BadPassphrase for a wrong old passphrase or a modified file, NotKeyFile for data that is not a
    key file (a raw seed has no passphrase), InvalidArgument for a refused new passphrase (with
    its ``reason``)."""
    data = _bytes(key_file, "key_file")
    with _Passphrase(old_passphrase) as old, _Passphrase(new_passphrase) as new, _Out() as out:
        _check_sealing(new, "new passphrase")
        # With the new passphrase accepted, the old one is the only argument left that the
        # library checks and the binding does not: it is refused if it is not UTF-8.
        _check(_lib.nemb_key_file_change_passphrase(data, len(data), old, new, out.ref), {
            1: lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES) or
            ("the old passphrase is needed" if old is None else
             "old passphrase: " + reason_message(REASON_PASSPHRASE_NOT_UTF8)),
            2: "the old passphrase is wrong, or the key file was modified",
            3: lambda: _UNREADABLE_VERSION if _key_file_kind(data) is not None else
            "key_file is not a key file (a raw identity seed has no passphrase)",
            6: "the key file is damaged",
        })
        return out.bytes()


def generate_identity(passphrase: Text) -> bytes:
    """A new identity: a fresh identity seed sealed in a 95-byte key file, its only copy."""
    with _Passphrase(passphrase) as secret, _Out() as out:
        _check_sealing(secret)
        _check(_lib.nemb_identity_generate(secret, out.ref))
        return out.bytes()


def is_key_file(data: BytesLike) -> bool:
    """True if data begins with the key-file magic; nothing else is examined."""
    data = _bytes(data, "data")
    result = ctypes.c_uint32()
    _check(_lib.nemb_inspect_key(data, len(data), ctypes.byref(result)))
    return result.value == 1

