"""Encrypted objects: whole-buffer and streamed encryption and decryption, and containers
described without a key."""

import ctypes
import os
from typing import TYPE_CHECKING, BinaryIO, Iterable, NamedTuple, Optional, Tuple, Union

from ._cards import CardRecipient, _card_keys
from ._keys import SecretKey, _dearmor_pasted, fingerprint
from ._library import (HASH_BYTES, HYBRID_PUBLIC_KEY_BYTES, LENGTH_UNKNOWN, MAX_CONTAINER_BYTES,
                       MAX_OBJECT_BYTES, REASON_NOT_SIGNED, REASON_SENDER_MISMATCH,
                       RECIPIENT_PUBLIC_KEY_BYTES, BytesLike,
                       AuthenticationFailed, _call, _Callbacks, _check, _ContainerInfo, _lib,
                       _Out, _RewindCallback, _bytes, _size_problem, _text)

if TYPE_CHECKING:
    from ._signatures import SigningIdentity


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


def _recipient_keys(recipients: Iterable[Recipient],
                    to: Optional[Iterable[CardRecipient]] = None) -> Tuple[bytes, int]:
    """The recipients' keys back to back, each given as its 1216 bytes or as armor text, then the
    newest epoch keys of the cards in ``to``, each opened against its pinned identity id."""
    keys = []
    for number, key in enumerate(recipients, 1):
        if isinstance(key, str):
            key = _dearmor_pasted(key, f"recipient {number}")
        key = _bytes(key, "recipient")
        if len(key) != RECIPIENT_PUBLIC_KEY_BYTES:
            raise ValueError(f"a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, "
                             f"not {len(key)} (recipient {number})")
        keys.append(key)
    keys += _card_keys(to)
    return b"".join(keys), len(keys)


def _sender_key(expected_sender: Optional[BytesLike]) -> Tuple[Optional[bytes], int]:
    if expected_sender is None:
        return None, 0
    key = _bytes(expected_sender, "expected_sender")
    return key, len(key)


def _sender_problem(expected_len: int) -> Optional[str]:
    """An expected sender of a length the decryptions refuse as an argument."""
    if expected_len not in (0, HASH_BYTES, HYBRID_PUBLIC_KEY_BYTES):
        return (f"expected_sender has {expected_len} bytes: a sender is given by its "
                f"{HYBRID_PUBLIC_KEY_BYTES}-byte key or its {HASH_BYTES}-byte device id")
    return None


def _metadata(file_name: _Out, label: _Out, sender: _Out):
    name = file_name.bytes().decode("utf-8") if file_name.buffer.len else None
    text = label.bytes().decode("ascii") if label.buffer.len else None
    signer = sender.bytes() if sender.buffer.len else None
    return name, text, signer


def encrypt(plaintext: BytesLike, recipients: Iterable[Recipient] = (),
            file_name: Optional[str] = None, label: Optional[str] = None,
            sender: Optional["SigningIdentity"] = None,
            to: Optional[Iterable[CardRecipient]] = None) -> bytes:
    """Encrypts plaintext (at most MAX_OBJECT_BYTES) to 1 to 64 recipients in one container; each
    recipient is its 1216-byte public key or that key's armor as a ``str`` (white space around it
    and its lines is ignored). With a sender (a SigningIdentity), the container is signed by it,
    so that each recipient learns and can check who sent it.

    ``to`` names identities by their cards: ``(card, identity_id)`` pairs, each card opened
    against the identity id pinned for it (``identity_card_open``) before anything is encrypted,
    and the container goes to its newest epoch's key as well. A card that does not open raises
    its error, whose detail begins with "card N" (N from 1).

    A refusal carries its ``reason``: a recipient key that is not a usable X-Wing key is
    InvalidArgument with REASON_RECIPIENT_KEY_REFUSED and its index (from 0) as ``position``, and
    fewer than 1 or more than MAX_RECIPIENTS recipients InvalidArgument with
    REASON_RECIPIENT_COUNT and the count as ``position``; a file name or label that breaks its
    rules is Malformed with REASON_FILE_NAME_REFUSED or REASON_LABEL_REFUSED."""
    plaintext = _bytes(plaintext, "plaintext")
    joined, count = _recipient_keys(recipients, to)
    name, text = _text(file_name, "file_name"), _text(label, "label")
    with _Out() as out:
        _call(_lib.nemb_encrypt_detailed, plaintext, len(plaintext), joined, count, name, text,
              None if sender is None else sender._get(), out.ref,
              arguments=lambda: _size_problem(plaintext, "plaintext", MAX_OBJECT_BYTES))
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


