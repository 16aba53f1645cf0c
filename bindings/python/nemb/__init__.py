"""Python binding of the nemb library: hybrid post-quantum encryption and signatures.

The binding loads ``libnemb.so`` with ctypes (no compiled extension) and offers the library's
exports with Python types: ``bytes`` in and out, handles as objects that free themselves (use them
in ``with`` blocks to free them at a known point), and result codes as exceptions that carry the
library's message. Every buffer the library hands back is copied into ``bytes`` and released
(and so wiped) before the call returns, on success and on failure.

The library is found through the environment variable ``NEMB_LIBRARY`` (a path), else through the
system's library search (``libnemb.so.0``); when it cannot be loaded, importing the module raises
ImportError naming ``NEMB_LIBRARY``.

Errors: each result code has its exception class. Its ``message`` is the library's fixed text for
the code; where the binding can tell what the caller's inputs mean (a passphrase that is too short,
a label that is not printable ASCII, a key file that holds a recipient key and cannot sign, a
signature that does not verify with this key and context), ``detail`` says so, and ``str(error)``
is the detail followed by the message in parentheses.

Secrets: the library wipes its own copies, but Python cannot wipe ``bytes`` or ``str`` objects.
Passphrases given as ``bytearray`` are copied into a buffer that is wiped after the call; the
caller may wipe its ``bytearray`` afterwards. Decrypted plaintext is returned as ``bytes``.

Objects of any size stream between file objects with ``encrypt_stream`` and ``decrypt_stream``
in constant memory. A container can carry its sender: ``encrypt(..., sender=identity)`` signs it,
``decrypt`` returns the verified signer's key in ``Decrypted.sender`` and refuses any other sender
when ``expected_sender`` is given; ``fingerprint`` names a key for people to compare.

Thread safety follows the library: functions may run on many threads at once; SecretKey and
SigningIdentity objects may be shared by concurrent calls but not closed while in use; a
SpentNonces object must not be used by two threads at the same time.
"""

import ctypes
import ctypes.util
import os
from typing import BinaryIO, Callable, Dict, Iterable, NamedTuple, Optional, Tuple, Union

__version__ = "0.9.1"

__all__ = [
    "NembError", "InvalidArgument", "BadPassphrase", "NotKeyFile", "AuthenticationFailed",
    "NoRecipient", "Malformed", "TooLarge", "ChallengeExpired", "ChallengeReplayed", "Panic",
    "InternalError", "version", "error_message", "SecretKey", "SigningIdentity",
    "SpentNonces", "armor", "dearmor", "fingerprint", "generate_identity", "is_key_file",
    "change_passphrase", "inspect_key_file", "KeyFileInfo", "inspect_container", "ContainerInfo",
    "challenge_inspect", "ChallengeInfo",
    "encrypt", "decrypt", "Decrypted", "encrypt_stream", "decrypt_stream", "StreamDecrypted",
    "RECIPIENT_PUBLIC_KEY_BYTES", "HYBRID_PUBLIC_KEY_BYTES", "HYBRID_SIGNATURE_BYTES",
    "SEED_BYTES", "KEY_FILE_BYTES", "ARMOR_BYTES", "MIN_PASSPHRASE_CHARACTERS",
    "MAX_KEY_ARGUMENT_BYTES", "MAX_CONTEXT_BYTES", "MAX_MESSAGE_BYTES", "MAX_CHALLENGE_BYTES",
    "MAX_LOG_BYTES", "HASH_BYTES", "RECOVERY_BINDING_BYTES", "EPOCH_BINDING_BYTES",
    "MAX_CHECKPOINT_BYTES", "MAX_PROOF_BYTES", "MAX_RECIPIENTS", "MAX_OBJECT_BYTES",
    "MAX_CONTAINER_BYTES", "MAX_STREAM_PLAINTEXT_BYTES", "MAX_STREAM_CONTAINER_BYTES",
    "LENGTH_UNKNOWN", "FINGERPRINT_TEXT_BYTES", "KEY_FILE_IDENTITY", "KEY_FILE_RECIPIENT",
    "PAYLOAD_COMPLETE", "PAYLOAD_CUT_SHORT", "PAYLOAD_MALFORMED",
    "REASON_NONE", "REASON_ARGUMENT", "REASON_READ_FAILED", "REASON_WRITE_FAILED",
    "REASON_REWIND_FAILED", "REASON_RANDOM_FAILED", "REASON_INTERNAL_FAULT", "reason_message",
    "REASON_NOT_KEY_FILE", "REASON_NOT_KEY_FILE_OR_SEED", "REASON_KEY_FILE_VERSION",
    "REASON_KEY_FILE_DAMAGED", "REASON_KEY_FILE_COSTS", "REASON_WRONG_PASSPHRASE",
    "REASON_PASSPHRASE_NEEDED", "REASON_PASSPHRASE_TOO_SHORT", "REASON_PASSPHRASE_NOT_UTF8",
    "REASON_RECIPIENT_KEY_FILE", "REASON_NOT_A_CONTAINER", "REASON_HEADER_CUT_SHORT",
    "REASON_HEADER_MALFORMED", "REASON_NO_RECIPIENT", "REASON_METADATA_CHANGED",
    "REASON_METADATA_MALFORMED", "REASON_CUT_SHORT", "REASON_BAD_CHUNK", "REASON_CHUNK_CHANGED",
    "REASON_TRAILING_DATA", "REASON_TOO_MANY_CHUNKS", "REASON_SIGNATURE_INVALID",
    "REASON_SIGNATURE_TWICE", "REASON_SIGNATURE_UNEXPECTED", "REASON_SIGNATURE_MISSING",
    "REASON_SENDER_MISMATCH", "REASON_NOT_SIGNED", "REASON_LENGTH_MISMATCH",
    "REASON_INPUT_CHANGED", "REASON_FILE_NAME_REFUSED", "REASON_LABEL_REFUSED",
    "REASON_RECIPIENT_KEY_REFUSED", "REASON_RECIPIENT_COUNT", "REASON_WRAP_FAILED",
    "REASON_EXPECTED_SENDER_KEY",
    "verify", "challenge_new", "identity_verify", "identity_head",
    "identity_verify_pinned", "recovery_binding_key", "identity_trusts_device", "epoch_verify", "epoch_public_key",
    "epoch_verify_bound", "verify_inclusion", "verify_consistency", "checkpoint_verify",
]

BytesLike = Union[bytes, bytearray, memoryview]
Text = Union[str, bytes, bytearray]

# ---- Errors ----


