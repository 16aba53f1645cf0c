"""Epochs and identity cards: a new epoch appended to an identity's chain and bound to the
identity by a trusted device, the identity card that holds everything a sender needs, and the card
opened against the identity id the sender pinned, which gives the key to encrypt to.

An epoch's key pair is an ordinary recipient key pair from a fresh seed (``SecretKey.generate``),
whose secret is kept in its own key file (``SecretKey.protect``): never derived from the
identity's seed or any other key, so that deleting an old epoch's key file ends access to what was
sent to it."""

import ctypes
from typing import TYPE_CHECKING, Iterable, List, NamedTuple, Optional, Tuple

from ._identity import _lengths
from ._library import (EPOCH_BINDING_BYTES, HASH_BYTES, MAX_IDENTITY_CARD_BYTES,
                       MAX_IDENTITY_CARD_PROOF_BYTES, MAX_LOG_BYTES, RECIPIENT_PUBLIC_KEY_BYTES,
                       REASON_EPOCH_UNTRUSTED_SIGNER, RECOVERY_BINDING_BYTES,
                       AuthenticationFailed, BytesLike, _bytes, _call, _lib, _Out)

if TYPE_CHECKING:
    from ._signatures import SigningIdentity


def epoch_chain_append(chain: BytesLike, public_key: BytesLike) -> bytes:
    """The epoch chain with one more epoch, whose key is the 1216-byte recipient ``public_key``
    (from a fresh ``SecretKey.generate()``); an empty ``chain`` (b"") starts a new one with epoch
    0. The chain must verify, and the key must be one ``encrypt`` takes (else InvalidArgument with
    REASON_EPOCH_KEY_REFUSED). The new epoch is the identity's only once ``epoch_binding_create``
    has bound the new chain."""
    chain, public_key = _bytes(chain, "chain"), _bytes(public_key, "public_key")
    with _Out() as out:
        _call(_lib.nemb_epoch_chain_append, chain, len(chain), public_key, len(public_key),
              out.ref,
              arguments=_lengths((chain, "chain", MAX_LOG_BYTES, False),
                                 (public_key, "public_key", RECIPIENT_PUBLIC_KEY_BYTES, True)))
        return out.bytes()


def epoch_binding_create(log: BytesLike, recovery_binding: BytesLike, identity_id: BytesLike,
                         chain: BytesLike, device: "SigningIdentity") -> bytes:
    """The 3509-byte epoch binding of ``chain``, signed by ``device``: it ties the chain's last
    epoch and its number of epochs to the identity with the pinned 32-byte ``identity_id``, at the
    log's head. The log must open pinned to the id, the chain must verify and hold an epoch, and
    ``device`` must be trusted after the log's last entry (else AuthenticationFailed with
    REASON_EPOCH_UNTRUSTED_SIGNER). The binding stays valid as the log grows, for as long as the
    device stays trusted."""
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    identity_id, chain = _bytes(identity_id, "identity_id"), _bytes(chain, "chain")
    with _Out() as out:
        try:
            _call(_lib.nemb_epoch_binding_create, log, len(log), binding, len(binding),
                  identity_id, len(identity_id), chain, len(chain), device._get(), out.ref,
                  arguments=_lengths((log, "log", MAX_LOG_BYTES, False),
                                     (binding, "recovery_binding", RECOVERY_BINDING_BYTES, False),
                                     (identity_id, "identity_id", HASH_BYTES, True),
                                     (chain, "chain", MAX_LOG_BYTES, False)))
        except AuthenticationFailed as error:
            _epoch_binding_signer(error, "device is not a device the log trusts after its last "
                                         "entry")
            raise
        return out.bytes()


def identity_card_make(log: BytesLike, recovery_binding: BytesLike, chain: BytesLike,
                       epoch_binding: BytesLike, proof: Optional[BytesLike] = None) -> bytes:
    """The identity card of the four pieces: the one file a sender needs. The pieces must verify
    together, pinned to the identity id that the recovery binding names, with the reasons of
    ``epoch_verify_bound``. ``proof`` (a tlog-proof text of the card's state, or None) is carried
    as it is: nothing checks it yet."""
    log, binding = _bytes(log, "log"), _bytes(recovery_binding, "recovery_binding")
    chain, epoch_binding = _bytes(chain, "chain"), _bytes(epoch_binding, "epoch_binding")
    proof = b"" if proof is None else _bytes(proof, "proof")
    with _Out() as out:
        _call(_lib.nemb_identity_card_make, log, len(log), binding, len(binding), chain,
              len(chain), epoch_binding, len(epoch_binding), proof, len(proof), out.ref,
              arguments=_lengths((log, "log", MAX_LOG_BYTES, False),
                                 (binding, "recovery_binding", RECOVERY_BINDING_BYTES, False),
                                 (chain, "chain", MAX_LOG_BYTES, False),
                                 (epoch_binding, "epoch_binding", EPOCH_BINDING_BYTES, False),
                                 (proof, "proof", MAX_IDENTITY_CARD_PROOF_BYTES, False)))
        return out.bytes()


