"""Key files: generating an identity, telling and describing key files, changing passphrases,
and what the codes of opening one mean for the caller's inputs."""

import ctypes
from typing import NamedTuple, Optional

from ._library import (KEY_FILE_IDENTITY, KEY_FILE_RECIPIENT, MAX_KEY_ARGUMENT_BYTES,
                       MIN_PASSPHRASE_CHARACTERS, SEED_BYTES, BytesLike, Meanings, Text, _check,
                       _InsteadOfMessage, _KeyFileInfo, _lib, _Out, _Passphrase, _bytes,
                       _size_problem)

# NEMB_ERR_NOT_KEY_FILE for data with the key-file magic: the library's text for the code, "not a
# NEMB key file", would be untrue, so these replace it.
_UNREADABLE_VERSION = _InsteadOfMessage("the key file is of a version this library cannot read")
_RECIPIENT_NOT_IDENTITY = _InsteadOfMessage(
    "a recipient key file, not an identity key file: a recipient key cannot sign")


def _utf8_problem(secret, what: str) -> Optional[str]:
    """Says when a passphrase (in its wiped buffer) is not UTF-8, as the library judges it:
    nemb_secret_key_open checks only that for a passphrase before it looks at its empty input
    (NEMB_ERR_INVALID_ARGUMENT for a passphrase that is not UTF-8, NEMB_ERR_MALFORMED else)."""
    handle = ctypes.c_void_p()
    if _lib.nemb_secret_key_open(None, 0, secret, ctypes.byref(handle)) == 1:
        return f"{what} is not valid UTF-8"
    return None


def _sealing_problem(secret, what: str = "passphrase") -> str:
    """Why the library refused a passphrase to seal a key file with (NEMB_ERR_INVALID_ARGUMENT)."""
    if secret is None:
        return f"a {what} is needed"
    return _utf8_problem(secret, what) or \
        f"{what} shorter than {MIN_PASSPHRASE_CHARACTERS} characters"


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


def _opening_meanings(data: bytes, secret) -> Meanings:
    """What the codes of opening a key file or raw seed mean for the caller's inputs."""
    key_file = len(data) <= MAX_KEY_ARGUMENT_BYTES and is_key_file(data)
    return {
        1: lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES) or
        (_utf8_problem(secret, "passphrase") if secret is not None else None) or
        ("this key file needs a passphrase" if key_file else None),
        2: "this key file needs a passphrase" if key_file and secret is None else None,
        3: _UNREADABLE_VERSION,
        6: "the key file is damaged" if key_file else
        f"data is neither a key file nor a {SEED_BYTES}-byte identity seed",
    }


def change_passphrase(key_file: BytesLike, old_passphrase: Text, new_passphrase: Text) -> bytes:
    """Returns the key file sealed under a new passphrase (of at least 8 characters): the same
    kind (an identity keeps its signing and encryption keys) and the same secret, with a fresh
    salt and nonce. The new passphrase is checked before the file is opened. Raises
    BadPassphrase for a wrong old passphrase or a modified file, NotKeyFile for data that is not a
    key file (a raw seed has no passphrase), InvalidArgument for a refused new passphrase."""
    data = _bytes(key_file, "key_file")
    with _Passphrase(old_passphrase) as old, _Passphrase(new_passphrase) as new, _Out() as out:
        _check(_lib.nemb_key_file_change_passphrase(data, len(data), old, new, out.ref), {
            1: lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES) or
            (_utf8_problem(old, "old passphrase") if old is not None else
             "the old passphrase is needed") or _sealing_problem(new, "new passphrase"),
            2: "the old passphrase is wrong, or the key file was modified",
            3: lambda: _UNREADABLE_VERSION if _key_file_kind(data) is not None else
            "key_file is not a key file (a raw identity seed has no passphrase)",
            6: "the key file is damaged",
        })
        return out.bytes()


def generate_identity(passphrase: Text) -> bytes:
    """A new identity: a fresh identity seed sealed in a 95-byte key file, its only copy."""
    with _Passphrase(passphrase) as secret, _Out() as out:
        _check(_lib.nemb_identity_generate(secret, out.ref),
               {1: lambda: _sealing_problem(secret)})
        return out.bytes()


def is_key_file(data: BytesLike) -> bool:
    """True if data begins with the key-file magic; nothing else is examined."""
    data = _bytes(data, "data")
    result = ctypes.c_uint32()
    _check(_lib.nemb_inspect_key(data, len(data), ctypes.byref(result)))
    return result.value == 1


def _identity_problem(data: bytes) -> str:
    """Why data does not open as a signing identity (NEMB_ERR_NOT_KEY_FILE): what kind of key
    file it is, as nemb_inspect_key_file tells, or that it is none."""
    kind = _key_file_kind(data)
    if kind is None:
        return f"data is neither an identity key file nor a {SEED_BYTES}-byte identity seed"
    if kind == KEY_FILE_RECIPIENT:
        return _RECIPIENT_NOT_IDENTITY
    return _UNREADABLE_VERSION