class NembError(Exception):
    """A result code other than NEMB_OK; ``code`` is the number, ``message`` the library's text,
    and ``detail`` (or None) what the code means for the caller's inputs: "passphrase shorter
    than 8 characters", "this key file holds a recipient key, which cannot sign" ... ``str()`` of
    the error is the detail followed by the message in parentheses, or the message alone."""

    code = -1

    def __init__(self, code: int, message: str, detail: Optional[str] = None):
        super().__init__(f"{detail} ({message})" if detail else message)
        self.code = code
        self.message = message
        self.detail = detail


class InvalidArgument(NembError):
    """NEMB_ERR_INVALID_ARGUMENT (1)."""


class BadPassphrase(NembError):
    """NEMB_ERR_BAD_PASSPHRASE (2): a wrong passphrase or a modified key file."""


class NotKeyFile(NembError):
    """NEMB_ERR_NOT_KEY_FILE (3)."""


class AuthenticationFailed(NembError):
    """NEMB_ERR_AUTHENTICATION (4): a signature, proof or ciphertext did not verify."""


class NoRecipient(NembError):
    """NEMB_ERR_NO_RECIPIENT (5): the key is not among a container's recipients."""


class Malformed(NembError):
    """NEMB_ERR_MALFORMED (6)."""


class TooLarge(NembError):
    """NEMB_ERR_TOO_LARGE (7)."""


class ChallengeExpired(NembError):
    """NEMB_ERR_CHALLENGE_EXPIRED (8)."""


class ChallengeReplayed(NembError):
    """NEMB_ERR_CHALLENGE_REPLAYED (9)."""


class Panic(NembError):
    """NEMB_ERR_PANIC (98): an internal fault was caught; the library stays usable."""


class InternalError(NembError):
    """NEMB_ERR_INTERNAL (99), and any code the binding does not know."""


# ---- Sizes, limits and kinds: the NEMB_ constants of nemb.h without the prefix. A test compares
# every one of the header's with these, so a constant added there cannot be missed here. ----

RECIPIENT_PUBLIC_KEY_BYTES = 1216
HYBRID_PUBLIC_KEY_BYTES = 1984
HYBRID_SIGNATURE_BYTES = 3373
SEED_BYTES = 32
KEY_FILE_BYTES = 95
ARMOR_BYTES = 1667
MIN_PASSPHRASE_CHARACTERS = 8
MAX_KEY_ARGUMENT_BYTES = 4096
MAX_CONTEXT_BYTES = 4096
MAX_MESSAGE_BYTES = 1073741824
MAX_CHALLENGE_BYTES = 4096
MAX_LOG_BYTES = 16777216
HASH_BYTES = 32
RECOVERY_BINDING_BYTES = 5389
EPOCH_BINDING_BYTES = 3509
MAX_CHECKPOINT_BYTES = 196608
MAX_PROOF_BYTES = 2048
MAX_RECIPIENTS = 64
MAX_OBJECT_BYTES = 1073741824
MAX_CONTAINER_BYTES = 1075134496
MAX_STREAM_PLAINTEXT_BYTES = 281474976710656
MAX_STREAM_CONTAINER_BYTES = 281565172072480
LENGTH_UNKNOWN = 2**64 - 1
FINGERPRINT_TEXT_BYTES = 79
KEY_FILE_IDENTITY = 1
KEY_FILE_RECIPIENT = 2
PAYLOAD_COMPLETE = 0
PAYLOAD_CUT_SHORT = 1
PAYLOAD_MALFORMED = 2
REASON_NONE = 0
REASON_ARGUMENT = 1
REASON_READ_FAILED = 2
REASON_WRITE_FAILED = 3
REASON_REWIND_FAILED = 4
REASON_RANDOM_FAILED = 5
REASON_INTERNAL_FAULT = 6
REASON_NOT_KEY_FILE = 150
REASON_NOT_KEY_FILE_OR_SEED = 151
REASON_KEY_FILE_VERSION = 152
REASON_KEY_FILE_DAMAGED = 153
REASON_KEY_FILE_COSTS = 154
REASON_WRONG_PASSPHRASE = 155
REASON_PASSPHRASE_NEEDED = 156
REASON_PASSPHRASE_TOO_SHORT = 157
REASON_PASSPHRASE_NOT_UTF8 = 158
REASON_RECIPIENT_KEY_FILE = 159
REASON_NOT_A_CONTAINER = 200
REASON_HEADER_CUT_SHORT = 201
REASON_HEADER_MALFORMED = 202
REASON_NO_RECIPIENT = 203
REASON_METADATA_CHANGED = 204
REASON_METADATA_MALFORMED = 205
REASON_CUT_SHORT = 206
REASON_BAD_CHUNK = 207
REASON_CHUNK_CHANGED = 208
REASON_TRAILING_DATA = 209
REASON_TOO_MANY_CHUNKS = 210
REASON_SIGNATURE_INVALID = 211
REASON_SIGNATURE_TWICE = 212
REASON_SIGNATURE_UNEXPECTED = 213
REASON_SIGNATURE_MISSING = 214
REASON_SENDER_MISMATCH = 215
REASON_NOT_SIGNED = 216
REASON_LENGTH_MISMATCH = 217
REASON_INPUT_CHANGED = 218
REASON_FILE_NAME_REFUSED = 219
REASON_LABEL_REFUSED = 220
REASON_RECIPIENT_KEY_REFUSED = 221
REASON_RECIPIENT_COUNT = 222
REASON_WRAP_FAILED = 223
REASON_EXPECTED_SENDER_KEY = 224

_ERRORS = {
    1: InvalidArgument, 2: BadPassphrase, 3: NotKeyFile, 4: AuthenticationFailed,
    5: NoRecipient, 6: Malformed, 7: TooLarge, 8: ChallengeExpired, 9: ChallengeReplayed,
    98: Panic, 99: InternalError,
}

# ---- Loading ----


class _Buffer(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("len", ctypes.c_size_t),
        ("capacity", ctypes.c_size_t),
    ]


class _KeyFileInfo(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint32),
        ("kind", ctypes.c_uint32),
        ("lanes", ctypes.c_uint32),
        ("memory_kib", ctypes.c_uint32),
        ("iterations", ctypes.c_uint32),
    ]


class _ContainerInfo(ctypes.Structure):
    _fields_ = [
        ("version_byte", ctypes.c_uint32),
        ("is_signed", ctypes.c_uint32),
        ("recipient_count", ctypes.c_uint64),
        ("header_len", ctypes.c_uint64),
        ("payload_len", ctypes.c_uint64),
        ("chunk_count", ctypes.c_uint64),
        ("plaintext_len", ctypes.c_uint64),
        ("payload_state", ctypes.c_uint32),
    ]


