"""Python binding of the nemb library: hybrid post-quantum encryption and signatures.

The binding loads ``libnemb.so`` with ctypes (no compiled extension) and offers the library's
exports with Python types: ``bytes`` in and out, handles as objects that free themselves (use them
in ``with`` blocks to free them at a known point), and result codes as exceptions that carry the
library's message. Every buffer the library hands back is copied into ``bytes`` and released
(and so wiped) before the call returns, on success and on failure.

The library is found through the environment variable ``NEMB_LIBRARY`` (a path), else through the
system's library search (``libnemb.so.0``).

Secrets: the library wipes its own copies, but Python cannot wipe ``bytes`` or ``str`` objects.
Passphrases given as ``bytearray`` are copied into a buffer that is wiped after the call; the
caller may wipe its ``bytearray`` afterwards. Decrypted plaintext is returned as ``bytes``.

Thread safety follows the library: functions may run on many threads at once; SecretKey and
SigningIdentity objects may be shared by concurrent calls but not closed while in use; a
SpentNonces object must not be used by two threads at the same time.
"""

import ctypes
import ctypes.util
import os
from typing import Iterable, NamedTuple, Optional, Tuple, Union

__all__ = [
    "NembError", "InvalidArgument", "BadPassphrase", "NotKeyFile", "AuthenticationFailed",
    "NoRecipient", "Malformed", "TooLarge", "ChallengeExpired", "ChallengeReplayed", "Panic",
    "InternalError", "version", "error_message", "SecretKey", "SigningIdentity",
    "SpentNonces", "armor", "dearmor", "generate_identity", "is_key_file", "encrypt", "decrypt",
    "Decrypted", "verify", "challenge_new", "identity_verify", "identity_head",
    "identity_verify_pinned", "identity_trusts_device", "epoch_verify", "epoch_public_key",
    "epoch_verify_bound", "verify_inclusion", "verify_consistency", "checkpoint_verify",
]

BytesLike = Union[bytes, bytearray, memoryview]
Text = Union[str, bytes, bytearray]

# ---- Errors ----


class NembError(Exception):
    """A result code other than NEMB_OK; ``code`` is the number, ``message`` the library's text."""

    code = -1

    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code
        self.message = message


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


def _load_library() -> ctypes.CDLL:
    path = os.environ.get("NEMB_LIBRARY")
    if not path:
        path = ctypes.util.find_library("nemb") or "libnemb.so.0"
    return ctypes.CDLL(path)


_lib = _load_library()

_p = ctypes.c_char_p  # a byte input: bytes (no copy) or None
_n = ctypes.c_size_t
_u64 = ctypes.c_uint64
_out = ctypes.POINTER(_Buffer)
_handle = ctypes.c_void_p
_handle_out = ctypes.POINTER(ctypes.c_void_p)

