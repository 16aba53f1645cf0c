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
from typing import BinaryIO, Iterable, NamedTuple, Optional, Tuple, Union

__all__ = [
    "NembError", "InvalidArgument", "BadPassphrase", "NotKeyFile", "AuthenticationFailed",
    "NoRecipient", "Malformed", "TooLarge", "ChallengeExpired", "ChallengeReplayed", "Panic",
    "InternalError", "version", "error_message", "SecretKey", "SigningIdentity",
    "SpentNonces", "armor", "dearmor", "fingerprint", "generate_identity", "is_key_file",
    "encrypt", "decrypt", "Decrypted", "encrypt_stream", "decrypt_stream", "StreamDecrypted",
    "RECIPIENT_PUBLIC_KEY_BYTES", "HYBRID_PUBLIC_KEY_BYTES", "HYBRID_SIGNATURE_BYTES",
    "MAX_RECIPIENTS", "MAX_OBJECT_BYTES", "MAX_CONTAINER_BYTES", "MAX_STREAM_PLAINTEXT_BYTES",
    "LENGTH_UNKNOWN", "FINGERPRINT_TEXT_BYTES", "verify", "challenge_new", "identity_verify", "identity_head",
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


# ---- Sizes and limits (the NEMB_ names of nemb.h without the prefix; a test compares them) ----

RECIPIENT_PUBLIC_KEY_BYTES = 1216
HYBRID_PUBLIC_KEY_BYTES = 1984
HYBRID_SIGNATURE_BYTES = 3373
MAX_RECIPIENTS = 64
MAX_OBJECT_BYTES = 1073741824
MAX_CONTAINER_BYTES = 1075134496
MAX_STREAM_PLAINTEXT_BYTES = 281474976710656
LENGTH_UNKNOWN = 2**64 - 1
FINGERPRINT_TEXT_BYTES = 79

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
_bytes_ptr = ctypes.POINTER(ctypes.c_uint8)

_ReadCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t,
                                 ctypes.POINTER(ctypes.c_size_t))
_WriteCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t)
_RewindCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)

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
    "nemb_public_key_fingerprint": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_secret_key_protect": (ctypes.c_int32, [_handle, _p, _out]),
    "nemb_secret_key_open": (ctypes.c_int32, [_p, _n, _p, _handle_out]),
    "nemb_identity_generate": (ctypes.c_int32, [_p, _out]),
    "nemb_inspect_key": (ctypes.c_int32, [_p, _n, ctypes.POINTER(ctypes.c_uint32)]),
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


def fingerprint(public_key: BytesLike) -> str:
    """The fingerprint of a public key, for people to compare: 64 lower-case hex digits in groups
    of four. A 1216-byte recipient key gives SHA-256("NEMB/1.0 recipient fingerprint" || key); a
    1984-byte signature key gives its device id, SHA-256("NEMB/0.6 device id" || key), the name
    it has in identity logs and as the sender of a container."""
    public_key = _bytes(public_key, "public_key")
    with _Out() as out:
        _check(_lib.nemb_public_key_fingerprint(public_key, len(public_key), out.ref))
        return out.bytes().decode("ascii")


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


def _recipient_keys(recipients: Iterable[BytesLike]) -> Tuple[bytes, int]:
    keys = [_bytes(key, "recipient") for key in recipients]
    for key in keys:
        if len(key) != RECIPIENT_PUBLIC_KEY_BYTES:
            raise ValueError(f"a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, "
                             f"not {len(key)}")
    return b"".join(keys), len(keys)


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


def encrypt(plaintext: BytesLike, recipients: Iterable[BytesLike],
            file_name: Optional[str] = None, label: Optional[str] = None,
            sender: Optional["SigningIdentity"] = None) -> bytes:
    """Encrypts plaintext (at most MAX_OBJECT_BYTES) to 1 to 64 recipients (1216-byte public
    keys) in one container; with a sender (a SigningIdentity), the container is signed by it, so
    that each recipient learns and can check who sent it."""
    plaintext = _bytes(plaintext, "plaintext")
    joined, count = _recipient_keys(recipients)
    name, text = _text(file_name, "file_name"), _text(label, "label")
    with _Out() as out:
        if sender is None:
            _check(_lib.nemb_encrypt(plaintext, len(plaintext), joined, count, name, text,
                                     out.ref))
        else:
            _check(_lib.nemb_encrypt_signed(plaintext, len(plaintext), joined, count, name, text,
                                            sender._get(), out.ref))
        return out.bytes()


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
                                          sender.ref))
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

    def check(self, code: int) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            raise error
        _check(code)


def encrypt_stream(infile: BinaryIO, outfile: BinaryIO, recipients: Iterable[BytesLike],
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
    code = _lib.nemb_encrypt_stream(
        callbacks.reader(infile), rewind, None, LENGTH_UNKNOWN if length is None else length,
        joined, count, _text(file_name, "file_name"), _text(label, "label"),
        None if sender is None else sender._get(), callbacks.writer(outfile), None)
    callbacks.check(code)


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
        callbacks.check(code)
        return StreamDecrypted(*_metadata(file_name, label, sender))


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