def _load_library() -> ctypes.CDLL:
    given = os.environ.get("NEMB_LIBRARY")
    path = given or ctypes.util.find_library("nemb") or "libnemb.so.0"
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        where = f"NEMB_LIBRARY={given}" if given else \
            "the system's library search (set NEMB_LIBRARY to the path of libnemb.so)"
        raise ImportError(f"cannot load the nemb library {path} found through {where}: "
                          f"{error}") from None


_lib = _load_library()

_p = ctypes.c_char_p  # a byte input: bytes (no copy) or None
_n = ctypes.c_size_t
_u64 = ctypes.c_uint64
_out = ctypes.POINTER(_Buffer)
_handle = ctypes.c_void_p
_handle_out = ctypes.POINTER(ctypes.c_void_p)
_bytes_ptr = ctypes.POINTER(ctypes.c_uint8)

_ReadCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t,
                                 ctypes.POINTER(ctypes.c_size_t))
_WriteCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t)
_RewindCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)

_SIGNATURES = {
    "nemb_buffer_free": (None, [_out]),
    "nemb_error_message": (ctypes.c_char_p, [ctypes.c_int32]),
    "nemb_reason_message": (ctypes.c_char_p, [ctypes.c_uint32]),
    "nemb_version": (ctypes.c_char_p, []),
    "nemb_test_panic": (ctypes.c_int32, []),
    "nemb_keypair_generate": (ctypes.c_int32, [_handle_out, _out]),
    "nemb_secret_key_public": (ctypes.c_int32, [_handle, _out]),
    "nemb_secret_key_free": (None, [_handle]),
    "nemb_public_key_armor": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_public_key_dearmor": (ctypes.c_int32, [_p, _out]),
    "nemb_public_key_fingerprint": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_secret_key_protect": (ctypes.c_int32, [_handle, _p, _out]),
    "nemb_secret_key_open": (ctypes.c_int32, [_p, _n, _p, _handle_out]),
    "nemb_identity_generate": (ctypes.c_int32, [_p, _out]),
    "nemb_inspect_key": (ctypes.c_int32, [_p, _n, ctypes.POINTER(ctypes.c_uint32)]),
    "nemb_inspect_key_file": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_KeyFileInfo)]),
    "nemb_key_file_change_passphrase": (ctypes.c_int32, [_p, _n, _p, _p, _out]),
    "nemb_inspect_container": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_ContainerInfo)]),
    "nemb_challenge_inspect": (
        ctypes.c_int32, [_p, _n, _out, ctypes.POINTER(_u64), ctypes.POINTER(_u64)]),
    "nemb_encrypt": (ctypes.c_int32, [_p, _n, _p, _n, _p, _p, _out]),
    "nemb_decrypt": (ctypes.c_int32, [_p, _n, _handle, _out, _out, _out]),
    "nemb_encrypt_signed": (ctypes.c_int32, [_p, _n, _p, _n, _p, _p, _handle, _out]),
    "nemb_decrypt_verified": (ctypes.c_int32, [_p, _n, _handle, _p, _n, _out, _out, _out, _out]),
    "nemb_encrypt_stream": (
        ctypes.c_int32, [_ReadCallback, _RewindCallback, ctypes.c_void_p, _u64, _p, _n, _p, _p,
                         _handle, _WriteCallback, ctypes.c_void_p]),
    "nemb_decrypt_stream": (
        ctypes.c_int32, [_ReadCallback, ctypes.c_void_p, _handle, _p, _n, _WriteCallback,
                         ctypes.c_void_p, _out, _out, _out]),
    "nemb_signing_identity_open": (ctypes.c_int32, [_p, _n, _p, _handle_out]),
    "nemb_signing_identity_public": (ctypes.c_int32, [_handle, _out]),
    "nemb_signing_identity_free": (None, [_handle]),
    "nemb_sign_message": (ctypes.c_int32, [_handle, _p, _n, _p, _n, _out]),
    "nemb_verify_message": (ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n]),
    "nemb_challenge_new": (ctypes.c_int32, [_p, _u64, _u64, _out]),
    "nemb_challenge_answer": (ctypes.c_int32, [_handle, _p, _n, _out]),
    "nemb_challenge_accept": (ctypes.c_int32, [_handle, _p, _n, _p, _n, _p, _n, _u64]),
    "nemb_spent_nonces_new": (_handle, []),
    "nemb_spent_nonces_free": (None, [_handle]),
    "nemb_identity_verify": (ctypes.c_int32, [_p, _n, _p, _n, ctypes.POINTER(_u64)]),
    "nemb_identity_head": (ctypes.c_int32, [_p, _n, _p, _n, _out]),
    "nemb_identity_verify_pinned": (ctypes.c_int32, [_p, _n, _p, _n, _p, _n, ctypes.POINTER(_u64)]),
    "nemb_recovery_binding_key": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_identity_trusts_device": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, ctypes.POINTER(ctypes.c_uint32)]),
    "nemb_epoch_verify": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_u64)]),
    "nemb_epoch_public_key": (ctypes.c_int32, [_p, _n, _u64, _out]),
    "nemb_epoch_verify_bound": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n, _p, _n, ctypes.POINTER(_u64)]),
    "nemb_transparency_verify_inclusion": (ctypes.c_int32, [_p, _n, _u64, _u64, _p, _n, _p, _n]),
    "nemb_transparency_verify_consistency": (ctypes.c_int32, [_u64, _u64, _p, _n, _p, _n, _p, _n]),
    "nemb_checkpoint_verify": (ctypes.c_int32, [_p, _n, _p, _p, _n, ctypes.POINTER(_u64), _out]),
}

for _name, (_restype, _argtypes) in _SIGNATURES.items():
    try:
        _function = getattr(_lib, _name)
    except AttributeError:
        raise ImportError(f"the nemb library {_lib._name} has no {_name}: it is older than this "
                          "binding (set NEMB_LIBRARY to the path of a matching libnemb.so)") \
            from None
    _function.restype = _restype
    _function.argtypes = _argtypes

# ---- Helpers ----


def error_message(code: int) -> str:
    """Returns the library's fixed message for a result code."""
    return _lib.nemb_error_message(code).decode("ascii")


def reason_message(reason: int) -> str:
    """Returns the library's fixed text for a failure reason (one of the REASON_ constants)."""
    return _lib.nemb_reason_message(reason).decode("ascii")