def inspect_container(container: Union[BytesLike, BinaryIO]) -> ContainerInfo:
    """Describes a container without a key: its format, whether it is signed, its recipients,
    sizes and chunks. Nothing is opened or authenticated, so a container described here may still
    fail to decrypt. Raises Malformed for data that is not a container.

    ``container`` is the container's bytes, or a seekable binary file object holding it from its
    current position to its end: only the prefix, the header and each chunk's head are read, in
    constant memory whatever the size, and the file is left where it stood. An exception raised
    by the file object is raised again here."""
    if not isinstance(container, (bytes, bytearray, memoryview)):
        return _inspect_file(container)
    container = _bytes(container, "container")
    info = _ContainerInfo()
    _check(_lib.nemb_inspect_container(container, len(container), ctypes.byref(info)),
           {6: "not a nemb container"})
    return _described(info)


def _inspect_file(infile: BinaryIO) -> ContainerInfo:
    if not callable(getattr(infile, "seekable", None)):
        raise TypeError("container must be bytes or a binary file object, not "
                        f"{type(infile).__name__}")
    if not infile.seekable():
        raise ValueError("a container in a file is read at the positions it needs: the file "
                         "must be seekable (or pass the container's bytes)")
    start = infile.tell()
    length = max(infile.seek(0, os.SEEK_END) - start, 0)
    callbacks = _Callbacks()
    info = _ContainerInfo()
    try:
        _call(_lib.nemb_inspect_container_at, callbacks.reader_at(infile, start), None, length,
              ctypes.byref(info), callbacks=callbacks)
    finally:
        infile.seek(start)
    return _described(info)


def _described(info: _ContainerInfo) -> ContainerInfo:
    return ContainerInfo(info.version_byte, info.is_signed == 1, info.recipient_count,
                         info.header_len, info.payload_len, info.chunk_count,
                         info.plaintext_len, info.payload_state)


def _with_refused_sender(error: AuthenticationFailed, sender: _Out) -> None:
    """Gives a decryption refused for its sender the container's verified signer, which the
    library hands out for those reasons only, and names it by its fingerprint."""
    if error.reason not in (REASON_SENDER_MISMATCH, REASON_NOT_SIGNED):
        return
    if sender.buffer.len:
        error.sender = sender.bytes()
        error.detail += "; it is signed by " + fingerprint(error.sender)
        error.args = (f"{error.detail} ({error.message})",)


def decrypt(container: BytesLike, key: SecretKey,
            expected_sender: Optional[BytesLike] = None) -> Decrypted:
    """Decrypts a container (at most MAX_CONTAINER_BYTES; larger ones need decrypt_stream) with a
    recipient key; the whole container is checked before anything is returned. The result's
    ``sender`` is the key that signed it, or None. A signature alone does not say who sent the
    container (any recipient can sign one): with ``expected_sender``, anything not signed by
    exactly that sender raises AuthenticationFailed, whose ``sender`` is then the key that did
    sign (None: unsigned). The sender is given by its 1984-byte key, such as a device key from a
    verified identity log, or by its 32-byte device id (as ``devices`` lists it; the signing
    fingerprint ``fingerprint(key)`` shows it in hex), so that a caller who knows only the id
    reads the container once.

    A refusal carries its ``reason`` and, for a damaged payload, the chunk as ``position``:
    REASON_CHUNK_CHANGED at the changed chunk's index, REASON_CUT_SHORT after the number of whole
    chunks before the cut, REASON_NO_RECIPIENT, REASON_SENDER_MISMATCH ..."""
    container = _bytes(container, "container")
    expected, expected_len = _sender_key(expected_sender)
    with _Out() as plaintext, _Out() as file_name, _Out() as label, _Out() as sender:
        try:
            _call(_lib.nemb_decrypt_detailed, container, len(container), key._get(), expected,
                  expected_len, plaintext.ref, file_name.ref, label.ref, sender.ref,
                  arguments=lambda: _size_problem(container, "container", MAX_CONTAINER_BYTES)
                  or _sender_problem(expected_len))
        except AuthenticationFailed as error:
            _with_refused_sender(error, sender)
            raise
        name, text, signer = _metadata(file_name, label, sender)
        return Decrypted(plaintext.bytes(), name, text, signer)