_SIGNATURES = {
    "nemb_buffer_free": (None, [_out]),
    "nemb_error_message": (ctypes.c_char_p, [ctypes.c_int32]),
    "nemb_version": (ctypes.c_char_p, []),
    "nemb_test_panic": (ctypes.c_int32, []),
    "nemb_keypair_generate": (ctypes.c_int32, [_handle_out, _out]),
    "nemb_secret_key_public": (ctypes.c_int32, [_handle, _out]),
    "nemb_secret_key_free": (None, [_handle]),
    "nemb_public_key_armor": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_public_key_dearmor": (ctypes.c_int32, [_p, _out]),
    "nemb_secret_key_protect": (ctypes.c_int32, [_handle, _p, _out]),
    "nemb_secret_key_open": (ctypes.c_int32, [_p, _n, _p, _handle_out]),
    "nemb_identity_generate": (ctypes.c_int32, [_p, _out]),
    "nemb_inspect_key": (ctypes.c_int32, [_p, _n, ctypes.POINTER(ctypes.c_uint32)]),
    "nemb_encrypt": (ctypes.c_int32, [_p, _n, _p, _n, _p, _p, _out]),
    "nemb_decrypt": (ctypes.c_int32, [_p, _n, _handle, _out, _out, _out]),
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
    _function = getattr(_lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes

# ---- Helpers ----


def error_message(code: int) -> str:
    """Returns the library's fixed message for a result code."""
    return _lib.nemb_error_message(code).decode("ascii")


def _check(code: int) -> None:
    if code != 0:
        raise _ERRORS.get(code, InternalError)(code, error_message(code))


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


class SecretKey(_Handle):
    """A recipient's secret key (a 32-byte seed held by the library), for decryption."""

    _free = _lib.nemb_secret_key_free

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
            _check(_lib.nemb_secret_key_open(data, len(data), secret, ctypes.byref(handle)))
        return cls(handle.value)

    def public_key(self) -> bytes:
        """The 1216-byte X-Wing public key."""
        with _Out() as out:
            _check(_lib.nemb_secret_key_public(self._get(), out.ref))
            return out.bytes()

    def protect(self, passphrase: Text) -> bytes:
        """Seals the key in a 95-byte key file under a passphrase of at least 8 characters."""
        with _Passphrase(passphrase) as secret, _Out() as out:
            _check(_lib.nemb_secret_key_protect(self._get(), secret, out.ref))
            return out.bytes()


def armor(public_key: BytesLike) -> str:
    """The text armor of a 1216-byte recipient public key."""
    public_key = _bytes(public_key, "public_key")
    with _Out() as out:
        _check(_lib.nemb_public_key_armor(public_key, len(public_key), out.ref))
        return out.bytes().decode("ascii")


def dearmor(text: Text) -> bytes:
    """The 1216 key bytes of an armored public key (the header line is optional)."""
    with _Out() as out:
        _check(_lib.nemb_public_key_dearmor(_text(text, "text"), out.ref))
        return out.bytes()


def generate_identity(passphrase: Text) -> bytes:
    """A new identity: a fresh identity seed sealed in a 95-byte key file, its only copy."""
    with _Passphrase(passphrase) as secret, _Out() as out:
        _check(_lib.nemb_identity_generate(secret, out.ref))
        return out.bytes()


def is_key_file(data: BytesLike) -> bool:
    """True if data begins with the key-file magic; nothing else is examined."""
    data = _bytes(data, "data")
    result = ctypes.c_uint32()
    _check(_lib.nemb_inspect_key(data, len(data), ctypes.byref(result)))
    return result.value == 1


# ---- Encrypted objects ----


class Decrypted(NamedTuple):
    plaintext: bytes
    file_name: Optional[str]
    label: Optional[str]


def encrypt(plaintext: BytesLike, recipients: Iterable[BytesLike],
            file_name: Optional[str] = None, label: Optional[str] = None) -> bytes:
    """Encrypts plaintext to 1 to 64 recipients (1216-byte public keys) in one container."""
    plaintext = _bytes(plaintext, "plaintext")
    keys = [_bytes(key, "recipient") for key in recipients]
    for key in keys:
        if len(key) != 1216:
            raise ValueError(f"a recipient public key has 1216 bytes, not {len(key)}")
    joined = b"".join(keys)
    with _Out() as out:
        _check(_lib.nemb_encrypt(plaintext, len(plaintext), joined, len(keys),
                                 _text(file_name, "file_name"), _text(label, "label"), out.ref))
        return out.bytes()


def decrypt(container: BytesLike, key: SecretKey) -> Decrypted:
    """Decrypts a container with a recipient key; the whole container is checked first."""
    container = _bytes(container, "container")
    with _Out() as plaintext, _Out() as file_name, _Out() as label:
        _check(_lib.nemb_decrypt(container, len(container), key._get(), plaintext.ref,
                                 file_name.ref, label.ref))
        name = file_name.bytes().decode("utf-8") if file_name.buffer.len else None
        text = label.bytes().decode("ascii") if label.buffer.len else None
        return Decrypted(plaintext.bytes(), name, text)


# ---- Signatures and challenges ----


class SigningIdentity(_Handle):
    """An identity's hybrid signing key (Ed25519 with ML-DSA-65)."""

    _free = _lib.nemb_signing_identity_free

    @classmethod
    def open(cls, data: BytesLike, passphrase: Optional[Text] = None) -> "SigningIdentity":
        """Opens an identity key file (with its passphrase) or a raw 32-byte identity seed."""
        data = _bytes(data, "data")
        handle = ctypes.c_void_p()
        with _Passphrase(passphrase) as secret:
            _check(_lib.nemb_signing_identity_open(data, len(data), secret,
                                                   ctypes.byref(handle)))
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
                                          len(message), out.ref))
            return out.bytes()

    def answer(self, challenge: BytesLike) -> bytes:
        """The 3373-byte answer to a challenge."""
        challenge = _bytes(challenge, "challenge")
        with _Out() as out:
            _check(_lib.nemb_challenge_answer(self._get(), challenge, len(challenge), out.ref))
            return out.bytes()