# What a code means for the caller's inputs: a text, or a function that works it out (it runs
# only once the call has failed, and may probe the library).
Meanings = Dict[int, Union[str, Callable[[], Optional[str]]]]


def _check(code: int, meanings: Optional[Meanings] = None) -> None:
    if code != 0:
        detail = (meanings or {}).get(code)
        if callable(detail):
            detail = detail()
        raise _ERRORS.get(code, InternalError)(code, error_message(code), detail)


class _Out:
    """An out-parameter NembBuffer, released (and wiped) by the library when the block ends."""

    def __init__(self):
        self.buffer = _Buffer()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _lib.nemb_buffer_free(ctypes.byref(self.buffer))
        return False

    @property
    def ref(self):
        return ctypes.byref(self.buffer)

    def bytes(self) -> bytes:
        if self.buffer.len == 0:
            return b""
        return ctypes.string_at(self.buffer.data, self.buffer.len)


def _bytes(value: BytesLike, name: str) -> bytes:
    if isinstance(value, bytes):
        return value
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{name} must be bytes, not {type(value).__name__}")


def _text(value: Optional[Text], name: str) -> Optional[bytes]:
    """A C string argument: str is encoded as UTF-8; bytes are passed as they are."""
    if value is None:
        return None
    if isinstance(value, str):
        encoded = value.encode("utf-8")
    elif isinstance(value, (bytes, bytearray)):
        encoded = bytes(value)
    else:
        raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")
    if b"\0" in encoded:
        raise ValueError(f"{name} contains a NUL character")
    return encoded


def _context(value: Text, name: str = "context") -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    return _bytes(value, name)


class _Passphrase:
    """A passphrase in a ctypes buffer that is wiped when the block ends."""

    def __init__(self, value: Optional[Text]):
        self.buffer = None
        if value is None:
            return
        if isinstance(value, str):
            data = bytearray(value.encode("utf-8"))
        elif isinstance(value, (bytes, bytearray)):
            data = bytearray(value)
        else:
            raise TypeError(f"passphrase must be str or bytes, not {type(value).__name__}")
        try:
            if b"\0" in data:
                raise ValueError("passphrase contains a NUL character")
            self.buffer = ctypes.create_string_buffer(bytes(data), len(data) + 1)
        finally:
            data[:] = bytes(len(data))

    def __enter__(self):
        return self.buffer

    def __exit__(self, *exc):
        if self.buffer is not None:
            ctypes.memset(self.buffer, 0, ctypes.sizeof(self.buffer))
        return False


class _Handle:
    """An owned library handle, released exactly once by close(), the with block or collection."""

    _free = None

    def __init__(self, handle: int):
        self._handle = handle

    def _get(self) -> int:
        if self._handle is None:
            raise ValueError(f"this {type(self).__name__} is closed")
        return self._handle

    def close(self) -> None:
        """Releases the handle (wiping any secret it holds); later use raises ValueError."""
        handle, self._handle = self._handle, None
        if handle is not None:
            type(self)._free(handle)

    def __enter__(self):
        self._get()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        # At interpreter exit the library may already be unloaded; the process ends anyway.
        try:
            self.close()
        except Exception:  # pylint: disable=broad-except
            pass


# ---- Frame ----


def version() -> str:
    """The library's version, "0.9.1"."""
    return _lib.nemb_version().decode("ascii")


def test_panic() -> None:
    """Raises an internal fault inside the library's guard: always raises Panic."""
    _check(_lib.nemb_test_panic())


# ---- Recipient keys and key files ----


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


def _size_problem(data: bytes, what: str, limit: int) -> Optional[str]:
    if len(data) > limit:
        return f"{what} has {len(data)} bytes, more than the {limit} a {what} may have"
    return None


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
        3: "data is not a key file of a version this library reads",
        6: "the key file is damaged: its length, costs or kind are wrong",
    })
    return KeyFileInfo(info.version, info.kind, info.lanes, info.memory_kib, info.iterations)


def _holds_identity(data: bytes) -> bool:
    """True for a key file of kind identity and for a raw identity seed (data without the
    key-file magic)."""
    if not is_key_file(data):
        return True
    info = _KeyFileInfo()
    return _lib.nemb_inspect_key_file(data, len(data), ctypes.byref(info)) == 0 and \
        info.kind == KEY_FILE_IDENTITY


def _opening_meanings(data: bytes, secret) -> Meanings:
    """What the codes of opening a key file or raw seed mean for the caller's inputs."""
    key_file = len(data) <= MAX_KEY_ARGUMENT_BYTES and is_key_file(data)
    return {
        1: lambda: _size_problem(data, "key file", MAX_KEY_ARGUMENT_BYTES) or
        (_utf8_problem(secret, "passphrase") if secret is not None else None) or
        ("this key file needs a passphrase" if key_file else None),
        2: "this key file needs a passphrase" if key_file and secret is None else None,
        3: "the key file is of a version this library cannot read",
        6: "the key file is damaged" if key_file else
        f"data is neither a key file nor a {SEED_BYTES}-byte identity seed",
    }


class SecretKey(_Handle):
    """A recipient's secret key (a 32-byte seed held by the library), for decryption.

    A key opened from an identity (an identity key file, or a raw identity seed) is that
    identity's encryption key only: ``from_identity`` is then True, and ``protect`` refuses it,
    since sealing it would write a recipient key file without the identity's signing key. Change
    an identity key file's passphrase with ``change_passphrase``."""

    _free = _lib.nemb_secret_key_free

    def __init__(self, handle: int, from_identity: bool = False):
        super().__init__(handle)
        self.from_identity = from_identity

    @classmethod
    def generate(cls) -> "SecretKey":
        """Draws a fresh recipient key pair."""
        handle = ctypes.c_void_p()
        with _Out() as public:
            _check(_lib.nemb_keypair_generate(ctypes.byref(handle), public.ref))
        return cls(handle.value)

    @classmethod
    def open(cls, data: BytesLike, passphrase: Optional[Text] = None) -> "SecretKey":
        """Opens a key file (recipient or identity kind, with its passphrase) or a raw 32-byte
        identity seed (no passphrase needed) as a recipient key."""
        data = _bytes(data, "data")
        handle = ctypes.c_void_p()
        with _Passphrase(passphrase) as secret:
            _check(_lib.nemb_secret_key_open(data, len(data), secret, ctypes.byref(handle)),
                   _opening_meanings(data, secret))
        return cls(handle.value, _holds_identity(data))

    def public_key(self) -> bytes:
        """The 1216-byte X-Wing public key."""
        with _Out() as out:
            _check(_lib.nemb_secret_key_public(self._get(), out.ref))
            return out.bytes()

    def protect(self, passphrase: Text) -> bytes:
        """Seals the key in a 95-byte recipient key file under a passphrase of at least 8
        characters. Raises ValueError for a key opened from an identity (``from_identity``): the
        file would hold only its encryption key, and the identity's signing key would be lost;
        use ``change_passphrase`` on the identity's key file instead."""
        if self.from_identity:
            raise ValueError(
                "this key was opened from an identity: protect() would write a recipient key file "
                "without the identity's signing key; change the identity key file's passphrase "
                "with nemb.change_passphrase(key_file, old, new)")
        with _Passphrase(passphrase) as secret, _Out() as out:
            _check(_lib.nemb_secret_key_protect(self._get(), secret, out.ref),
                   {1: lambda: _sealing_problem(secret)})
            return out.bytes()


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
            3: "key_file is not a key file of a version this library reads (a raw identity seed "
               "has no passphrase)",
            6: "the key file is damaged",
        })
        return out.bytes()