class OpenedCard(NamedTuple):
    """What ``identity_card_open`` finds in a card that opened against its pinned id."""
    public_key: bytes  # the newest epoch's 1216-byte recipient key: what to encrypt to
    epoch: int  # that epoch's number, from 0
    device_count: int  # the devices trusted after the card's log


class CardPieces(NamedTuple):
    """The pieces of a card, as ``identity_card_pieces`` gives them."""
    identity_id: bytes  # the id the card names: its own claim, to compare with the pinned one
    log: bytes
    recovery_binding: bytes
    chain: bytes
    epoch_binding: bytes
    proof: Optional[bytes]  # None for a card without one


def _epoch_binding_signer(error: AuthenticationFailed, detail: str) -> None:
    """Gives a refused signer of an epoch binding (REASON_EPOCH_UNTRUSTED_SIGNER) ``detail``, in
    the words of what the caller did."""
    if error.reason == REASON_EPOCH_UNTRUSTED_SIGNER:
        prefix = error.detail.split(": ", 1)[0] + ": " if error.detail.startswith("card ") else ""
        error.detail = prefix + detail
        error.args = (f"{error.detail} ({error.message})",)


_REMOVED_SIGNER = ("the epoch binding was signed by a device that the card's log no longer trusts "
                   "(a later entry removed it, or a recovery replaced it)")


def _card_lengths(card: bytes, identity_id: Optional[bytes] = None):
    checks = [(card, "card", MAX_IDENTITY_CARD_BYTES, False)]
    if identity_id is not None:
        checks.append((identity_id, "identity_id", HASH_BYTES, True))
    return _lengths(*checks)


def identity_card_open(card: BytesLike, identity_id: BytesLike,
                       about: Optional[str] = None) -> OpenedCard:
    """Opens a card against the 32-byte ``identity_id`` pinned when the identity was first met
    (through a channel you trust) and returns its newest epoch's key, the one to encrypt to. A card
    of another identity, or opened with another id, raises AuthenticationFailed with
    REASON_IDENTITY_MISMATCH; a changed piece, or an epoch binding signed by a device that a later
    entry removed, raise too, each with its reason. The card's proof is not checked, so a card
    that opens shows what the identity once published, not that it is still its newest: an old
    copy opens too. ``about`` names the card in the error ("card 2")."""
    card, identity_id = _bytes(card, "card"), _bytes(identity_id, "identity_id")
    epoch, devices = ctypes.c_uint64(), ctypes.c_uint64()
    with _Out() as key:
        try:
            _call(_lib.nemb_identity_card_open, card, len(card), identity_id, len(identity_id),
                  key.ref, ctypes.byref(epoch), ctypes.byref(devices),
                  arguments=_card_lengths(card, identity_id), about=about)
        except AuthenticationFailed as error:
            _epoch_binding_signer(error, _REMOVED_SIGNER)
            raise
        return OpenedCard(key.bytes(), epoch.value, devices.value)


def identity_card_pieces(card: BytesLike) -> CardPieces:
    """Checks that a card's pieces verify together, pinned to the identity id its recovery binding
    names, and returns them with that id, to show the card or to make a new one from it (with
    another log or proof, say). The id is the card's own claim: compare it with the one you pinned
    (or show it to be compared), and encrypt only after ``identity_card_open`` with the pinned
    id."""
    card = _bytes(card, "card")
    with _Out() as identity_id, _Out() as log, _Out() as binding, _Out() as chain, \
            _Out() as epoch_binding, _Out() as proof:
        try:
            _call(_lib.nemb_identity_card_pieces, card, len(card), identity_id.ref, log.ref,
                  binding.ref, chain.ref, epoch_binding.ref, proof.ref,
                  arguments=_card_lengths(card))
        except AuthenticationFailed as error:
            _epoch_binding_signer(error, _REMOVED_SIGNER)
            raise
        return CardPieces(identity_id.bytes(), log.bytes(), binding.bytes(), chain.bytes(),
                          epoch_binding.bytes(), proof.bytes() if proof.buffer.len else None)


# An identity to encrypt to: its card and the identity id pinned for it.
CardRecipient = Tuple[BytesLike, BytesLike]


def _card_keys(to: Optional[Iterable[CardRecipient]]) -> List[bytes]:
    """The newest epoch keys of the cards ``encrypt(..., to=...)`` names, each opened against its
    pinned id; a card that does not open raises, naming it ("card 1" for the first)."""
    keys = []
    for number, pair in enumerate(to or (), 1):
        try:
            card, identity_id = pair
        except (TypeError, ValueError):
            raise TypeError("to= takes (card, identity_id) pairs") from None
        keys.append(identity_card_open(card, identity_id, about=f"card {number}").public_key)
    return keys
