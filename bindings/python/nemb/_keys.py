"""Recipient keys (SecretKey), the text armor of keys, signatures and challenges, and
fingerprints."""

import ctypes
from typing import NamedTuple, Optional

from ._key_files import _check_sealing, _holds_identity, _opening_arguments
from ._library import (ARMOR_CHALLENGE, ARMOR_CHALLENGE_ANSWER, ARMOR_RECIPIENT_KEY,
                       ARMOR_SIGNATURE, ARMOR_SIGNATURE_KEY, HYBRID_PUBLIC_KEY_BYTES,
                       HYBRID_SIGNATURE_BYTES, MAX_CHALLENGE_BYTES, MIN_CHALLENGE_BYTES,
                       RECIPIENT_PUBLIC_KEY_BYTES, BytesLike, InvalidArgument, NembError, Text,
                       _call, _check, _Handle, _lib, _Out, _Passphrase, _bytes, _text,
                       error_message)

# ---- Recipient keys ----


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
        identity seed (no passphrase needed) as a recipient key. A refusal carries its
        ``reason``: REASON_WRONG_PASSPHRASE, REASON_PASSPHRASE_NEEDED, REASON_KEY_FILE_DAMAGED,
        ..."""
        data = _bytes(data, "data")
        handle = ctypes.c_void_p()
        with _Passphrase(passphrase) as secret:
            _call(_lib.nemb_secret_key_open_detailed, data, len(data), secret,
                  ctypes.byref(handle), arguments=_opening_arguments(data))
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
            _check_sealing(secret)
            _check(_lib.nemb_secret_key_protect(self._get(), secret, out.ref))
            return out.bytes()


# ---- Public key armor and fingerprints ----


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


# ---- Checked armor ----

# What each kind of checked armor holds, and its sizes, for saying which argument was refused.
_ARMOR_KINDS = {
    ARMOR_RECIPIENT_KEY: ("a recipient public key", RECIPIENT_PUBLIC_KEY_BYTES,
                          RECIPIENT_PUBLIC_KEY_BYTES),
    ARMOR_SIGNATURE_KEY: ("a signature public key", HYBRID_PUBLIC_KEY_BYTES,
                          HYBRID_PUBLIC_KEY_BYTES),
    ARMOR_SIGNATURE: ("a signature", HYBRID_SIGNATURE_BYTES, HYBRID_SIGNATURE_BYTES),
    ARMOR_CHALLENGE_ANSWER: ("an answer to a challenge", HYBRID_SIGNATURE_BYTES,
                             HYBRID_SIGNATURE_BYTES),
    ARMOR_CHALLENGE: ("a challenge", MIN_CHALLENGE_BYTES, MAX_CHALLENGE_BYTES),
}


def _kind(kind: int) -> int:
    """A kind argument as the library's uint32_t takes it: ctypes would wrap a larger value."""
    if not isinstance(kind, int) or isinstance(kind, bool):
        raise TypeError(f"kind must be one of the ARMOR_ constants, not {type(kind).__name__}")
    if not 0 <= kind < 2**32:
        raise ValueError(f"kind {kind} is not one of the ARMOR_ constants")
    return kind


def _kind_problem(kind: int) -> Optional[str]:
    return None if kind in _ARMOR_KINDS else f"kind {kind} is not one of the ARMOR_ constants"


def _size_for_kind(kind: int, size: int) -> Optional[str]:
    what, shortest, longest = _ARMOR_KINDS[kind]
    if shortest <= size <= longest:
        return None
    sizes = f"{shortest}" if shortest == longest else f"{shortest} to {longest}"
    return f"{what} has {sizes} bytes, not {size}"


def armor_as(kind: int, data: BytesLike) -> str:
    """The checked armor of data as kind (an ARMOR_ constant): a header line naming the kind with
    a checksum of the data, then its Base64 in lines of 64 characters. For a key the checksum is
    its fingerprint. Only the size of the data is checked, not its bytes."""
    kind, data = _kind(kind), _bytes(data, "data")
    with _Out() as out:
        _call(_lib.nemb_armor, kind, data, len(data), out.ref,
              arguments=lambda: _kind_problem(kind) or _size_for_kind(kind, len(data)))
        return out.bytes().decode("ascii")


class Dearmored(NamedTuple):
    """What ``dearmor_as`` reads: the data, and whether a checksum came with the text and matched
    it. When ``checked`` is False the text had no checksum, and the data may have changed on its
    way: say so, or compare a fingerprint."""
    data: bytes
    checked: bool


def dearmor_as(text: Text, kind: int) -> Dearmored:
    """Reads the checked armor of kind (an ARMOR_ constant) as people paste it: white space and
    e-mail quoting (">") around its lines are ignored, and lines may be joined or wrapped anew.
    The same Base64 without a checksum, or without a header, is read unchecked. Raises Malformed
    for a text that is damaged or holds another kind, with the ``reason``: a checksum that does
    not match is REASON_ARMOR_CHECKSUM_MISMATCH."""
    kind, encoded = _kind(kind), _text(text, "text")
    if encoded is None:
        raise TypeError("text must be str or bytes, not None")
    checked = ctypes.c_uint32()

    def problem() -> str:
        try:
            encoded.decode("utf-8")
        except UnicodeDecodeError:
            return "text is not valid UTF-8"
        return _kind_problem(kind)

    with _Out() as out:
        _call(_lib.nemb_dearmor, encoded, kind, out.ref, ctypes.byref(checked),
              arguments=problem)
        return Dearmored(out.bytes(), checked.value == 1)


def _dearmor_pasted(text: str, what: str) -> bytes:
    """The recipient key of armor text as people paste it (see ``dearmor_as``), its checksum
    checked when it has one. A text refused is an argument refused: InvalidArgument, with the
    armor's reason, explained after the name of the argument ("recipient 2: ...")."""
    try:
        return dearmor_as(text, ARMOR_RECIPIENT_KEY).data
    except NembError as error:
        raise InvalidArgument(1, error_message(1), f"{what}: {error.detail}",
                              reason=error.reason, position=error.position) from error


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