def encrypt_stream(infile: BinaryIO, outfile: BinaryIO, recipients: Iterable[Recipient] = (),
                   file_name: Optional[str] = None, label: Optional[str] = None,
                   sender: Optional["SigningIdentity"] = None,
                   length: Optional[int] = None,
                   to: Optional[Iterable[CardRecipient]] = None) -> None:
    """Encrypts what ``infile`` gives (binary file objects; ``readinto`` or ``read``) to the
    recipients and writes the container to ``outfile``, in constant memory, up to
    MAX_STREAM_PLAINTEXT_BYTES. The container is the one ``encrypt`` makes for the same input, and
    ``to`` names identities by their cards as it does there.

    ``length`` is the input's length when known (the input must then give exactly that many
    bytes, else InvalidArgument with REASON_LENGTH_MISMATCH); None reads to the end. With a
    ``sender`` the input is read twice, so it must be seekable: it is read from its current
    position, then sought back there (spool a pipe into a ``tempfile.TemporaryFile`` first), and
    must give the same bytes again (else InvalidArgument with REASON_INPUT_CHANGED). Other
    refusals carry their ``reason`` as for ``encrypt``. An exception raised by a file object
    stops the encryption and is raised again here. After any failure, what was written to
    ``outfile`` is not a valid container and must be discarded."""
    joined, count = _recipient_keys(recipients, to)
    if length is not None and not 0 <= length < LENGTH_UNKNOWN:
        raise ValueError("length must be a byte count, or None when it is not known")
    callbacks = _Callbacks()
    rewind = _RewindCallback()
    if sender is not None:
        if not infile.seekable():
            raise ValueError("a signed encryption reads the input twice: it must be seekable")
        rewind = callbacks.rewinder(infile, infile.tell())
    name, text = _text(file_name, "file_name"), _text(label, "label")
    _call(_lib.nemb_encrypt_stream_detailed, callbacks.reader(infile), rewind, None,
          LENGTH_UNKNOWN if length is None else length, joined, count, name, text,
          None if sender is None else sender._get(), callbacks.writer(outfile), None,
          callbacks=callbacks)


def decrypt_stream(infile: BinaryIO, outfile: BinaryIO, key: SecretKey,
                   expected_sender: Optional[BytesLike] = None) -> StreamDecrypted:
    """Decrypts the container ``infile`` gives and writes the plaintext to ``outfile`` chunk by
    chunk, each chunk once it has authenticated, in constant memory and of any size. Returns the
    file name, label and verified sender (None when unsigned); ``expected_sender`` works as for
    ``decrypt``.

    A cut, a changed later chunk or a bad signature only shows at the end: when this raises, the
    plaintext already written is incomplete or unauthenticated and MUST be discarded (write to a
    temporary file and keep it only when this returns). Where no partial output may ever exist,
    use ``decrypt``. A refusal carries its ``reason`` and ``position`` as for ``decrypt``. An
    exception raised by a file object stops the decryption and is raised again here."""
    expected, expected_len = _sender_key(expected_sender)
    callbacks = _Callbacks()
    with _Out() as file_name, _Out() as label, _Out() as sender:
        try:
            _call(_lib.nemb_decrypt_stream_detailed, callbacks.reader(infile), None, key._get(),
                  expected, expected_len, callbacks.writer(outfile), None, file_name.ref,
                  label.ref, sender.ref, callbacks=callbacks,
                  arguments=lambda: _sender_problem(expected_len))
        except AuthenticationFailed as error:
            _with_refused_sender(error, sender)
            raise
        return StreamDecrypted(*_metadata(file_name, label, sender))