def verify(public_key: BytesLike, message: BytesLike, signature: BytesLike,
           context: Text = b"") -> None:
    """Returns if the signature verifies; raises AuthenticationFailed (or another error) if not."""
    public_key = _bytes(public_key, "public_key")
    message = _bytes(message, "message")
    signature = _bytes(signature, "signature")
    context = _context(context)
    _check(_lib.nemb_verify_message(public_key, len(public_key), context, len(context), message,
                                    len(message), signature, len(signature)))


def challenge_new(purpose: str, issued_at: int, lifetime: int) -> bytes:
    """A new challenge: a fresh nonce, the purpose, and the window in the caller's time unit."""
    with _Out() as out:
        _check(_lib.nemb_challenge_new(_text(purpose, "purpose"), issued_at, lifetime, out.ref))
        return out.bytes()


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
        _check(_lib.nemb_challenge_accept(self._get(), challenge, len(challenge), answer,
                                          len(answer), public_key, len(public_key), now))


# ---- Identity logs and epochs ----


def identity_verify(log: BytesLike, recovery_key: BytesLike) -> int:
    """Replays an identity log against its recovery key; returns the trusted device count."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    count = ctypes.c_uint64()
    _check(_lib.nemb_identity_verify(log, len(log), recovery_key, len(recovery_key),
                                     ctypes.byref(count)))
    return count.value


def identity_head(log: BytesLike, recovery_key: BytesLike) -> bytes:
    """Verifies an identity log and returns its 32-byte head."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    with _Out() as out:
        _check(_lib.nemb_identity_head(log, len(log), recovery_key, len(recovery_key), out.ref))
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
                                            len(identity_id), ctypes.byref(count)))
    return count.value


def identity_trusts_device(log: BytesLike, recovery_key: BytesLike,
                           device_key: BytesLike) -> bool:
    """Verifies a log and tells whether a device key is trusted after its last entry."""
    log = _bytes(log, "log")
    recovery_key = _bytes(recovery_key, "recovery_key")
    device_key = _bytes(device_key, "device_key")
    trusted = ctypes.c_uint32()
    _check(_lib.nemb_identity_trusts_device(log, len(log), recovery_key, len(recovery_key),
                                            device_key, len(device_key), ctypes.byref(trusted)))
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
                                        len(epoch_binding), ctypes.byref(count)))
    return count.value


# ---- Transparency logs ----


def verify_inclusion(leaf_hash: BytesLike, leaf_index: int, tree_size: int, proof: BytesLike,
                     root: BytesLike) -> None:
    """Returns if the Merkle inclusion proof holds; raises AuthenticationFailed if not."""
    leaf_hash = _bytes(leaf_hash, "leaf_hash")
    proof = _bytes(proof, "proof")
    root = _bytes(root, "root")
    _check(_lib.nemb_transparency_verify_inclusion(leaf_hash, len(leaf_hash), leaf_index,
                                                   tree_size, proof, len(proof), root, len(root)))


def verify_consistency(old_size: int, new_size: int, proof: BytesLike, old_root: BytesLike,
                       new_root: BytesLike) -> None:
    """Returns if the Merkle consistency proof holds; raises AuthenticationFailed if not."""
    proof = _bytes(proof, "proof")
    old_root = _bytes(old_root, "old_root")
    new_root = _bytes(new_root, "new_root")
    _check(_lib.nemb_transparency_verify_consistency(old_size, new_size, proof, len(proof),
                                                     old_root, len(old_root), new_root,
                                                     len(new_root)))


def checkpoint_verify(text: BytesLike, key_name: str, public_key: BytesLike) -> Tuple[int, bytes]:
    """Verifies a signed checkpoint of the log key_name; returns (tree size, 32-byte root)."""
    text = _bytes(text.encode("utf-8") if isinstance(text, str) else text, "text")
    public_key = _bytes(public_key, "public_key")
    size = ctypes.c_uint64()
    with _Out() as out:
        _check(_lib.nemb_checkpoint_verify(text, len(text), _text(key_name, "key_name"),
                                           public_key, len(public_key), ctypes.byref(size),
                                           out.ref))
        return size.value, out.bytes()