def armor(public_key: BytesLike) -> str:
    """The text armor of a 1216-byte recipient public key."""
    public_key = _bytes(public_key, "public_key")
    with _Out() as out:
        _check(_lib.nemb_public_key_armor(public_key, len(public_key), out.ref), {
            1: f"a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, "
               f"not {len(public_key)}"})
        return out.bytes().decode("ascii")


def dearmor(text: Text) -> bytes:
    """The 1216 key bytes of an armored public key (the header line is optional)."""
    with _Out() as out:
        _check(_lib.nemb_public_key_dearmor(_text(text, "text"), out.ref), {
            1: "the text does not hold a recipient public key",
            6: "the text is not strict Base64"})
        return out.bytes()


# The characters with the Unicode White_Space property, which the armor reader skips.
_WHITE_SPACE = ("\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
                "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")


def _dearmor_pasted(text: str, what: str) -> bytes:
    """The key of armor text as people paste it: white space around every line is dropped."""
    lines = [line.strip(_WHITE_SPACE) for line in text.split("\n")]
    with _Out() as out:
        _check(_lib.nemb_public_key_dearmor(
            _text("\n".join(line for line in lines if line), what), out.ref),
            {1: f"{what} is not an armored public key", 6: f"{what} is not an armored public key"})
        return out.bytes()


def fingerprint(public_key: BytesLike) -> str:
    """The fingerprint of a public key, for people to compare: 64 lower-case hex digits in groups
    of four. A 1216-byte recipient key gives SHA-256("NEMB/1.0 recipient fingerprint" || key); a
    1984-byte signature key gives its device id, SHA-256("NEMB/0.6 device id" || key), the name
    it has in identity logs and as the sender of a container."""
    public_key = _bytes(public_key, "public_key")
    with _Out() as out:
        _check(_lib.nemb_public_key_fingerprint(public_key, len(public_key), out.ref), {
            1: f"public_key is neither a usable {RECIPIENT_PUBLIC_KEY_BYTES}-byte recipient key "
               f"nor {HYBRID_PUBLIC_KEY_BYTES} bytes long",
            3: "public_key is not a signature public key"})
        return out.bytes().decode("ascii")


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


# ---- Encrypted objects ----


class _DecryptedFields(NamedTuple):
    plaintext: bytes
    file_name: Optional[str]
    label: Optional[str]


class Decrypted(_DecryptedFields):
    """What ``decrypt`` returns: a tuple ``(plaintext, file_name, label)``, which unpacks and
    compares as such, with the verified sender in the attribute ``sender``: the 1984-byte public
    key that signed the container, or None for an unsigned one. ``sender`` is not part of the
    tuple, so code written for three fields keeps working."""

    sender: Optional[bytes] = None

    def __new__(cls, plaintext: bytes, file_name: Optional[str], label: Optional[str],
                sender: Optional[bytes] = None):
        self = super().__new__(cls, plaintext, file_name, label)
        self.sender = sender
        return self


class StreamDecrypted(NamedTuple):
    """What ``decrypt_stream`` returns besides the plaintext it wrote."""
    file_name: Optional[str]
    label: Optional[str]
    sender: Optional[bytes]


Recipient = Union[bytes, bytearray, memoryview, str]


def _recipient_keys(recipients: Iterable[Recipient]) -> Tuple[bytes, int]:
    """The recipients' keys back to back, each given as its 1216 bytes or as armor text."""
    keys = []
    for number, key in enumerate(recipients, 1):
        if isinstance(key, str):
            key = _dearmor_pasted(key, f"recipient {number}")
        key = _bytes(key, "recipient")
        if len(key) != RECIPIENT_PUBLIC_KEY_BYTES:
            raise ValueError(f"a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, "
                             f"not {len(key)} (recipient {number})")
        keys.append(key)
    return b"".join(keys), len(keys)


def _recipients_problem(joined: bytes, count: int) -> Optional[str]:
    """Why the library would refuse the recipients (NEMB_ERR_INVALID_ARGUMENT): their number, or
    the first key it would not encrypt to (its fingerprint needs the same checks); None when they
    are fine."""
    if not 1 <= count <= MAX_RECIPIENTS:
        return f"a container has 1 to {MAX_RECIPIENTS} recipients, not {count}"
    for number in range(count):
        key = joined[number * RECIPIENT_PUBLIC_KEY_BYTES:(number + 1) * RECIPIENT_PUBLIC_KEY_BYTES]
        with _Out() as out:
            if _lib.nemb_public_key_fingerprint(key, len(key), out.ref) != 0:
                return f"recipient {number + 1} is not a usable X-Wing public key"
    return None


def _metadata_problem(joined: bytes, name: Optional[bytes], text: Optional[bytes]) -> str:
    """Which of the file name and the label breaks its rules (NEMB_ERR_MALFORMED): an empty
    object encrypted with each alone tells."""
    if name is not None:
        with _Out() as out:
            if _lib.nemb_encrypt(None, 0, joined[:RECIPIENT_PUBLIC_KEY_BYTES], 1, name, None,
                                 out.ref) != 0:
                return ("file_name must be a portable file name: 1 to 255 bytes, no / \\ : * ? "
                        "\" < > | or control characters, not ending in a dot or space, not a "
                        "reserved device name such as CON")
    return "label must be 1 to 255 printable ASCII characters"


