"""Signing identities, message signatures (of whole buffers and of streams) and
challenge-response."""

import ctypes
import tempfile
from typing import BinaryIO, NamedTuple, Optional

from ._key_files import _opening_arguments
from ._library import (HYBRID_PUBLIC_KEY_BYTES, HYBRID_SIGNATURE_BYTES, MAX_CHALLENGE_BYTES,
                       MAX_CONTEXT_BYTES, MAX_MESSAGE_BYTES, BytesLike, Text, _call, _Callbacks,
                       _check, _context, _filler, _Handle, _lib, _Out, _Passphrase, _bytes,
                       _size_problem, _text)


class SigningIdentity(_Handle):
    """An identity's hybrid signing key (Ed25519 with ML-DSA-65)."""

    _free = _lib.nemb_signing_identity_free

    @classmethod
    def open(cls, data: BytesLike, passphrase: Optional[Text] = None) -> "SigningIdentity":
        """Opens an identity key file (with its passphrase) or a raw 32-byte identity seed. A
        refusal carries its ``reason``; a recipient key file is NotKeyFile with
        REASON_RECIPIENT_KEY_FILE."""
        data = _bytes(data, "data")
        handle = ctypes.c_void_p()
        with _Passphrase(passphrase) as secret:
            _call(_lib.nemb_signing_identity_open_detailed, data, len(data), secret,
                  ctypes.byref(handle), arguments=_opening_arguments(data))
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

    def sign_stream(self, infile: BinaryIO, context: Text = b"") -> bytes:
        """The signature of the message ``infile`` gives (a binary file object with ``readinto``
        or ``read``), from its current position to its end: the same 3373 bytes ``sign`` gives
        for that message, of any size, in constant memory.

        The message is read twice, and the second reading must give the same bytes (else
        InvalidArgument with REASON_INPUT_CHANGED: a file that changed while it was signed). A
        seekable input is sought back to where it stood; any other (a pipe) is copied into a
        private temporary file while it is read the first time, and read again from there. An
        exception raised by the file object stops the signing and is raised again here."""
        context = _context(context)
        callbacks = _Callbacks()
        with _Rereadable(infile) as source, _Out() as out:
            _call(_lib.nemb_sign_stream, self._get(), context, len(context),
                  callbacks.reader(source), callbacks.rewinder(source, source.tell()), None,
                  out.ref, callbacks=callbacks,
                  arguments=lambda: _size_problem(context, "context", MAX_CONTEXT_BYTES))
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


class _Rereadable:
    """An input that can be read again from where it stood: a seekable file object itself, or
    else one that copies what the first reading gives into a private temporary file (unlinked
    when it is made, removed when the block ends) and reads the copy after a rewind."""

    def __init__(self, infile: BinaryIO):
        self._infile = infile
        self._spool = None
        self._fill = None

    def __enter__(self):
        seekable = getattr(self._infile, "seekable", None)
        if seekable is not None and seekable():
            return self._infile
        self._spool = tempfile.TemporaryFile()
        self._fill = _filler(self._infile)
        return self

    def __exit__(self, *exc):
        if self._spool is not None:
            self._spool.close()
        return False

    def tell(self) -> int:
        return 0

    def readinto(self, window: memoryview) -> int:
        if self._fill is None:
            return self._spool.readinto(window)
        count = self._fill(window)
        self._spool.write(window[:count])
        return count

    def seek(self, position: int) -> None:
        self._spool.flush()
        self._spool.seek(position)
        self._fill = None


def verify_stream(public_key: BytesLike, infile: BinaryIO, signature: BytesLike,
                  context: Text = b"") -> None:
    """Returns if the signature verifies for the message ``infile`` gives (a binary file object
    with ``readinto`` or ``read``, read once from its current position to its end); raises
    AuthenticationFailed (or another error) if not. It decides as ``verify`` decides for the same
    message, for messages of any size, in constant memory. An exception raised by the file object
    stops the verification and is raised again here."""
    public_key = _bytes(public_key, "public_key")
    signature = _bytes(signature, "signature")
    context = _context(context)
    callbacks = _Callbacks()

    def problem() -> Optional[str]:
        for value, name, size in ((public_key, "public_key", HYBRID_PUBLIC_KEY_BYTES),
                                  (signature, "signature", HYBRID_SIGNATURE_BYTES)):
            if len(value) != size:
                return f"{name} has {len(value)} bytes, not {size}"
        return _size_problem(context, "context", MAX_CONTEXT_BYTES)

    _call(_lib.nemb_verify_stream, public_key, len(public_key), context, len(context),
          callbacks.reader(infile), None, signature, len(signature), callbacks=callbacks,
          arguments=problem)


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