def _sender_key(expected_sender: Optional[BytesLike]) -> Tuple[Optional[bytes], int]:
    if expected_sender is None:
        return None, 0
    key = _bytes(expected_sender, "expected_sender")
    return key, len(key)


def _metadata(file_name: _Out, label: _Out, sender: _Out):
    name = file_name.bytes().decode("utf-8") if file_name.buffer.len else None
    text = label.bytes().decode("ascii") if label.buffer.len else None
    signer = sender.bytes() if sender.buffer.len else None
    return name, text, signer


def _encryption_meanings(joined: bytes, count: int, name: Optional[bytes], text: Optional[bytes],
                         other: str) -> Meanings:
    """What the codes of an encryption mean; `other` is the argument problem when the recipients
    are fine."""
    return {
        1: lambda: _recipients_problem(joined, count) or other,
        6: lambda: _metadata_problem(joined, name, text),
    }


def encrypt(plaintext: BytesLike, recipients: Iterable[Recipient],
            file_name: Optional[str] = None, label: Optional[str] = None,
            sender: Optional["SigningIdentity"] = None) -> bytes:
    """Encrypts plaintext (at most MAX_OBJECT_BYTES) to 1 to 64 recipients in one container; each
    recipient is its 1216-byte public key or that key's armor as a ``str`` (white space around it
    and its lines is ignored). With a sender (a SigningIdentity), the container is signed by it,
    so that each recipient learns and can check who sent it."""
    plaintext = _bytes(plaintext, "plaintext")
    joined, count = _recipient_keys(recipients)
    name, text = _text(file_name, "file_name"), _text(label, "label")
    meanings = _encryption_meanings(joined, count, name, text,
                                    f"plaintext larger than {MAX_OBJECT_BYTES} bytes")
    with _Out() as out:
        if sender is None:
            _check(_lib.nemb_encrypt(plaintext, len(plaintext), joined, count, name, text,
                                     out.ref), meanings)
        else:
            _check(_lib.nemb_encrypt_signed(plaintext, len(plaintext), joined, count, name, text,
                                            sender._get(), out.ref), meanings)
        return out.bytes()


class ContainerInfo(NamedTuple):
    """What ``inspect_container`` reads from a container without a key."""
    version_byte: int  # 1 as written (format 1.0), 2 for format 0.5
    is_signed: bool  # carries a sender signature (who signed is encrypted)
    recipient_count: int
    header_len: int  # the prefix and the outer header
    payload_len: int  # everything after the header
    chunk_count: int  # the chunks whose heads are well formed
    plaintext_len: int  # the plaintext those chunks announce
    payload_state: int  # PAYLOAD_COMPLETE, PAYLOAD_CUT_SHORT or PAYLOAD_MALFORMED


def inspect_container(container: BytesLike) -> ContainerInfo:
    """Describes a container without a key: its format, whether it is signed, its recipients,
    sizes and chunks. Nothing is opened or authenticated, so a container described here may still
    fail to decrypt. Raises Malformed for data that is not a container."""
    container = _bytes(container, "container")
    info = _ContainerInfo()
    _check(_lib.nemb_inspect_container(container, len(container), ctypes.byref(info)),
           {6: "not a nemb container"})
    return ContainerInfo(info.version_byte, info.is_signed == 1, info.recipient_count,
                         info.header_len, info.payload_len, info.chunk_count,
                         info.plaintext_len, info.payload_state)


def _container_problem(container: bytes) -> str:
    """What a malformed container is (NEMB_ERR_MALFORMED from a decryption), from its layout."""
    info = _ContainerInfo()
    if _lib.nemb_inspect_container(container, len(container), ctypes.byref(info)) != 0:
        return "not a nemb container"
    if info.payload_state == PAYLOAD_CUT_SHORT:
        return "the container is cut short"
    if info.payload_state == PAYLOAD_MALFORMED:
        return "the container is damaged: its chunks break the format, or bytes follow its end"
    return ("its sender signature is invalid, missing or not allowed, or its metadata is "
            "damaged")


def _decryption_meanings(expected_sender: Optional[bytes],
                         container: Optional[bytes] = None) -> Meanings:
    changed = "a chunk or the metadata was changed after the container was made"
    return {
        3: "expected_sender is not a signature public key",
        4: f"the container is not signed by expected_sender, or {changed}" if expected_sender
        else changed,
        5: "the header was changed or this key is not a recipient",
        6: (lambda: _container_problem(container)) if container is not None else
        "the container is cut short, extended or damaged, or its sender signature is invalid",
    }


def decrypt(container: BytesLike, key: SecretKey,
            expected_sender: Optional[BytesLike] = None) -> Decrypted:
    """Decrypts a container (at most MAX_CONTAINER_BYTES; larger ones need decrypt_stream) with a
    recipient key; the whole container is checked before anything is returned. The result's
    ``sender`` is the key that signed it, or None. A signature alone does not say who sent the
    container (any recipient can sign one): with ``expected_sender`` (a 1984-byte key, such as a
    device key from a verified identity log), anything not signed by exactly that key raises
    AuthenticationFailed."""
    container = _bytes(container, "container")
    expected, expected_len = _sender_key(expected_sender)
    with _Out() as plaintext, _Out() as file_name, _Out() as label, _Out() as sender:
        _check(_lib.nemb_decrypt_verified(container, len(container), key._get(), expected,
                                          expected_len, plaintext.ref, file_name.ref, label.ref,
                                          sender.ref),
               _decryption_meanings(expected, container))
        name, text, signer = _metadata(file_name, label, sender)
        return Decrypted(plaintext.bytes(), name, text, signer)


class _Callbacks:
    """The ctypes callbacks of one stream call. An exception raised by the file objects must not
    cross the C boundary: it is kept here, the callback reports a failure, and the exception is
    raised again once the library has returned."""

    def __init__(self):
        self.error: Optional[BaseException] = None
        self._keep = []

    def _guard(self, body):
        def callback(*args):
            if self.error is not None:
                return 1
            try:
                return body(*args)
            except BaseException as error:  # pylint: disable=broad-except
                self.error = error
                return 1
        return callback

    def reader(self, infile: BinaryIO):
        readinto = getattr(infile, "readinto", None)

        def read(_ctx, buf, capacity, got):
            window = (ctypes.c_uint8 * capacity).from_address(ctypes.cast(buf, ctypes.c_void_p).value)
            if readinto is not None:
                count = readinto(memoryview(window).cast("B"))
                if count is None:
                    raise BlockingIOError("the input has no data ready (non-blocking file)")
            else:
                data = infile.read(capacity)
                count = len(data)
                if count > capacity:
                    raise ValueError("read() returned more bytes than asked for")
                ctypes.memmove(window, data, count)
            got[0] = count
            return 0
        return self._make(_ReadCallback, read)

    def rewinder(self, infile: BinaryIO, start: int):
        def rewind(_ctx):
            infile.seek(start)
            return 0
        return self._make(_RewindCallback, rewind)

    def writer(self, outfile: BinaryIO):
        def write(_ctx, data, length):
            # A copy: the library's memory is only valid during the call, and the file object
            # may keep what it is given.
            chunk = memoryview(ctypes.string_at(data, length))
            while chunk:
                written = outfile.write(chunk)
                if written is None:
                    raise BlockingIOError("the output cannot take data now (non-blocking file)")
                chunk = chunk[written:]
            return 0
        return self._make(_WriteCallback, write)

    def _make(self, kind, body):
        function = kind(self._guard(body))
        self._keep.append(function)
        return function

    def check(self, code: int, meanings: Optional[Meanings] = None) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            raise error
        _check(code, meanings)


def encrypt_stream(infile: BinaryIO, outfile: BinaryIO, recipients: Iterable[Recipient],
                   file_name: Optional[str] = None, label: Optional[str] = None,
                   sender: Optional["SigningIdentity"] = None,
                   length: Optional[int] = None) -> None:
    """Encrypts what ``infile`` gives (binary file objects; ``readinto`` or ``read``) to the
    recipients and writes the container to ``outfile``, in constant memory, up to
    MAX_STREAM_PLAINTEXT_BYTES. The container is the one ``encrypt`` makes for the same input.

    ``length`` is the input's length when known (the input must then give exactly that many
    bytes, else InvalidArgument); None reads to the end. With a ``sender`` the input is read
    twice, so it must be seekable: it is read from its current position, then sought back there
    (spool a pipe into a ``tempfile.TemporaryFile`` first). An exception raised by a file object
    stops the encryption and is raised again here. After any failure, what was written to
    ``outfile`` is not a valid container and must be discarded."""
    joined, count = _recipient_keys(recipients)
    if length is not None and not 0 <= length < LENGTH_UNKNOWN:
        raise ValueError("length must be a byte count, or None when it is not known")
    callbacks = _Callbacks()
    rewind = _RewindCallback()
    if sender is not None:
        if not infile.seekable():
            raise ValueError("a signed encryption reads the input twice: it must be seekable")
        rewind = callbacks.rewinder(infile, infile.tell())
    name, text = _text(file_name, "file_name"), _text(label, "label")
    code = _lib.nemb_encrypt_stream(
        callbacks.reader(infile), rewind, None, LENGTH_UNKNOWN if length is None else length,
        joined, count, name, text, None if sender is None else sender._get(),
        callbacks.writer(outfile), None)
    callbacks.check(code, _encryption_meanings(
        joined, count, name, text,
        "the input gave another length than the one given, or other bytes on its second reading"))


def decrypt_stream(infile: BinaryIO, outfile: BinaryIO, key: SecretKey,
                   expected_sender: Optional[BytesLike] = None) -> StreamDecrypted:
    """Decrypts the container ``infile`` gives and writes the plaintext to ``outfile`` chunk by
    chunk, each chunk once it has authenticated, in constant memory and of any size. Returns the
    file name, label and verified sender (None when unsigned); ``expected_sender`` works as for
    ``decrypt``.

    A cut, a changed later chunk or a bad signature only shows at the end: when this raises, the
    plaintext already written is incomplete or unauthenticated and MUST be discarded (write to a
    temporary file and keep it only when this returns). Where no partial output may ever exist,
    use ``decrypt``. An exception raised by a file object stops the decryption and is raised
    again here."""
    expected, expected_len = _sender_key(expected_sender)
    callbacks = _Callbacks()
    with _Out() as file_name, _Out() as label, _Out() as sender:
        code = _lib.nemb_decrypt_stream(callbacks.reader(infile), None, key._get(), expected,
                                        expected_len, callbacks.writer(outfile), None,
                                        file_name.ref, label.ref, sender.ref)
        callbacks.check(code, _decryption_meanings(expected))
        return StreamDecrypted(*_metadata(file_name, label, sender))


# ---- Signatures and challenges ----


def _identity_problem(data: bytes) -> str:
    """Why data does not open as a signing identity (NEMB_ERR_NOT_KEY_FILE)."""
    if len(data) <= MAX_KEY_ARGUMENT_BYTES and is_key_file(data):
        info = _KeyFileInfo()
        if _lib.nemb_inspect_key_file(data, len(data), ctypes.byref(info)) == 0:
            return "this key file holds a recipient key, which cannot sign"
        return "the key file is of a version this library cannot read"
    return f"data is neither an identity key file nor a {SEED_BYTES}-byte identity seed"


class SigningIdentity(_Handle):
    """An identity's hybrid signing key (Ed25519 with ML-DSA-65)."""

    _free = _lib.nemb_signing_identity_free

    @classmethod
    def open(cls, data: BytesLike, passphrase: Optional[Text] = None) -> "SigningIdentity":
        """Opens an identity key file (with its passphrase) or a raw 32-byte identity seed."""
        data = _bytes(data, "data")
        handle = ctypes.c_void_p()
        with _Passphrase(passphrase) as secret:
            meanings = _opening_meanings(data, secret)
            meanings[3] = lambda: _identity_problem(data)
            _check(_lib.nemb_signing_identity_open(data, len(data), secret,
                                                   ctypes.byref(handle)), meanings)
        return cls(handle.value)

    def public_key(self) -> bytes:
        """The 1984-byte hybrid public key, which verifies this identity's signatures."""
        with _Out() as out:
            _check(_lib.nemb_signing_identity_public(self._get(), out.ref))
            return out.bytes()

    def sign(self, message: BytesLike, context: Text = b"") -> bytes:
        """The 3373-byte signature of message under context (not beginning with "NEMB/")."""
        message = _bytes(message, "message")
        context = _context(context)
        with _Out() as out:
            _check(_lib.nemb_sign_message(self._get(), context, len(context), message,
                                          len(message), out.ref), {
                1: "contexts beginning with NEMB/ are reserved for the library's own signatures"
                if context.startswith(b"NEMB/") else
                _size_problem(context, "context", MAX_CONTEXT_BYTES) or
                _size_problem(message, "message", MAX_MESSAGE_BYTES)})
            return out.bytes()

    def answer(self, challenge: BytesLike) -> bytes:
        """The 3373-byte answer to a challenge."""
        challenge = _bytes(challenge, "challenge")
        with _Out() as out:
            _check(_lib.nemb_challenge_answer(self._get(), challenge, len(challenge), out.ref),
                   {1: _size_problem(challenge, "challenge", MAX_CHALLENGE_BYTES),
                    6: "the bytes are not a challenge"})
            return out.bytes()


def verify(public_key: BytesLike, message: BytesLike, signature: BytesLike,
           context: Text = b"") -> None:
    """Returns if the signature verifies; raises AuthenticationFailed (or another error) if not."""
    public_key = _bytes(public_key, "public_key")
    message = _bytes(message, "message")
    signature = _bytes(signature, "signature")
    context = _context(context)
    _check(_lib.nemb_verify_message(public_key, len(public_key), context, len(context), message,
                                    len(message), signature, len(signature)), {
        3: "public_key is not a signature public key",
        4: "the signature does not verify with this key and context for this message"})


def challenge_new(purpose: str, issued_at: int, lifetime: int) -> bytes:
    """A new challenge: a fresh nonce, the purpose, and the window in the caller's time unit."""
    with _Out() as out:
        _check(_lib.nemb_challenge_new(_text(purpose, "purpose"), issued_at, lifetime, out.ref))
        return out.bytes()


class ChallengeInfo(NamedTuple):
    """What ``challenge_inspect`` reads from a challenge."""
    purpose: str
    issued_at: int
    lifetime: int  # valid until issued_at + lifetime, in the issuer's time unit


def challenge_inspect(challenge: BytesLike) -> ChallengeInfo:
    """Decodes a challenge, so that whoever answers it sees what they sign: its purpose and its
    validity window. Nothing is verified (anyone can write a challenge); raises Malformed for
    bytes that are not one."""
    challenge = _bytes(challenge, "challenge")
    issued_at, lifetime = ctypes.c_uint64(), ctypes.c_uint64()
    with _Out() as purpose:
        _check(_lib.nemb_challenge_inspect(challenge, len(challenge), purpose.ref,
                                           ctypes.byref(issued_at), ctypes.byref(lifetime)),
               {1: _size_problem(challenge, "challenge", MAX_CHALLENGE_BYTES),
                6: "the bytes are not a challenge"})
        return ChallengeInfo(purpose.bytes().decode("utf-8"), issued_at.value, lifetime.value)


class SpentNonces(_Handle):
    """The set of challenge nonces already accepted; keep one for as long as you accept."""

    _free = _lib.nemb_spent_nonces_free

    def __init__(self):
        handle = _lib.nemb_spent_nonces_new()
        if not handle:
            raise MemoryError("nemb_spent_nonces_new")
        super().__init__(handle)

    def accept(self, challenge: BytesLike, answer: BytesLike, public_key: BytesLike,
               now: int) -> None:
        """Accepts an answer once at time now; raises ChallengeExpired, AuthenticationFailed,
        ChallengeReplayed or another error otherwise."""
        challenge = _bytes(challenge, "challenge")
        answer = _bytes(answer, "answer")
        public_key = _bytes(public_key, "public_key")
        def expired() -> str:
            purpose, issued_at, lifetime = challenge_inspect(challenge)
            return (f"the challenge for {purpose!r} was valid until "
                    f"{min(issued_at + lifetime, 2**64 - 1)}, and now is {now}")

        _check(_lib.nemb_challenge_accept(self._get(), challenge, len(challenge), answer,
                                          len(answer), public_key, len(public_key), now), {
            3: "public_key is not a signature public key",
            4: "the answer is not this key's signature of this challenge",
            6: "the bytes are not a challenge",
            8: expired,
            9: "an answer to this challenge was accepted already"})


# ---- Identity logs and epochs ----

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
    """Replays an identity log against its recovery key; returns the trusted device count."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    count = ctypes.c_uint64()
    _check(_lib.nemb_identity_verify(log, len(log), recovery_key, len(recovery_key),
                                     ctypes.byref(count)), _LOG_MEANINGS)
    return count.value


def identity_head(log: BytesLike, recovery_key: BytesLike) -> bytes:
    """Verifies an identity log and returns its 32-byte head."""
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
    """Verifies a log and tells whether a device key is trusted after its last entry."""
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


# ---- Transparency logs ----


def verify_inclusion(leaf_hash: BytesLike, leaf_index: int, tree_size: int, proof: BytesLike,
                     root: BytesLike) -> None:
    """Returns if the Merkle inclusion proof holds; raises AuthenticationFailed if not."""
    leaf_hash = _bytes(leaf_hash, "leaf_hash")
    proof = _bytes(proof, "proof")
    root = _bytes(root, "root")
    _check(_lib.nemb_transparency_verify_inclusion(leaf_hash, len(leaf_hash), leaf_index,
                                                   tree_size, proof, len(proof), root, len(root)),
           {4: f"the proof does not place this leaf hash at index {leaf_index} of the tree of "
               f"{tree_size} with this root"})


def verify_consistency(old_size: int, new_size: int, proof: BytesLike, old_root: BytesLike,
                       new_root: BytesLike) -> None:
    """Returns if the Merkle consistency proof holds; raises AuthenticationFailed if not."""
    proof = _bytes(proof, "proof")
    old_root = _bytes(old_root, "old_root")
    new_root = _bytes(new_root, "new_root")
    _check(_lib.nemb_transparency_verify_consistency(old_size, new_size, proof, len(proof),
                                                     old_root, len(old_root), new_root,
                                                     len(new_root)),
           {4: f"the proof does not show the tree of {old_size} with old_root as a prefix of the "
               f"tree of {new_size} with new_root"})


def checkpoint_verify(text: BytesLike, key_name: str, public_key: BytesLike) -> Tuple[int, bytes]:
    """Verifies a signed checkpoint of the log key_name; returns (tree size, 32-byte root)."""
    text = _bytes(text.encode("utf-8") if isinstance(text, str) else text, "text")
    public_key = _bytes(public_key, "public_key")
    size = ctypes.c_uint64()
    with _Out() as out:
        _check(_lib.nemb_checkpoint_verify(text, len(text), _text(key_name, "key_name"),
                                           public_key, len(public_key), ctypes.byref(size),
                                           out.ref), {
            3: "public_key is not a signature public key",
            4: "the checkpoint is not signed by this key under this name",
            6: "the text is not a checkpoint in its canonical form"})
        return size.value, out.bytes()
