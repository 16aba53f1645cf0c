"""Tests of the Python binding: every family through the Pythonic API, errors as exceptions with
the library's message, handles that close, streams through file objects, senders, and containers
exchanged with the command-line tool."""
import base64
import ctypes
import hashlib
import io
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import types

import pytest

import nemb

PASSPHRASE = "correct horse battery staple"


@pytest.fixture(scope="module")
def recipient():
    """A recipient key and its key file, made once (each sealing costs an Argon2id run)."""
    key = nemb.SecretKey.generate()
    yield key, key.protect(PASSPHRASE)
    key.close()


@pytest.fixture(scope="module")
def identity_file():
    return nemb.generate_identity(PASSPHRASE)


def test_frame():
    assert nemb.version() == "0.9.1"
    assert nemb.error_message(0) == "success"
    assert nemb.error_message(5) == "no matching recipient for this key"
    assert nemb.error_message(-1) == "internal error"
    for _ in range(3):
        with pytest.raises(nemb.Panic) as caught:
            nemb.test_panic()
        assert caught.value.code == 98
        assert str(caught.value) == "internal error (panic)"
    assert len(nemb.SecretKey.generate().public_key()) == 1216  # still usable


def test_armor_round_trip_and_errors(recipient):
    key, _ = recipient
    public = key.public_key()
    text = nemb.armor(public)
    assert text.startswith("nemb-public-key:\n") and len(text) == 1667
    assert nemb.dearmor(text) == public
    assert nemb.dearmor(text.replace("\n", "\r\n")) == public
    with pytest.raises(nemb.Malformed, match="malformed or corrupt input"):
        nemb.dearmor(text[:-4] + "!!!\n")
    with pytest.raises(nemb.InvalidArgument):
        nemb.armor(public[:-1])
    with pytest.raises(ValueError):
        nemb.dearmor("nemb\0")
    with pytest.raises(TypeError):
        nemb.armor(text)


def test_key_files(recipient):
    key, key_file = recipient
    assert len(key_file) == 95 and nemb.is_key_file(key_file)
    assert not nemb.is_key_file(b"not a key file")
    with nemb.SecretKey.open(key_file, PASSPHRASE) as opened:
        assert opened.public_key() == key.public_key()
    # bytes and bytearray passphrases work alike, and the bytearray is left to its owner.
    secret = bytearray(PASSPHRASE.encode())
    with nemb.SecretKey.open(bytearray(key_file), secret) as opened:
        assert opened.public_key() == key.public_key()
    assert secret == PASSPHRASE.encode()
    with pytest.raises(nemb.BadPassphrase) as caught:
        nemb.SecretKey.open(key_file, "wrong horse battery staple")
    assert caught.value.message == "incorrect passphrase, or the key file was modified"
    with pytest.raises(nemb.BadPassphrase):
        nemb.SecretKey.open(key_file)  # a key file needs a passphrase
    with pytest.raises(nemb.InvalidArgument):
        key.protect("short")
    with pytest.raises(nemb.Malformed):
        nemb.SecretKey.open(b"x" * 31)


def test_canonically_equivalent_passphrases_open_the_same_file():
    composed, decomposed = "caf\u00e9 au lait", "cafe\u0301 au lait"
    with nemb.SecretKey.generate() as key:
        key_file = key.protect(composed)
        with nemb.SecretKey.open(key_file, decomposed) as opened:
            assert opened.public_key() == key.public_key()


def test_encrypt_to_two_recipients(recipient):
    key, _ = recipient
    other = nemb.SecretKey.generate()
    container = nemb.encrypt(b"attack at dawn", [key.public_key(), other.public_key()],
                             file_name="orders.txt", label="urgent")
    for k in (key, other):
        assert nemb.decrypt(container, k) == (b"attack at dawn", "orders.txt", "urgent")
    empty = nemb.encrypt(b"", [key.public_key()])
    assert nemb.decrypt(empty, key) == nemb.Decrypted(b"", None, None)
    other.close()


def test_decrypt_refusals(recipient):
    key, _ = recipient
    container = nemb.encrypt(os.urandom(70000), [key.public_key()])
    with nemb.SecretKey.generate() as stranger:
        with pytest.raises(nemb.NoRecipient, match="no matching recipient for this key"):
            nemb.decrypt(container, stranger)
    changed = bytearray(container)
    changed[-100] ^= 1
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.decrypt(changed, key)
    with pytest.raises(nemb.Malformed):
        nemb.decrypt(container[:-1], key)
    with pytest.raises(nemb.Malformed):
        nemb.decrypt(b"", key)


def test_encrypt_refusals(recipient):
    key, _ = recipient
    public = key.public_key()
    with pytest.raises(nemb.InvalidArgument):
        nemb.encrypt(b"x", [])
    with pytest.raises(nemb.InvalidArgument):
        nemb.encrypt(b"x", [public] * 65)
    assert len(nemb.encrypt(b"x", [public] * 64)) > 64 * 1168
    with pytest.raises(ValueError):
        nemb.encrypt(b"x", [public[:-1]])
    with pytest.raises(nemb.InvalidArgument):
        nemb.encrypt(b"x", [public[:-32] + bytes(32)])  # X25519 part of low order
    with pytest.raises(nemb.Malformed):
        nemb.encrypt(b"x", [public], file_name="CON")
    with pytest.raises(nemb.Malformed):
        nemb.encrypt(b"x", [public], label="tab\there")


def test_closed_handles_refuse_use(recipient):
    key = nemb.SecretKey.generate()
    key.close()
    key.close()  # a second close does nothing
    with pytest.raises(ValueError, match="closed"):
        key.public_key()
    with pytest.raises(ValueError, match="closed"):
        nemb.decrypt(b"", key)
    with nemb.SpentNonces() as spent:
        pass
    with pytest.raises(ValueError):
        spent.accept(b"", b"", b"", 0)


def test_signatures(identity_file):
    with nemb.SigningIdentity.open(identity_file, PASSPHRASE) as identity:
        public = identity.public_key()
        signature = identity.sign(b"release 1.2", context="release")
        assert len(public) == 1984 and len(signature) == 3373
        assert identity.sign(b"release 1.2", context=b"release") == signature
        with pytest.raises(nemb.InvalidArgument):
            identity.sign(b"x", context="NEMB/0.5 challenge")
    nemb.verify(public, b"release 1.2", signature, context="release")
    with pytest.raises(nemb.AuthenticationFailed, match="authentication failed"):
        nemb.verify(public, b"release 1.3", signature, context="release")
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.verify(public, b"release 1.2", signature, context="Release")
    with pytest.raises(nemb.InvalidArgument):
        nemb.verify(public, b"release 1.2", signature[:-1], context="release")
    with pytest.raises(nemb.NotKeyFile):
        nemb.verify(b"\xff" * 1984, b"release 1.2", signature, context="release")
    with pytest.raises(nemb.NotKeyFile):
        nemb.SigningIdentity.open(nemb.SecretKey.generate().protect(PASSPHRASE), PASSPHRASE)


def test_raw_seed_gives_the_same_keys_every_time():
    seed = os.urandom(32)
    with nemb.SigningIdentity.open(seed) as a, nemb.SigningIdentity.open(seed, "ignored") as b:
        assert a.public_key() == b.public_key()
    with nemb.SecretKey.open(seed) as a, nemb.SecretKey.open(seed) as b:
        assert a.public_key() == b.public_key()


def test_challenge_once_within_its_window():
    with nemb.SigningIdentity.open(os.urandom(32)) as identity:
        public = identity.public_key()
        challenge = nemb.challenge_new("login", 1000, 60)
        assert len(challenge) == 61
        answer = identity.answer(challenge)
    with nemb.SpentNonces() as spent:
        with pytest.raises(nemb.ChallengeExpired):
            spent.accept(challenge, answer, public, 1061)
        with pytest.raises(nemb.AuthenticationFailed):
            spent.accept(challenge, bytes(3373), public, 1000)
        spent.accept(challenge, answer, public, 1060)
        with pytest.raises(nemb.ChallengeReplayed, match="already answered"):
            spent.accept(challenge, answer, public, 1060)
        with pytest.raises(nemb.Malformed):
            spent.accept(challenge[:-1], answer, public, 1000)


def test_identity_log(identity_samples):
    s = identity_samples
    log = (s / "log").read_bytes()
    recovery = (s / "recovery_key").read_bytes()
    assert nemb.identity_verify(log, recovery) == 1
    assert nemb.identity_head(log, recovery) == (s / "head").read_bytes()
    identity_id = (s / "identity_id").read_bytes()
    binding = (s / "recovery_binding").read_bytes()
    assert nemb.identity_verify_pinned(log, binding, identity_id) == 1
    # The id a log names is read without verifying anything: a log that fails its replay names
    # it too.
    for named in (log, (s / "replay_swapped").read_bytes()):
        assert nemb.identity_id(named) == identity_id
    with pytest.raises(nemb.Malformed):
        nemb.identity_id(log[:1000])
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.identity_id(b"\x80")
    assert caught.value.reason == nemb.REASON_IDENTITY_EMPTY_LOG
    assert nemb.recovery_binding_key(binding) == recovery
    with pytest.raises(nemb.Malformed):
        nemb.recovery_binding_key(binding[:-1])
    assert nemb.identity_trusts_device(log, recovery, (s / "new_laptop_key").read_bytes())
    assert not nemb.identity_trusts_device(log, recovery, (s / "phone_key").read_bytes())
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.identity_verify(log, (s / "stranger_key").read_bytes())
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.identity_verify_pinned(log, binding, bytes(32))
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.identity_verify((s / "replay_swapped").read_bytes(), recovery)
    chain = (s / "chain").read_bytes()
    assert nemb.epoch_verify(chain) == 3
    assert nemb.epoch_public_key(chain, 2) == (s / "epoch_key_2").read_bytes()
    with pytest.raises(nemb.InvalidArgument):
        nemb.epoch_public_key(chain, 3)
    epoch_binding = (s / "epoch_binding").read_bytes()
    assert nemb.epoch_verify_bound(log, binding, identity_id, chain, epoch_binding) == 3
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.epoch_verify_bound(log, binding, identity_id, chain,
                                (s / "epoch_binding_by_removed").read_bytes())


# ---- Making identity logs ----


def _device_id(public_key: bytes) -> bytes:
    """A device's id, from its definition."""
    return hashlib.sha256(b"NEMB/0.6 device id" + public_key).digest()


@pytest.fixture(scope="module")
def devices_and_recovery():
    """Four signing identities from raw seeds (no key derivation): three devices and the
    recovery key."""
    opened = [nemb.SigningIdentity.open(os.urandom(32)) for _ in range(4)]
    yield opened
    for identity in opened:
        identity.close()


def _extends(longer: bytes, shorter: bytes) -> bool:
    """Whether a log is another with one entry appended: the same entries after the array head,
    one byte for logs of fewer than 24 entries."""
    return longer[0] == shorter[0] + 1 and longer[1:len(shorter)] == shorter[1:]


def test_an_identity_through_its_life(devices_and_recovery):
    laptop, phone, tablet, recovery = devices_and_recovery
    key = {name: identity.public_key() for name, identity in
           [("laptop", laptop), ("phone", phone), ("tablet", tablet), ("recovery", recovery)]}
    created = nemb.identity_create(laptop, "laptop")
    # While the log has its one entry, its head is the identity id.
    identity_id = nemb.identity_head(created, key["recovery"])
    binding = nemb.recovery_binding_create(created, laptop, key["recovery"])
    assert len(binding) == nemb.RECOVERY_BINDING_BYTES
    assert nemb.recovery_binding_key(binding) == key["recovery"]

    def listed(log, expected):
        """The listing of a log, checked against the devices expected (name, label, added) and
        against what the verifying functions say of the log."""
        listing = nemb.devices(log, binding, identity_id)
        assert listing.identity_id == identity_id
        assert listing.head == nemb.identity_head(log, key["recovery"])
        assert listing.devices == tuple(
            nemb.TrustedDevice(_device_id(key[name]), key[name], label, added)
            for name, label, added in expected)
        assert nemb.identity_verify_pinned(log, binding, identity_id) == len(expected)
        for name in ("laptop", "phone", "tablet"):
            assert nemb.identity_trusts_device(log, key["recovery"], key[name]) == \
                any(name == e[0] for e in expected), name
        return listing

    first = listed(created, [("laptop", "laptop", 0)])
    assert (first.head, first.entry_count) == (identity_id, 1)
    # The phone asks to join; the laptop shows what it asks, and adds it from the head it read.
    assert nemb.identity_id(created) == identity_id
    request = nemb.enrolment_request(phone, identity_id, "phone")
    assert nemb.enrolment_request_inspect(request) == nemb.EnrolmentRequestInfo(
        identity_id, _device_id(key["phone"]), key["phone"], "phone")
    added = nemb.add_device(created, binding, first.head, laptop, request)
    assert _extends(added, created)
    second = listed(added, [("laptop", "laptop", 0), ("phone", "phone", 1)])
    # The phone removes the laptop, the device that created the identity.
    removed = nemb.remove_device(added, binding, second.head, phone, second.devices[0].device_id)
    assert _extends(removed, added)
    third = listed(removed, [("phone", "phone", 1)])
    # The recovery key moves the identity onto the tablet.
    tablet_request = nemb.enrolment_request(tablet, identity_id, "tablet \u2713")
    assert nemb.enrolment_request_inspect(tablet_request).label == "tablet \u2713"
    recovered = nemb.recover(removed, binding, third.head, recovery, tablet_request)
    assert _extends(recovered, removed)
    fourth = listed(recovered, [("tablet", "tablet \u2713", 3)])
    assert fourth.entry_count == 4

    ids = {name: _device_id(k) for name, k in key.items()}
    expected = [
        nemb.HistoryEntry(0, nemb.IDENTITY_EVENT_CREATE, ids["laptop"], "laptop", ids["laptop"]),
        nemb.HistoryEntry(1, nemb.IDENTITY_EVENT_ADD_DEVICE, ids["phone"], "phone", ids["laptop"]),
        nemb.HistoryEntry(2, nemb.IDENTITY_EVENT_REMOVE_DEVICE, ids["laptop"], "", ids["phone"]),
        nemb.HistoryEntry(3, nemb.IDENTITY_EVENT_RECOVER, ids["tablet"], "tablet \u2713",
                          ids["recovery"]),
    ]
    for log, listing in [(created, first), (added, second), (removed, third),
                         (recovered, fourth)]:
        assert nemb.history(log, binding, identity_id) == expected[:listing.entry_count]


def test_identity_changes_are_refused_with_their_reason(devices_and_recovery):
    a, b, c, recovery = devices_and_recovery
    recovery_key = recovery.public_key()
    created = nemb.identity_create(a, "a")
    identity_id = nemb.identity_head(created, recovery_key)
    binding = nemb.recovery_binding_create(created, a, recovery_key)
    with_b = nemb.add_device(created, binding, identity_id, a,
                             nemb.enrolment_request(b, identity_id, "b"))
    head = nemb.identity_head(with_b, recovery_key)
    request_c = nemb.enrolment_request(c, identity_id, "c")
    other_id = bytes(32)
    changed_request = request_c[:-1] + bytes([request_c[-1] ^ 1])
    # (what the caller did, the call, the exception, the reason, its position)
    cases = [
        ("a head read before the last change",
         lambda: nemb.add_device(with_b, binding, identity_id, a, request_c),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_STALE_HEAD, 0),
        ("a removal from a head read before",
         lambda: nemb.remove_device(with_b, binding, identity_id, a, _device_id(b.public_key())),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_STALE_HEAD, 0),
        ("a request for another identity",
         lambda: nemb.add_device(with_b, binding, head, a,
                                 nemb.enrolment_request(c, other_id, "c")),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY, 0),
        ("a changed request", lambda: nemb.add_device(with_b, binding, head, a, changed_request),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_BAD_REQUEST_SIGNATURE, 0),
        ("a request cut short", lambda: nemb.add_device(with_b, binding, head, a, request_c[:-1]),
         nemb.Malformed, nemb.REASON_IDENTITY_MALFORMED_REQUEST, 0),
        ("a changed request, shown", lambda: nemb.enrolment_request_inspect(changed_request),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_BAD_REQUEST_SIGNATURE, 0),
        ("a request cut short, shown", lambda: nemb.enrolment_request_inspect(request_c[:-1]),
         nemb.Malformed, nemb.REASON_IDENTITY_MALFORMED_REQUEST, 0),
        ("a device trusted already",
         lambda: nemb.add_device(with_b, binding, head, a,
                                 nemb.enrolment_request(b, identity_id, "b again")),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, 2),
        ("a signer that is not trusted",
         lambda: nemb.add_device(with_b, binding, head, c, request_c),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 2),
        ("a recovery signed by a device",
         lambda: nemb.recover(with_b, binding, head, a, request_c),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 2),
        ("a device that is not trusted",
         lambda: nemb.remove_device(with_b, binding, head, a, _device_id(c.public_key())),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_DEVICE, 2),
        ("the last device",
         lambda: nemb.remove_device(created, binding, identity_id, a, _device_id(a.public_key())),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LAST_DEVICE, 1),
        ("a binding by another device than the first",
         lambda: nemb.recovery_binding_create(created, b, recovery_key),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_NOT_CREATOR, 0),
        ("a label too long", lambda: nemb.identity_create(a, "x" * 257), nemb.Malformed,
         nemb.REASON_IDENTITY_LABEL_TOO_LONG, 0),
        ("a listing pinned to another id", lambda: nemb.devices(with_b, binding, other_id),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0),
        ("a history pinned to another id", lambda: nemb.history(with_b, binding, other_id),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0),
    ]
    for name, call, error, reason, position in cases:
        with pytest.raises(error) as caught:
            call()
        assert type(caught.value) is error, name
        assert (caught.value.reason, caught.value.position) == (reason, position), name
        assert caught.value.detail.startswith(nemb.reason_message(reason)), name
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.remove_device(created, binding, identity_id, a, _device_id(a.public_key()))
    assert caught.value.detail == (nemb.reason_message(nemb.REASON_IDENTITY_LAST_DEVICE) +
                                   "; for entry 1")
    # Arguments the library refuses, named.
    cases = [
        ("a short head", lambda: nemb.add_device(with_b, binding, head[:-1], a, request_c),
         "expected_head has 31 bytes, not 32"),
        ("a long device id", lambda: nemb.remove_device(with_b, binding, head, a, bytes(33)),
         "device_id has 33 bytes, not 32"),
        ("a short identity id", lambda: nemb.enrolment_request(c, identity_id[:-1]),
         "identity_id has 31 bytes, not 32"),
        ("a label not UTF-8", lambda: nemb.identity_create(a, b"\xff"),
         "label is not valid UTF-8"),
        ("a long binding", lambda: nemb.devices(with_b, binding + b"x", identity_id),
         "recovery_binding has 5390 bytes, more than the 5389"),
        ("a request over its limit",
         lambda: nemb.enrolment_request_inspect(bytes(nemb.MAX_ENROLMENT_REQUEST_BYTES + 1)),
         f"request has {nemb.MAX_ENROLMENT_REQUEST_BYTES + 1} bytes, more than the "
         f"{nemb.MAX_ENROLMENT_REQUEST_BYTES}"),
    ]
    for name, call, detail in cases:
        with pytest.raises(nemb.InvalidArgument) as caught:
            call()
        assert caught.value.reason == nemb.REASON_ARGUMENT, name
        assert caught.value.detail.startswith(detail), name
    with pytest.raises(TypeError):
        nemb.identity_create(a, None)


def test_the_listing_records_have_the_layout_of_the_header(header):
    # The binding reads the library's records through ctypes structures: each must have the size
    # nemb.h gives, and its label the offset the header's layout comment states.
    records = nemb._identity  # pylint: disable=protected-access
    text = header.read_text()
    for record, size, name in [
            (records._Summary, nemb.IDENTITY_SUMMARY_BYTES, "NembIdentitySummary"),
            (records._Device, nemb.DEVICE_BYTES, "NembDevice"),
            (records._HistoryEntry, nemb.HISTORY_ENTRY_BYTES, "NembHistoryEntry"),
            (records._EnrolmentRequestInfo, nemb.ENROLMENT_REQUEST_INFO_BYTES,
             "NembEnrolmentRequestInfo")]:
        assert ctypes.sizeof(record) == size, name
        assert f"}} {name};" in text, name
    assert records._Device.label.offset == 2028
    assert records._HistoryEntry.label.offset == 80
    assert records._EnrolmentRequestInfo.label.offset == 2052


# ---- Epochs and identity cards ----


def _cbor_head(major: int, value: int) -> bytes:
    """A CBOR head in its shortest form."""
    if value < 24:
        return bytes([major << 5 | value])
    for info, size in ((24, 1), (25, 2), (26, 4), (27, 8)):
        if value < 1 << (8 * size):
            return bytes([major << 5 | info]) + value.to_bytes(size, "big")
    raise ValueError(value)


def _card_of(log: bytes, binding: bytes, chain: bytes, epoch_binding: bytes) -> bytes:
    """A card from its definition: a map of the version 1 and the four pieces as byte strings,
    keys 0 to 4 ascending, which lets a test hold pieces together that no producer would."""
    card = _cbor_head(5, 5) + _cbor_head(0, 0) + _cbor_head(0, 1)
    for key, piece in enumerate((log, binding, chain, epoch_binding), 1):
        card += _cbor_head(0, key) + _cbor_head(2, len(piece)) + piece
    return card


def _epoch_hash(previous: bytes, index: int, key: bytes) -> bytes:
    """The hash of an epoch, from its definition."""
    return hashlib.sha256(b"NEMB/0.6 epoch chain" + previous + index.to_bytes(8, "big") +
                          len(key).to_bytes(8, "big") + key).digest()


@pytest.fixture
def identity_with_a_card(devices_and_recovery):
    """A new identity on the first device: its log, binding and id, and a card with epoch 0."""
    laptop, _, _, recovery = devices_and_recovery
    log = nemb.identity_create(laptop, "laptop")
    identity_id = nemb.identity_head(log, recovery.public_key())
    binding = nemb.recovery_binding_create(log, laptop, recovery.public_key())
    key = nemb.SecretKey.generate()
    chain = nemb.epoch_chain_append(b"", key.public_key())
    epoch_binding = nemb.epoch_binding_create(log, binding, identity_id, chain, laptop)
    card = nemb.identity_card_make(log, binding, chain, epoch_binding)
    yield log, binding, identity_id, key, chain, card
    key.close()


def test_a_person_is_encrypted_to_through_a_card_and_its_epochs(devices_and_recovery,
                                                                identity_with_a_card):
    laptop = devices_and_recovery[0]
    log, binding, identity_id, key_0, chain, card = identity_with_a_card
    public_0 = key_0.public_key()
    assert chain == (_cbor_head(4, 1) + b"\x83\x00" + _cbor_head(2, 1216) + public_0 +
                     _cbor_head(2, 32) + _epoch_hash(bytes(32), 0, public_0))
    assert nemb.identity_card_open(card, identity_id) == nemb.OpenedCard(public_0, 0, 1)
    pieces = nemb.identity_card_pieces(card)
    assert pieces[:5] == (identity_id, log, binding, chain, pieces.epoch_binding)
    assert pieces.proof is None and len(pieces.epoch_binding) == nemb.EPOCH_BINDING_BYTES
    assert card == _card_of(log, binding, chain, pieces.epoch_binding)
    to_0 = nemb.encrypt(b"to epoch 0", to=[(card, identity_id)])
    assert nemb.decrypt(to_0, key_0).plaintext == b"to epoch 0"

    # The next epoch: a fresh key pair, appended and bound. New containers go to it alone.
    with nemb.SecretKey.generate() as key_1:
        chain_1 = nemb.epoch_chain_append(chain, key_1.public_key())
        assert nemb.epoch_verify(chain_1) == 2
        card_1 = nemb.identity_card_make(
            log, binding, chain_1, nemb.epoch_binding_create(log, binding, identity_id, chain_1,
                                                             laptop))
        assert nemb.identity_card_open(card_1, identity_id) == \
            nemb.OpenedCard(key_1.public_key(), 1, 1)
        other = nemb.SecretKey.generate()
        to_1 = nemb.encrypt(b"to epoch 1", [other.public_key()], to=[(card_1, identity_id)])
        assert nemb.decrypt(to_1, key_1).plaintext == b"to epoch 1"
        assert nemb.decrypt(to_1, other).plaintext == b"to epoch 1"
        with pytest.raises(nemb.NoRecipient):
            nemb.decrypt(to_1, key_0)
        streamed = io.BytesIO()
        nemb.encrypt_stream(io.BytesIO(b"streamed"), streamed, to=[(card_1, identity_id)])
        assert nemb.decrypt(streamed.getvalue(), key_1).plaintext == b"streamed"
    # The old container still opens with epoch 0's key, and the old card still opens: a card
    # shows what the identity published, not that it is still its newest.
    assert nemb.decrypt(to_0, key_0).plaintext == b"to epoch 0"
    assert nemb.identity_card_open(card, identity_id).epoch == 0
    # A proof is carried as it is given.
    proven = nemb.identity_card_make(log, binding, chain, pieces.epoch_binding, proof=b"proof")
    assert nemb.identity_card_pieces(proven).proof == b"proof"
    assert nemb.identity_card_open(proven, identity_id).epoch == 0


def test_cards_and_epochs_are_refused_with_their_reason(devices_and_recovery,
                                                        identity_with_a_card):
    laptop, phone, tablet, recovery = devices_and_recovery
    log, binding, identity_id, key_0, chain, card = identity_with_a_card
    epoch_binding = nemb.identity_card_pieces(card).epoch_binding
    # The phone joins and removes the laptop, which bound epoch 0: the genuine pieces no longer
    # verify together, and no producer puts them in one card.
    added = nemb.add_device(log, binding, identity_id, laptop,
                            nemb.enrolment_request(phone, identity_id, "phone"))
    removed = nemb.remove_device(added, binding, nemb.devices(added, binding, identity_id).head,
                                 phone, _device_id(laptop.public_key()))
    by_removed = _card_of(removed, binding, chain, epoch_binding)
    at = card.index(chain) + 100
    changed_chain = card[:at] + bytes([card[at] ^ 1]) + card[at + 1:]
    other_log = nemb.identity_create(tablet, "tablet")
    other_id = nemb.identity_head(other_log, recovery.public_key())
    other_binding = nemb.recovery_binding_create(other_log, tablet, recovery.public_key())
    unusable = key_0.public_key()[:-32] + bytes(32)
    # (what the caller did, the call, the exception, the reason, its position)
    cases = [
        ("a card opened with another identity's id",
         lambda: nemb.identity_card_open(card, other_id),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0),
        ("a byte of the chain changed", lambda: nemb.identity_card_open(changed_chain, identity_id),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_NOT_BOUND, 0),
        ("a card with a byte after it", lambda: nemb.identity_card_open(card + b"\0", identity_id),
         nemb.Malformed, nemb.REASON_IDENTITY_CARD_MALFORMED, 0),
        ("an epoch binding by a removed device",
         lambda: nemb.identity_card_open(by_removed, identity_id),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_UNTRUSTED_SIGNER, 0),
        ("the same pieces made into a card",
         lambda: nemb.identity_card_make(removed, binding, chain, epoch_binding),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_UNTRUSTED_SIGNER, 0),
        ("pieces of two identities",
         lambda: nemb.identity_card_make(other_log, other_binding, chain, epoch_binding),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0),
        ("an epoch bound by a device the log does not trust",
         lambda: nemb.epoch_binding_create(log, binding, identity_id, chain, tablet),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_UNTRUSTED_SIGNER, 0),
        ("a chain without an epoch",
         lambda: nemb.epoch_binding_create(log, binding, identity_id, b"\x80", laptop),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_CHAIN_EMPTY, 0),
        ("a key nemb_encrypt refuses", lambda: nemb.epoch_chain_append(chain, unusable),
         nemb.InvalidArgument, nemb.REASON_EPOCH_KEY_REFUSED, 1),
        ("a card refused among the recipients",
         lambda: nemb.encrypt(b"x", [key_0.public_key()], to=[(card, identity_id),
                                                             (card, other_id)]),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0),
    ]
    for name, call, error, reason, position in cases:
        with pytest.raises(error) as caught:
            call()
        assert type(caught.value) is error, name
        assert (caught.value.reason, caught.value.position) == (reason, position), name
    # The epoch binding's signer is named as such, not as a log entry's; a card among those given
    # to encrypt is named by its place.
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.identity_card_open(by_removed, identity_id)
    assert caught.value.detail.startswith("the epoch binding was signed by a device that the "
                                          "card's log no longer trusts")
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.encrypt(b"x", to=[(card, identity_id), (by_removed, identity_id)])
    assert caught.value.detail.startswith("card 2: the epoch binding was signed by a device")
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.epoch_binding_create(log, binding, identity_id, chain, tablet)
    assert caught.value.detail == "device is not a device the log trusts after its last entry"
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.epoch_chain_append(chain, unusable)
    assert caught.value.detail.endswith("; for epoch 1")
    # Arguments the library refuses, named.
    cases = [
        ("a short id", lambda: nemb.identity_card_open(card, identity_id[:-1]),
         "identity_id has 31 bytes, not 32"),
        ("a short key", lambda: nemb.epoch_chain_append(chain, key_0.public_key()[:-1]),
         "public_key has 1215 bytes, not 1216"),
        ("a long epoch binding",
         lambda: nemb.identity_card_make(log, binding, chain, epoch_binding + b"x"),
         "epoch_binding has 3510 bytes, more than the 3509"),
    ]
    for name, call, detail in cases:
        with pytest.raises(nemb.InvalidArgument) as caught:
            call()
        assert caught.value.reason == nemb.REASON_ARGUMENT, name
        assert caught.value.detail.startswith(detail), name
    with pytest.raises(TypeError):
        nemb.encrypt(b"x", to=[card])


def test_cards_cross_between_python_and_the_tool(cli, tmp_path):
    # The tool makes an identity with a card and its first epoch's key file; Python opens the card
    # against the id the tool printed and encrypts to it; the tool decrypts with the key file.
    def run(*args, **kw):
        return subprocess.run([cli, *args], check=True, capture_output=True, cwd=tmp_path, **kw)
    (tmp_path / "pass").write_text(PASSPHRASE + "\n")
    for name in ("laptop", "recovery"):
        run("identity", "new", "-o", f"{name}.key", "--passphrase-file", "pass")
    run("identity", "public", "--binary", "-o", "recovery.sigkey", "--passphrase-file", "pass",
        "recovery.key")
    made = run("identity", "init", "-i", "laptop.key", "--label", "laptop", "--recovery-key",
               "recovery.sigkey", "-o", "alice.log", "--binding-out", "alice.binding",
               "--card-out", "alice.card", "--epoch-key-out", "epoch-0.key",
               "--passphrase-file", "pass", "--epoch-passphrase-file", "pass")
    identity_id = bytes.fromhex(made.stdout.decode().split("\n")[0].split(": ")[1])
    card = (tmp_path / "alice.card").read_bytes()
    assert nemb.identity_card_open(card, identity_id).epoch == 0
    (tmp_path / "note.nemb").write_bytes(nemb.encrypt(b"from python", to=[(card, identity_id)]))
    opened = run("decrypt", "-i", "epoch-0.key", "--passphrase-file", "pass", "note.nemb")
    assert opened.stdout == b"from python"


def test_checkpoint_and_proofs(log_samples):
    s = log_samples
    name = (s / "log_name").read_text()
    key = (s / "log_key").read_bytes()
    size, root = nemb.checkpoint_verify((s / "checkpoint").read_bytes(), name, key)
    old_size, old_root = nemb.checkpoint_verify((s / "checkpoint_old").read_text(), name, key)
    assert (size, old_size) == (7, 4)
    assert old_root.hex() == (s / "old_root").read_text()
    leaf = bytes.fromhex((s / "leaf_hash_3").read_text())
    proof = (s / "inclusion_3").read_bytes()
    nemb.verify_inclusion(leaf, 3, size, proof, root)
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.verify_inclusion(leaf, 2, size, proof, root)
    consistency = (s / "consistency_4_7").read_bytes()
    nemb.verify_consistency(old_size, size, consistency, old_root, root)
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.verify_consistency(old_size, size, consistency, root, root)
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.checkpoint_verify((s / "checkpoint").read_bytes(), "other.example/log", key)
    with pytest.raises(nemb.NotKeyFile):
        nemb.checkpoint_verify((s / "checkpoint").read_bytes(), name, key[:-1])


def test_containers_cross_between_python_and_the_tool(cli, tmp_path):
    # A container the tool makes for a key from Python, decrypted here...
    seed = os.urandom(32)
    (tmp_path / "seed").write_bytes(seed)
    with nemb.SecretKey.open(seed) as key:
        (tmp_path / "key.pub").write_text(nemb.armor(key.public_key()))
        (tmp_path / "message").write_bytes(b"from the tool")
        subprocess.run([cli, "encrypt", "-r", str(tmp_path / "key.pub"), "--label", "cli",
                        "-o", str(tmp_path / "message.nemb"), str(tmp_path / "message")],
                       check=True)
        container = (tmp_path / "message.nemb").read_bytes()
        assert nemb.decrypt(container, key) == (b"from the tool", None, "cli")
        # ... and one made here, decrypted by the tool with the same identity seed.
        (tmp_path / "back.nemb").write_bytes(
            nemb.encrypt(b"from python", [key.public_key()], file_name="back.txt"))
    result = subprocess.run([cli, "decrypt", "-i", str(tmp_path / "seed"),
                             str(tmp_path / "back.nemb")], check=True, capture_output=True)
    assert result.stdout == b"from python"
    assert b"name: back.txt" in result.stderr
    # A signature made by the tool verifies here.
    subprocess.run([cli, "identity", "public", "--binary", "-o", str(tmp_path / "sigkey"),
                    str(tmp_path / "seed")], check=True)
    subprocess.run([cli, "sign", "--binary", "-i", str(tmp_path / "seed"), "--context", "py",
                    "-o", str(tmp_path / "sig"), str(tmp_path / "message")], check=True)
    nemb.verify((tmp_path / "sigkey").read_bytes(), b"from the tool",
                (tmp_path / "sig").read_bytes(), context="py")


# ---- Sizes, senders, fingerprints and streams ----


def test_constants_match_the_header(header):
    # Every numeric NEMB_ constant of the header is mirrored: the result codes by the exception
    # classes, everything else (sizes, limits, kinds, payload states) by a module constant of the
    # same name without the prefix. A constant added to the header without its mirror fails here.
    defines = {}
    for line in header.read_text().splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "#define" and parts[1].startswith("NEMB_"):
            value = parts[2]
            if value == "UINT64_MAX":
                defines[parts[1]] = 2**64 - 1
            elif value.startswith("UINT64_C(") and value.endswith(")"):
                defines[parts[1]] = int(value[len("UINT64_C("):-1])
            elif value.isdigit():
                defines[parts[1]] = int(value)
    codes = {name: value for name, value in defines.items()
             if name.startswith("NEMB_ERR_") or name == "NEMB_OK"}
    assert len(codes) == 12
    errors = nemb._library._ERRORS  # pylint: disable=protected-access
    assert sorted(errors) == sorted(value for value in codes.values() if value != 0)
    for name, value in codes.items():
        if value != 0:
            assert errors[value](value, "").code == value, name
            assert errors[value].__doc__.startswith(f"{name} ({value})"), name
            assert errors[value].__name__ != "InternalError" or value == 99, name
    constants = {name: value for name, value in defines.items() if name not in codes}
    assert len(constants) >= 29
    for name, value in constants.items():
        assert getattr(nemb, name[len("NEMB_"):]) == value, name
        assert name[len("NEMB_"):] in nemb.__all__, name


def test_every_reason_that_names_a_position_is_explained_with_it(header):
    # The header documents, for each reason whose position means something, what it is ("the
    # position is its seq", "`position` is that size"); the armor kinds' reasons give the kind
    # their text already names. Those and only those are explained with their position, so a
    # reason that starts to name one, or stops, fails here until the binding follows.
    named = set()
    for match in re.finditer(r"/\*\*((?:(?!\*/).)*?)\*/\s*#define NEMB_(REASON_\w+) \d+",
                             header.read_text(), re.S):
        description = " ".join(match.group(1).replace("*", " ").split())
        if re.search(r"position`? is (?!NEMB_)", description):
            named.add(getattr(nemb, match.group(2)))
    assert len(named) >= 30
    explained = set(nemb._library._POSITIONS)  # pylint: disable=protected-access
    assert {nemb.reason_message(r) for r in explained - named} == set()
    assert {nemb.reason_message(r) for r in named - explained} == set()


# What `import nemb` offers: `__all__` (what `from nemb import *` gives) and, beside it, the panic
# test and the type aliases of the signatures. The package's modules add nothing else.
# The public names besides the constants, which test_constants_match_the_header checks.
PUBLIC_NAMES = {
    "NembError", "InvalidArgument", "BadPassphrase", "NotKeyFile", "AuthenticationFailed",
    "NoRecipient", "Malformed", "TooLarge", "ChallengeExpired", "ChallengeReplayed", "Panic",
    "InternalError", "version", "error_message", "SecretKey", "SigningIdentity", "SpentNonces",
    "armor", "dearmor", "fingerprint", "generate_identity", "is_key_file", "change_passphrase",
    "inspect_key_file", "KeyFileInfo", "inspect_container", "ContainerInfo", "challenge_inspect",
    "ChallengeInfo", "encrypt", "decrypt", "Decrypted", "encrypt_stream", "decrypt_stream",
    "StreamDecrypted", "reason_message", "verify", "challenge_new", "identity_verify",
    "identity_head", "identity_verify_pinned", "recovery_binding_key", "identity_trusts_device",
    "epoch_verify", "epoch_public_key", "epoch_verify_bound", "verify_inclusion",
    "verify_consistency", "checkpoint_verify", "armor_as", "dearmor_as", "Dearmored",
    "verify_stream", "identity_create", "recovery_binding_create", "enrolment_request",
    "add_device", "remove_device", "recover", "devices", "history", "TrustedDevice",
    "IdentityDevices", "HistoryEntry",
    "FolderTileStore", "IdentityHead", "ProvenEntry", "Tile", "VerifierKey", "checkpoint_sign",
    "checkpoint_verifier_key", "checkpoint_verifier_key_parse", "identity_id", "tlog_append",
    "tlog_check", "tlog_identity_head_decode", "tlog_identity_head_encode", "tlog_leaf_hash",
    "tlog_proof_make", "tlog_proof_verify", "tlog_prove_consistency", "tlog_prove_inclusion",
    "tlog_root", "tlog_tile_path", "epoch_chain_append", "epoch_binding_create",
    "identity_card_make", "identity_card_open", "identity_card_pieces", "OpenedCard", "CardPieces",
    "checkpoint_parse", "UnverifiedCheckpoint", "enrolment_request_inspect", "EnrolmentRequestInfo",
}
BESIDE_ALL = {"test_panic", "BytesLike", "Text", "Recipient", "CardRecipient", "Meanings"}


def test_the_package_offers_its_public_names():
    assert len(nemb.__all__) == len(set(nemb.__all__))
    constants = {name for name in nemb.__all__ if name.isupper()}
    assert set(nemb.__all__) == PUBLIC_NAMES | constants
    offered = {name for name in dir(nemb) if not name.startswith("_")}
    assert offered == PUBLIC_NAMES | constants | BESIDE_ALL
    # Every name is the package's own, whichever module defines it.
    for name in PUBLIC_NAMES - {name for name in PUBLIC_NAMES if name.isupper()}:
        assert getattr(nemb, name).__module__.startswith("nemb"), name


def test_version_and_a_missing_library():
    project = pathlib.Path(__file__).resolve().parents[1] / "pyproject.toml"
    assert f'version = "{nemb.__version__}"' in project.read_text()
    assert nemb.__version__ == nemb.version()
    # Loading fails with one ImportError that says where the library was looked for.
    environment = dict(os.environ, NEMB_LIBRARY="/nonexistent/libnemb.so")
    environment.pop("LD_PRELOAD", None)
    result = subprocess.run(
        [sys.executable, "-c", "import nemb"], env=environment, capture_output=True, text=True,
        cwd=pathlib.Path(__file__).resolve().parents[1])
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: cannot load the nemb library /nonexistent/libnemb.so "
                           "found through NEMB_LIBRARY=/nonexistent/libnemb.so"), result.stderr


def _grouped(digest: bytes) -> str:
    text = digest.hex()
    return " ".join(text[i:i + 4] for i in range(0, 64, 4))


def test_fingerprints_follow_their_definitions(recipient):
    key, _ = recipient
    public = key.public_key()
    assert nemb.fingerprint(public) == _grouped(
        hashlib.sha256(b"NEMB/1.0 recipient fingerprint" + public).digest())
    with nemb.SigningIdentity.open(os.urandom(32)) as identity:
        signer = identity.public_key()
    text = nemb.fingerprint(signer)
    assert text == _grouped(hashlib.sha256(b"NEMB/0.6 device id" + signer).digest())
    assert len(text) == nemb.FINGERPRINT_TEXT_BYTES
    with pytest.raises(nemb.NotKeyFile):
        nemb.fingerprint(b"\xff" * nemb.HYBRID_PUBLIC_KEY_BYTES)
    with pytest.raises(nemb.InvalidArgument):
        nemb.fingerprint(public[:-1])


@pytest.fixture(scope="module")
def senders():
    """Two signing identities from raw seeds (no key derivation) and their public keys."""
    alice = nemb.SigningIdentity.open(os.urandom(32))
    mallory = nemb.SigningIdentity.open(os.urandom(32))
    yield alice, alice.public_key(), mallory, mallory.public_key()
    alice.close()
    mallory.close()


def test_signed_containers_name_and_pin_their_sender(recipient, senders):
    key, _ = recipient
    alice, alice_key, _, mallory_key = senders
    signed = nemb.encrypt(b"from alice", [key.public_key()], label="signed", sender=alice)
    unsigned = nemb.encrypt(b"from nobody", [key.public_key()])
    # The result still unpacks and compares as three fields; the sender rides along.
    result = nemb.decrypt(signed, key)
    plaintext, name, label = result
    assert (plaintext, name, label) == (b"from alice", None, "signed")
    assert result == (b"from alice", None, "signed") and result.sender == alice_key
    assert nemb.decrypt(unsigned, key).sender is None
    assert nemb.decrypt(signed, key, expected_sender=alice_key).sender == alice_key
    assert nemb.decrypt(signed, key, expected_sender=bytearray(alice_key)).plaintext == b"from alice"
    for container in (signed, unsigned):
        with pytest.raises(nemb.AuthenticationFailed):
            nemb.decrypt(container, key, expected_sender=mallory_key)
    with pytest.raises(nemb.InvalidArgument):
        nemb.decrypt(signed, key, expected_sender=alice_key[:-1])
    with pytest.raises(nemb.NotKeyFile):
        nemb.decrypt(signed, key, expected_sender=b"\xff" * nemb.HYBRID_PUBLIC_KEY_BYTES)


class _ReadOnly:
    """A pipe-like input: read() only, not seekable."""

    def __init__(self, data: bytes):
        self._data = io.BytesIO(data)

    def seekable(self):
        return False

    def read(self, size=-1):
        return self._data.read(min(size, 1000))  # short reads, as a pipe gives


class _Failing(io.RawIOBase):
    def __init__(self, error: BaseException, after: int = 0):
        self.error = error
        self.after = after

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        if self.after <= 0:
            raise self.error
        self.after -= 1
        buffer[:1] = b"x"
        return 1

    def write(self, data):
        raise self.error


@pytest.mark.parametrize("size", [0, 1, 65535, 65536, 65537, 200000])
def test_streams_and_whole_buffers_open_each_other(recipient, senders, size):
    key, _ = recipient
    alice, alice_key, _, _ = senders
    data = os.urandom(size)
    for length in (None, size):
        container = io.BytesIO()
        nemb.encrypt_stream(io.BytesIO(data), container, [key.public_key()], file_name="d.bin",
                            length=length)
        assert nemb.decrypt(container.getvalue(), key) == (data, "d.bin", None)
    plaintext = io.BytesIO()
    opened = nemb.decrypt_stream(io.BytesIO(nemb.encrypt(data, [key.public_key()], label="l")),
                                 plaintext, key)
    assert plaintext.getvalue() == data and opened == (None, "l", None)
    # Signed: the input is read twice, from where it stood.
    source = io.BytesIO(b"skipped" + data)
    source.seek(7)
    container = io.BytesIO()
    nemb.encrypt_stream(source, container, [key.public_key()], sender=alice)
    plaintext = io.BytesIO()
    opened = nemb.decrypt_stream(io.BytesIO(container.getvalue()), plaintext, key,
                                 expected_sender=alice_key)
    assert plaintext.getvalue() == data and opened.sender == alice_key
    assert nemb.decrypt(container.getvalue(), key).sender == alice_key


def test_stream_refusals(recipient, senders):
    key, _ = recipient
    alice, _, _, mallory_key = senders
    data = os.urandom(200000)
    public = [key.public_key()]
    with pytest.raises(nemb.InvalidArgument):
        nemb.encrypt_stream(io.BytesIO(data), io.BytesIO(), public, length=len(data) + 1)
    with pytest.raises(ValueError, match="seekable"):
        nemb.encrypt_stream(_ReadOnly(data), io.BytesIO(), public, sender=alice)
    container = io.BytesIO()
    nemb.encrypt_stream(_ReadOnly(data), container, public)  # read() only, short reads
    # A change in the final chunk shows only at the end: the chunks before it are out already.
    changed = bytearray(container.getvalue())
    changed[-20] ^= 1
    plaintext = io.BytesIO()
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.decrypt_stream(io.BytesIO(bytes(changed)), plaintext, key)
    assert plaintext.getvalue() == data[:196608]
    # A container from another sender (or none) gives out nothing.
    plaintext = io.BytesIO()
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.decrypt_stream(io.BytesIO(container.getvalue()), plaintext, key,
                            expected_sender=mallory_key)
    assert plaintext.getvalue() == b""


def test_stream_callback_exceptions_come_back(recipient):
    key, _ = recipient
    public = [key.public_key()]
    container = nemb.encrypt(os.urandom(100000), public)
    cases = [
        ("encrypt, input", lambda e: nemb.encrypt_stream(_Failing(e, 3), io.BytesIO(), public)),
        ("encrypt, output", lambda e: nemb.encrypt_stream(io.BytesIO(b"x"), _Failing(e), public)),
        ("decrypt, input", lambda e: nemb.decrypt_stream(_Failing(e), io.BytesIO(), key)),
        ("decrypt, output",
         lambda e: nemb.decrypt_stream(io.BytesIO(container), _Failing(e), key)),
    ]
    for name, call in cases:
        for error in (OSError(28, "No space left on device"), KeyboardInterrupt()):
            with pytest.raises(type(error)) as caught:
                call(error)
            assert caught.value is error, name


def test_senders_cross_between_python_and_the_tool(cli, tmp_path, recipient, senders):
    key, _ = recipient
    seed = os.urandom(32)
    (tmp_path / "seed").write_bytes(seed)
    subprocess.run([cli, "identity", "public", "--binary", "-o", str(tmp_path / "sigkey"),
                    str(tmp_path / "seed")], check=True, capture_output=True)
    (tmp_path / "key.pub").write_text(nemb.armor(key.public_key()))
    (tmp_path / "message").write_bytes(b"signed by the tool")
    subprocess.run([cli, "encrypt", "-r", str(tmp_path / "key.pub"), "--sign-with",
                    str(tmp_path / "seed"), "-o", str(tmp_path / "message.nemb"),
                    str(tmp_path / "message")], check=True)
    signer = (tmp_path / "sigkey").read_bytes()
    opened = nemb.decrypt((tmp_path / "message.nemb").read_bytes(), key, expected_sender=signer)
    assert opened.plaintext == b"signed by the tool" and opened.sender == signer
    # ... and one signed here, decrypted by the tool with --from, which names the signer.
    with nemb.SigningIdentity.open(seed) as identity, nemb.SecretKey.open(seed) as tool_key:
        (tmp_path / "back.nemb").write_bytes(
            nemb.encrypt(b"signed in python", [tool_key.public_key()], sender=identity))
    result = subprocess.run([cli, "decrypt", "-i", str(tmp_path / "seed"), "--from",
                             str(tmp_path / "sigkey"), str(tmp_path / "back.nemb")], check=True,
                            capture_output=True)
    assert result.stdout == b"signed in python"
    assert result.stderr.decode().strip() == "signed by " + nemb.fingerprint(signer)


# ---- Passphrase changes, errors in the caller's terms, armored recipients, inspection ----


def test_an_identity_keeps_its_signing_key_through_a_passphrase_change(identity_file):
    with nemb.SigningIdentity.open(identity_file, PASSPHRASE) as identity:
        signer = identity.public_key()
    with nemb.SecretKey.open(identity_file, PASSPHRASE) as key:
        public = key.public_key()
        assert key.from_identity
        # Sealing the identity's encryption key alone would lose its signing key: refused.
        with pytest.raises(ValueError, match="without the identity's signing key"):
            key.protect("another long passphrase")
    with nemb.SecretKey.open(os.urandom(32)) as raw:
        assert raw.from_identity
        with pytest.raises(ValueError, match="change_passphrase"):
            raw.protect("another long passphrase")
    changed = nemb.change_passphrase(identity_file, PASSPHRASE, "another long passphrase")
    assert len(changed) == nemb.KEY_FILE_BYTES and changed != identity_file
    assert nemb.inspect_key_file(changed).kind == nemb.KEY_FILE_IDENTITY
    with nemb.SigningIdentity.open(changed, "another long passphrase") as identity:
        assert identity.public_key() == signer
        nemb.verify(signer, b"still me", identity.sign(b"still me"))
    with nemb.SecretKey.open(changed, "another long passphrase") as key:
        assert key.public_key() == public
    with pytest.raises(nemb.BadPassphrase):
        nemb.SigningIdentity.open(changed, PASSPHRASE)


def test_a_recipient_key_file_changes_its_passphrase(recipient):
    key, key_file = recipient
    assert not key.from_identity
    changed = nemb.change_passphrase(bytearray(key_file), PASSPHRASE, "a new long passphrase")
    assert nemb.inspect_key_file(changed).kind == nemb.KEY_FILE_RECIPIENT
    with nemb.SecretKey.open(changed, "a new long passphrase") as opened:
        assert opened.public_key() == key.public_key()
        assert not opened.from_identity
        assert len(opened.protect("yet another passphrase")) == nemb.KEY_FILE_BYTES


def test_errors_say_what_the_caller_did_wrong(recipient, identity_file):
    key, key_file = recipient
    public = key.public_key()
    with nemb.SigningIdentity.open(os.urandom(32)) as signer:
        signer_key = signer.public_key()
        signature = signer.sign(b"message", context="release")
    container = nemb.encrypt(os.urandom(100000), [public])
    changed = bytearray(container)
    changed[-100] ^= 1
    challenge = nemb.challenge_new("login", 1000, 60)
    low_order = public[:-32] + bytes(32)
    too_short = nemb.reason_message(nemb.REASON_PASSPHRASE_TOO_SHORT)
    not_utf8 = nemb.reason_message(nemb.REASON_PASSPHRASE_NOT_UTF8)
    # (what the caller did, the call, the exception, its reason (None from the exports without a
    # failure detail), its detail)
    cases = [
        ("short passphrase", lambda: key.protect("short"), nemb.InvalidArgument,
         nemb.REASON_PASSPHRASE_TOO_SHORT, too_short),
        ("short decomposed passphrase", lambda: nemb.generate_identity("cafe\u0301 au"),
         nemb.InvalidArgument, nemb.REASON_PASSPHRASE_TOO_SHORT, too_short),
        ("passphrase not UTF-8", lambda: key.protect(b"\xff long enough"), nemb.InvalidArgument,
         nemb.REASON_PASSPHRASE_NOT_UTF8, not_utf8),
        ("no passphrase", lambda: nemb.generate_identity(None), nemb.InvalidArgument,
         nemb.REASON_ARGUMENT, "a passphrase is needed"),
        ("short new passphrase", lambda: nemb.change_passphrase(key_file, PASSPHRASE, "tiny"),
         nemb.InvalidArgument, nemb.REASON_PASSPHRASE_TOO_SHORT, "new passphrase: " + too_short),
        ("old passphrase not UTF-8",
         lambda: nemb.change_passphrase(key_file, b"\xff", "long enough"), nemb.InvalidArgument,
         None, "old passphrase: " + not_utf8),
        ("wrong old passphrase", lambda: nemb.change_passphrase(key_file, "wrong", "long enough"),
         nemb.BadPassphrase, None, "the old passphrase is wrong, or the key file was modified"),
        ("raw seed has no passphrase",
         lambda: nemb.change_passphrase(os.urandom(32), PASSPHRASE, "long enough"),
         nemb.NotKeyFile, None, "a raw identity seed has no passphrase"),
        ("key file without passphrase", lambda: nemb.SecretKey.open(key_file),
         nemb.BadPassphrase, nemb.REASON_PASSPHRASE_NEEDED, "the key file needs a passphrase"),
        ("wrong passphrase", lambda: nemb.SecretKey.open(key_file, "wrong horse"),
         nemb.BadPassphrase, nemb.REASON_WRONG_PASSPHRASE,
         nemb.reason_message(nemb.REASON_WRONG_PASSPHRASE)),
        ("opening passphrase not UTF-8", lambda: nemb.SecretKey.open(key_file, b"\xff"),
         nemb.InvalidArgument, nemb.REASON_PASSPHRASE_NOT_UTF8, not_utf8),
        ("neither key file nor seed", lambda: nemb.SecretKey.open(b"x" * 31), nemb.Malformed,
         nemb.REASON_NOT_KEY_FILE_OR_SEED,
         "data is neither a key file nor a 32-byte identity seed"),
        ("damaged key file", lambda: nemb.SecretKey.open(key_file[:-1], PASSPHRASE),
         nemb.Malformed, nemb.REASON_KEY_FILE_DAMAGED,
         nemb.reason_message(nemb.REASON_KEY_FILE_DAMAGED)),
        ("identity file without passphrase", lambda: nemb.SigningIdentity.open(identity_file),
         nemb.InvalidArgument, nemb.REASON_PASSPHRASE_NEEDED, "the key file needs a passphrase"),
        ("label not printable", lambda: nemb.encrypt(b"x", [public], label="tab\there"),
         nemb.Malformed, nemb.REASON_LABEL_REFUSED,
         nemb.reason_message(nemb.REASON_LABEL_REFUSED)),
        ("file name not portable",
         lambda: nemb.encrypt(b"x", [public], file_name="a/b", label="fine"), nemb.Malformed,
         nemb.REASON_FILE_NAME_REFUSED, nemb.reason_message(nemb.REASON_FILE_NAME_REFUSED)),
        ("unusable recipient", lambda: nemb.encrypt(b"x", [public, low_order]),
         nemb.InvalidArgument, nemb.REASON_RECIPIENT_KEY_REFUSED,
         nemb.reason_message(nemb.REASON_RECIPIENT_KEY_REFUSED) +
         "; it is recipient 2 of those given"),
        ("too many recipients", lambda: nemb.encrypt(b"x", [public] * 65), nemb.InvalidArgument,
         nemb.REASON_RECIPIENT_COUNT, "a container has 1 to 64 recipients; not 65"),
        ("armor that does not decode", lambda: nemb.encrypt(b"x", ["nemb-public-key:\nAAAA"]),
         nemb.InvalidArgument, nemb.REASON_ARMOR_MALFORMED_CHECKSUM,
         "recipient 1: " + nemb.reason_message(nemb.REASON_ARMOR_MALFORMED_CHECKSUM)),
        ("not a recipient", lambda: nemb.decrypt(container, nemb.SecretKey.generate()),
         nemb.NoRecipient, nemb.REASON_NO_RECIPIENT,
         nemb.reason_message(nemb.REASON_NO_RECIPIENT)),
        ("changed chunk", lambda: nemb.decrypt(changed, key), nemb.AuthenticationFailed,
         nemb.REASON_CHUNK_CHANGED, nemb.reason_message(nemb.REASON_CHUNK_CHANGED)),
        ("cut short", lambda: nemb.decrypt(container[:-1], key), nemb.Malformed,
         nemb.REASON_CUT_SHORT, "the container is cut short"),
        ("not a container", lambda: nemb.decrypt(signature, key), nemb.Malformed,
         nemb.REASON_NOT_A_CONTAINER, "the input is not a container"),
        ("wrong context", lambda: nemb.verify(signer_key, b"message", signature, context="x"),
         nemb.AuthenticationFailed, None,
         "the signature does not verify with this key and context for this message"),
        ("reserved context", lambda: nemb.SigningIdentity.open(os.urandom(32)).sign(
            b"x", context="NEMB/0.5 challenge"), nemb.InvalidArgument, None,
         "contexts beginning with NEMB/ are reserved"),
        ("expired challenge",
         lambda: nemb.SpentNonces().accept(challenge, signature, signer_key, 2000),
         nemb.ChallengeExpired, None,
         "the challenge for 'login' was valid until 1060, and now is 2000"),
        ("not the answer", lambda: nemb.SpentNonces().accept(challenge, signature, signer_key, 0),
         nemb.AuthenticationFailed, None,
         "the answer is not this key's signature of this challenge"),
    ]
    for name, call, error, reason, detail in cases:
        with pytest.raises(error) as caught:
            call()
        assert caught.value.reason == reason, name
        assert caught.value.detail is not None and detail in caught.value.detail, name
        # The library's text for the code stays, after the detail.
        message = nemb.error_message(caught.value.code)
        assert caught.value.message == message, name
        assert str(caught.value) == f"{caught.value.detail} ({message})", name


def test_refused_key_files_say_what_they_are(recipient, identity_file):
    # NEMB_ERR_NOT_KEY_FILE's text, "not a NEMB key file", is kept only where it is true: a key file
    # of the wrong kind or of an unreadable version (here a version byte of 9) is named for what
    # it is, with the detail alone.
    _, key_file = recipient
    future_key = key_file[:8] + bytes([9]) + key_file[9:]
    future_identity = identity_file[:8] + bytes([9]) + identity_file[9:]
    unreadable = nemb.reason_message(nemb.REASON_KEY_FILE_VERSION)
    # The exports with a failure detail name the version byte.
    version_9 = unreadable + "; its version byte is 9"
    # (what the caller did, the call, its reason (None from the exports without a failure
    # detail), str() of the NotKeyFile raised)
    cases = [
        ("recipient key file as identity",
         lambda: nemb.SigningIdentity.open(key_file, PASSPHRASE), nemb.REASON_RECIPIENT_KEY_FILE,
         "a recipient key file, not an identity key file: a recipient key cannot sign"),
        ("unreadable identity file", lambda: nemb.SigningIdentity.open(future_identity, PASSPHRASE),
         nemb.REASON_KEY_FILE_VERSION, version_9),
        ("unreadable file as recipient key", lambda: nemb.SecretKey.open(future_key, PASSPHRASE),
         nemb.REASON_KEY_FILE_VERSION, version_9),
        ("unreadable file inspected", lambda: nemb.inspect_key_file(future_key), None,
         unreadable),
        ("unreadable file's passphrase",
         lambda: nemb.change_passphrase(future_identity, PASSPHRASE, "long enough"), None,
         unreadable),
        ("seed as a key file", lambda: nemb.inspect_key_file(os.urandom(32)), None,
         "data does not begin with the key-file magic (not a NEMB key file)"),
        ("neither key file nor seed", lambda: nemb.SigningIdentity.open(b"x" * 33),
         nemb.REASON_NOT_KEY_FILE_OR_SEED,
         "the data is neither a key file nor a 32-byte identity seed (not a NEMB key file)"),
        ("seed has no passphrase",
         lambda: nemb.change_passphrase(os.urandom(32), PASSPHRASE, "long enough"), None,
         "key_file is not a key file (a raw identity seed has no passphrase) "
         "(not a NEMB key file)"),
    ]
    for name, call, reason, text in cases:
        with pytest.raises(nemb.NotKeyFile) as caught:
            call()
        assert str(caught.value) == text, name
        assert caught.value.reason == reason, name
        assert caught.value.code == 3, name
        assert caught.value.message == nemb.error_message(3) == "not a NEMB key file", name
        assert caught.value.replaces_message == ("not a NEMB key file" not in text), name


def _decrypt_both_ways(container, key, expected_sender=None):
    """The error of decrypting the container whole and the one of decrypting it streamed, and
    what the streamed decryption wrote before it failed."""
    errors = []
    with pytest.raises(nemb.NembError) as caught:
        nemb.decrypt(container, key, expected_sender=expected_sender)
    errors.append(caught.value)
    written = io.BytesIO()
    with pytest.raises(nemb.NembError) as caught:
        nemb.decrypt_stream(io.BytesIO(container), written, key, expected_sender=expected_sender)
    errors.append(caught.value)
    return errors, written.getvalue()


def test_decryption_refusals_say_where(recipient):
    key, _ = recipient
    # Four chunks: three of 64 KiB and a final one of 3392 bytes. A chunk takes a little more than
    # 64 KiB in the container, so these offsets fall well inside the chunk named.
    container = nemb.encrypt(os.urandom(200000), [key.public_key()])
    header = nemb.inspect_container(container).header_len

    def flipped(offset):
        changed = bytearray(container)
        changed[offset] ^= 1
        return bytes(changed)

    # (what happened to the container, the container, the exception, the reason, its position)
    cases = [
        ("chunk 1 changed", flipped(header + 70000), nemb.AuthenticationFailed,
         nemb.REASON_CHUNK_CHANGED, 1),
        ("chunk 2 changed", flipped(header + 140000), nemb.AuthenticationFailed,
         nemb.REASON_CHUNK_CHANGED, 2),
        ("final chunk changed", flipped(len(container) - 1), nemb.AuthenticationFailed,
         nemb.REASON_CHUNK_CHANGED, 3),
        ("cut in the first chunk", container[:header + 10], nemb.Malformed,
         nemb.REASON_CUT_SHORT, 0),
        ("cut in chunk 2", container[:-5000], nemb.Malformed, nemb.REASON_CUT_SHORT, 2),
        ("cut in the final chunk", container[:-1], nemb.Malformed, nemb.REASON_CUT_SHORT, 3),
        ("a byte after the final chunk", container + b"x", nemb.Malformed,
         nemb.REASON_TRAILING_DATA, 3),
        ("header cut", container[:header - 1], nemb.Malformed, nemb.REASON_HEADER_CUT_SHORT, 0),
    ]
    for name, damaged, error, reason, position in cases:
        errors, _ = _decrypt_both_ways(damaged, key)
        for way, caught in zip(("whole", "streamed"), errors):
            assert type(caught) is error, (name, way)
            assert (caught.reason, caught.position) == (reason, position), (name, way)
            assert caught.detail.startswith(nemb.reason_message(reason)), (name, way)
            assert caught.sender is None, (name, way)
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.decrypt(flipped(header + 70000), key)
    assert caught.value.detail == (nemb.reason_message(nemb.REASON_CHUNK_CHANGED) +
                                   "; at chunk 1 (counted from 0)")
    with pytest.raises(nemb.Malformed) as caught:
        nemb.decrypt(container[:-5000], key)
    assert caught.value.detail == (nemb.reason_message(nemb.REASON_CUT_SHORT) +
                                   "; whole chunks before the cut: 2")


def test_a_refused_sender_is_named(recipient, senders):
    key, _ = recipient
    alice, alice_key, _, mallory_key = senders
    signed = nemb.encrypt(b"from alice", [key.public_key()], sender=alice)
    unsigned = nemb.encrypt(b"from nobody", [key.public_key()])
    # The container verified in full, so its signer is known and named; nothing is written.
    errors, written = _decrypt_both_ways(signed, key, expected_sender=mallory_key)
    for caught in errors:
        assert isinstance(caught, nemb.AuthenticationFailed)
        assert (caught.reason, caught.position) == (nemb.REASON_SENDER_MISMATCH, 0)
        assert caught.sender == alice_key
        assert caught.detail == (nemb.reason_message(nemb.REASON_SENDER_MISMATCH) +
                                 "; it is signed by " + nemb.fingerprint(alice_key))
        assert str(caught) == f"{caught.detail} ({nemb.error_message(4)})"
    assert written == b""
    errors, written = _decrypt_both_ways(unsigned, key, expected_sender=mallory_key)
    for caught in errors:
        assert isinstance(caught, nemb.AuthenticationFailed)
        assert (caught.reason, caught.sender) == (nemb.REASON_NOT_SIGNED, None)
        assert caught.detail == nemb.reason_message(nemb.REASON_NOT_SIGNED)
    assert written == b""
    # An expected sender that is no signature key is refused before anything is opened.
    errors, _ = _decrypt_both_ways(signed, key, expected_sender=b"\xff" * 1984)
    for caught in errors:
        assert isinstance(caught, nemb.NotKeyFile)
        assert caught.reason == nemb.REASON_EXPECTED_SENDER_KEY


def test_an_expected_sender_may_be_its_device_id(recipient, senders):
    # The sender given by its 32-byte device id, the digest of its signing fingerprint, is held
    # to the same rules as its key: the signer's id opens, another id or an unsigned container
    # is refused with nothing written and the real signer named.
    key, _ = recipient
    alice, alice_key, _, mallory_key = senders
    plaintext = os.urandom(70000)  # two chunks, so a stream could have written the first
    signed = nemb.encrypt(plaintext, [key.public_key()], sender=alice)
    unsigned = nemb.encrypt(plaintext, [key.public_key()])
    alice_id = _device_id(alice_key)
    assert nemb.fingerprint(alice_key).replace(" ", "") == alice_id.hex()
    assert nemb.decrypt(signed, key, expected_sender=alice_id) == (plaintext, None, None)
    assert nemb.decrypt(signed, key, expected_sender=bytearray(alice_id)).sender == alice_key
    out = io.BytesIO()
    assert nemb.decrypt_stream(io.BytesIO(signed), out, key,
                               expected_sender=alice_id).sender == alice_key
    assert out.getvalue() == plaintext
    for container, expected, reason, signer in [
            (signed, _device_id(mallory_key), nemb.REASON_SENDER_MISMATCH, alice_key),
            (unsigned, alice_id, nemb.REASON_NOT_SIGNED, None)]:
        errors, written = _decrypt_both_ways(container, key, expected_sender=expected)
        assert written == b"", reason
        for caught in errors:
            assert isinstance(caught, nemb.AuthenticationFailed), reason
            assert (caught.reason, caught.sender) == (reason, signer)
    # Any other length is an argument error, named.
    for length in (31, 33, 1983):
        errors, written = _decrypt_both_ways(signed, key, expected_sender=bytes(length))
        assert written == b""
        for caught in errors:
            assert isinstance(caught, nemb.InvalidArgument), length
            assert caught.reason == nemb.REASON_ARGUMENT
            assert caught.detail == (f"expected_sender has {length} bytes: a sender is given by "
                                     "its 1984-byte key or its 32-byte device id")


def test_stream_encryption_refusals_carry_their_reason(recipient, senders, tmp_path):
    key, _ = recipient
    alice, _, _, _ = senders
    public = [key.public_key()]
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.encrypt_stream(io.BytesIO(b"xx"), io.BytesIO(), public, length=3)
    assert caught.value.reason == nemb.REASON_LENGTH_MISMATCH
    path = tmp_path / "plaintext"
    path.write_bytes(os.urandom(100000))
    changing = _ChangingFile(path, _flip_byte)
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.encrypt_stream(changing, io.BytesIO(), public, sender=alice)
    changing.close()
    assert caught.value.reason == nemb.REASON_INPUT_CHANGED
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.encrypt_stream(io.BytesIO(b"x"), io.BytesIO(), public + [public[0][:-32] + bytes(32)])
    assert (caught.value.reason, caught.value.position) == (nemb.REASON_RECIPIENT_KEY_REFUSED, 1)
    with pytest.raises(nemb.Malformed) as caught:
        nemb.encrypt_stream(io.BytesIO(b"x"), io.BytesIO(), public, file_name="CON")
    assert caught.value.reason == nemb.REASON_FILE_NAME_REFUSED


def test_a_recovery_key_alone_anchors_nothing(identity_samples):
    # The recovery key signs only Recover entries: a log without one verifies with any key, and
    # only the pinned form ties the log to the identity.
    s = identity_samples
    log = (s / "log_before_recover").read_bytes()
    stranger, laptop = (s / "stranger_key").read_bytes(), (s / "laptop_key").read_bytes()
    assert nemb.identity_verify(log, stranger) == nemb.identity_verify(
        log, (s / "recovery_key").read_bytes()) == 2
    assert nemb.identity_head(log, stranger) == (s / "head_before_recover").read_bytes()
    assert nemb.identity_trusts_device(log, stranger, laptop)
    binding = (s / "recovery_binding").read_bytes()
    assert nemb.identity_verify_pinned(log, binding, (s / "identity_id").read_bytes()) == 2
    with pytest.raises(nemb.AuthenticationFailed):
        nemb.identity_verify_pinned(log, binding, bytes(32))


def test_verifications_are_refused_with_their_reason_and_position(identity_samples,
                                                                  log_samples):
    # Each verifying function says why it refused, with the library's text, and where a reason
    # names an entry, the entry's seq as the position (0 a value only for those reasons).
    s, t = identity_samples, log_samples

    def sample(name):
        return (s / name).read_bytes()
    log, recovery, binding = sample("log"), sample("recovery_key"), sample("recovery_binding")
    identity_id, chain, epoch_binding = (sample("identity_id"), sample("chain"),
                                         sample("epoch_binding"))
    changed = sample("replay_label_changed")  # its second entry's label was changed
    name, key = (t / "log_name").read_text(), (t / "log_key").read_bytes()
    checkpoint = (t / "checkpoint").read_bytes()
    size, root = nemb.checkpoint_verify(checkpoint, name, key)
    old_size, old_root = nemb.checkpoint_verify((t / "checkpoint_old").read_bytes(), name, key)
    leaf = bytes.fromhex((t / "leaf_hash_3").read_text())
    inclusion, consistency = (t / "inclusion_3").read_bytes(), (t / "consistency_4_7").read_bytes()
    not_a_key = b"\xff" * nemb.HYBRID_PUBLIC_KEY_BYTES
    flipped_chain = bytearray(chain)
    flipped_chain[10] ^= 1
    entry = "; for entry "
    cases = [
        # (what, call, error, reason, position, what follows the reason's text: the position in
        # words, or for an argument the whole detail)
        ("a changed entry", lambda: nemb.identity_verify(changed, recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LINK_MISMATCH, 1, entry + "1"),
        ("a Create after the first entry",
         lambda: nemb.identity_verify(sample("replay_later_create"), recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LATER_CREATE, 1, entry + "1"),
        ("a key payload cut short",
         lambda: nemb.identity_verify(sample("replay_short_key_payload"), recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_KEY_PAYLOAD_SIZE, 1, entry + "1"),
        ("signed by a removed device",
         lambda: nemb.identity_verify(sample("replay_removed_signer"), recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 3, entry + "3"),
        ("a Create signed by another key",
         lambda: nemb.identity_verify(sample("replay_create_signer"), recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 0, entry + "0"),
        ("a first entry that is no Create",
         lambda: nemb.identity_verify(sample("replay_first_not_create"), recovery),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_FIRST_NOT_CREATE, 0, ""),
        ("another identity's recovery key",
         lambda: nemb.identity_verify(log, sample("stranger_key")),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 4, entry + "4"),
        ("a log cut short", lambda: nemb.identity_verify(log[:1000], recovery), nemb.Malformed,
         nemb.REASON_IDENTITY_MALFORMED_LOG, 0, ""),
        ("a recovery key that does not parse", lambda: nemb.identity_verify(log, not_a_key),
         nemb.NotKeyFile, nemb.REASON_IDENTITY_INVALID_RECOVERY_KEY, 0, ""),
        ("a changed entry, asking for a device",
         lambda: nemb.identity_trusts_device(changed, recovery, sample("phone_key")),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LINK_MISMATCH, 1, entry + "1"),
        ("a device key that does not parse",
         lambda: nemb.identity_trusts_device(log, recovery, not_a_key), nemb.NotKeyFile,
         nemb.REASON_IDENTITY_INVALID_DEVICE_KEY, 0, ""),
        ("another pinned id", lambda: nemb.identity_verify_pinned(log, binding, bytes(32)),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_MISMATCH, 0, ""),
        ("a changed entry, pinned", lambda: nemb.identity_verify_pinned(changed, binding,
                                                                       identity_id),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LINK_MISMATCH, 1, entry + "1"),
        ("a binding signed by another device",
         lambda: nemb.identity_verify_pinned(log, sample("recovery_binding_by_phone"),
                                             identity_id),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_BAD_BINDING, 0, ""),
        ("an epoch binding by a removed device",
         lambda: nemb.epoch_verify_bound(log, binding, identity_id, chain,
                                         sample("epoch_binding_by_removed")),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_UNTRUSTED_SIGNER, 0, ""),
        ("an epoch binding cut short",
         lambda: nemb.epoch_verify_bound(log, binding, identity_id, chain, epoch_binding[:-1]),
         nemb.Malformed, nemb.REASON_EPOCH_MALFORMED_BINDING, 0, ""),
        ("a changed chain",
         lambda: nemb.epoch_verify_bound(log, binding, identity_id, bytes(flipped_chain),
                                         epoch_binding),
         nemb.AuthenticationFailed, nemb.REASON_EPOCH_NOT_BOUND, 0, ""),
        ("a changed entry under an epoch binding",
         lambda: nemb.epoch_verify_bound(changed, binding, identity_id, chain, epoch_binding),
         nemb.AuthenticationFailed, nemb.REASON_IDENTITY_LINK_MISMATCH, 1, entry + "1"),
        ("another log's checkpoint",
         lambda: nemb.checkpoint_verify(checkpoint, "other.example/log", key),
         nemb.AuthenticationFailed, nemb.REASON_CHECKPOINT_ORIGIN, 0, ""),
        ("a checkpoint without this key's signature",
         lambda: nemb.checkpoint_verify(checkpoint, name, (t / "other_key").read_bytes()),
         nemb.AuthenticationFailed, nemb.REASON_CHECKPOINT_UNSIGNED, 0, ""),
        ("a checkpoint whose size changed",
         lambda: nemb.checkpoint_verify(checkpoint.replace(b"\n7\n", b"\n8\n", 1), name, key),
         nemb.AuthenticationFailed, nemb.REASON_CHECKPOINT_SIGNATURE, 0, ""),
        ("a checkpoint with a line more", lambda: nemb.checkpoint_verify(checkpoint + b"\n", name,
                                                                         key),
         nemb.Malformed, nemb.REASON_CHECKPOINT_MALFORMED, 0, ""),
        ("a log key cut short", lambda: nemb.checkpoint_verify(checkpoint, name, key[:-1]),
         nemb.NotKeyFile, nemb.REASON_LOG_KEY, 0, ""),
        ("a log name that is not UTF-8", lambda: nemb.checkpoint_verify(checkpoint, b"\xff", key),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT, 0, "key_name is not valid UTF-8"),
        ("a proof for another index", lambda: nemb.verify_inclusion(leaf, 2, size, inclusion,
                                                                    root),
         nemb.AuthenticationFailed, nemb.REASON_PROOF_MISMATCH, 0, ""),
        ("an index beyond the tree", lambda: nemb.verify_inclusion(leaf, 7, size, inclusion, root),
         nemb.AuthenticationFailed, nemb.REASON_PROOF_INDEX, 7, "; the index is 7"),
        ("a proof of 33 bytes", lambda: nemb.verify_inclusion(leaf, 3, size, inclusion + b"x",
                                                              root),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT, 0,
         f"proof has {len(inclusion) + 1} bytes; a proof is a multiple of 32 bytes, at most 2048"),
        ("roots swapped", lambda: nemb.verify_consistency(old_size, size, consistency, root,
                                                          old_root),
         nemb.AuthenticationFailed, nemb.REASON_PROOF_MISMATCH, 0, ""),
        ("an old tree larger than the new", lambda: nemb.verify_consistency(size, old_size,
                                                                            consistency, root,
                                                                            old_root),
         nemb.AuthenticationFailed, nemb.REASON_PROOF_SIZES, 0, ""),
        ("a root of 31 bytes", lambda: nemb.verify_consistency(old_size, size, consistency,
                                                               old_root[:31], root),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT, 0, "old_root has 31 bytes, not 32"),
    ]
    for what, call, error, reason, position, words in cases:
        with pytest.raises(error) as caught:
            call()
        assert (caught.value.reason, caught.value.position) == (reason, position), what
        if reason != nemb.REASON_ARGUMENT:
            words = nemb.reason_message(reason) + words
        assert caught.value.detail == words, what


def test_checkpoints_parse_without_a_key(log_samples):
    t = log_samples
    checkpoint = (t / "checkpoint").read_text()
    # What the text claims, from the checkpoint format: origin, size and Base64 root lines.
    origin, size_line, root_line = checkpoint.split("\n")[:3]
    claim = nemb.checkpoint_parse(checkpoint)
    assert claim == nemb.UnverifiedCheckpoint(origin, int(size_line),
                                             base64.b64decode(root_line))
    assert claim == (origin, 7, nemb.checkpoint_verify(checkpoint, origin,
                                                       (t / "log_key").read_bytes())[1])
    # No signature is checked: a text whose size changed parses as what it now claims, though
    # it no longer verifies.
    changed = checkpoint.replace("\n7\n", "\n8\n", 1)
    assert nemb.checkpoint_parse(changed.encode()).tree_size == 8
    body = "demo.example/log\n7\n" + root_line + "\n"
    signature = checkpoint[len(body):]
    refused = [
        ("no signature line", body + "\n"),
        ("no blank line", body + signature[1:]),
        ("a size with a leading zero", body.replace("\n7\n", "\n07\n") + signature),
        ("a root of 31 bytes", body.replace(root_line, base64.b64encode(bytes(31)).decode()) +
         signature),
        ("lines ended by CR LF", checkpoint.replace("\n", "\r\n")),
        ("no origin", checkpoint[len(origin):]),
        ("not a checkpoint at all", "hello\n"),
        ("empty", ""),
    ]
    for what, text in refused:
        with pytest.raises(nemb.Malformed) as caught:
            nemb.checkpoint_parse(text)
        assert caught.value.reason == nemb.REASON_CHECKPOINT_MALFORMED, what
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.checkpoint_parse(b"x" * (nemb.MAX_CHECKPOINT_BYTES + 1))
    assert caught.value.detail == (f"checkpoint has {nemb.MAX_CHECKPOINT_BYTES + 1} bytes, more "
                                   f"than the {nemb.MAX_CHECKPOINT_BYTES} a checkpoint may have")


def test_encrypt_takes_armored_str_recipients(recipient):
    key, _ = recipient
    text = nemb.armor(key.public_key())
    other = nemb.SecretKey.generate()
    pasted = "  \u00a0" + "\n".join("\t" + line + " \r" for line in text.splitlines()) + "\n\n"
    container = nemb.encrypt(b"to both", [pasted, other.public_key()])
    assert nemb.decrypt(container, key).plaintext == b"to both"
    assert nemb.decrypt(container, other).plaintext == b"to both"
    stream = io.BytesIO()
    nemb.encrypt_stream(io.BytesIO(b"streamed"), stream, [text])
    assert nemb.decrypt(stream.getvalue(), key).plaintext == b"streamed"
    other.close()


def test_encrypt_checks_the_checksum_of_armored_recipients(recipient, senders):
    key, _ = recipient
    _, alice_key, _, _ = senders
    public = key.public_key()
    text = nemb.armor_as(nemb.ARMOR_RECIPIENT_KEY, public)
    quoted = "".join("> " + line + "\r\n" for line in text.splitlines())
    assert nemb.decrypt(nemb.encrypt(b"quoted", [quoted]), key).plaintext == b"quoted"
    # (what the second recipient is, the reason it is refused with)
    cases = [
        ("a character changed", _changed_at(text, 7, 30), nemb.REASON_ARMOR_CHECKSUM_MISMATCH),
        ("a signature key", nemb.armor_as(nemb.ARMOR_SIGNATURE_KEY, alice_key),
         nemb.REASON_ARMOR_IS_SIGNATURE_KEY),
    ]
    for name, second, reason in cases:
        for encrypt in (lambda: nemb.encrypt(b"x", [public, second]),
                        lambda: nemb.encrypt_stream(io.BytesIO(b"x"), io.BytesIO(),
                                                    [public, second])):
            with pytest.raises(nemb.InvalidArgument) as caught:
                encrypt()
            assert caught.value.reason == reason, name
            assert caught.value.detail == ("recipient 2: " +
                                           nemb.reason_message(reason)), name


def test_inspection_needs_no_key(recipient, identity_file):
    key, key_file = recipient
    assert nemb.inspect_key_file(key_file) == nemb.KeyFileInfo(2, nemb.KEY_FILE_RECIPIENT, 1,
                                                               19456, 2)
    assert nemb.inspect_key_file(identity_file).kind == nemb.KEY_FILE_IDENTITY
    with pytest.raises(nemb.Malformed, match="the key file is damaged"):
        nemb.inspect_key_file(key_file[:-1])
    with pytest.raises(nemb.NotKeyFile):
        nemb.inspect_key_file(os.urandom(32))
    data = os.urandom(70000)
    with nemb.SigningIdentity.open(os.urandom(32)) as sender:
        container = nemb.encrypt(data, [key.public_key()] * 2, sender=sender)
    info = nemb.inspect_container(container)
    assert (info.version_byte, info.is_signed, info.recipient_count, info.chunk_count,
            info.plaintext_len, info.payload_state) == (1, True, 2, 2, 70000,
                                                        nemb.PAYLOAD_COMPLETE)
    assert info.header_len + info.payload_len == len(container)
    assert nemb.inspect_container(container[:-1]).payload_state == nemb.PAYLOAD_CUT_SHORT
    assert nemb.inspect_container(container + b"x").payload_state == nemb.PAYLOAD_MALFORMED
    with pytest.raises(nemb.Malformed, match="not a nemb container"):
        nemb.inspect_container(key_file)
    challenge = nemb.challenge_new("log in \u2713", 1000, 60)
    assert nemb.challenge_inspect(challenge) == ("log in \u2713", 1000, 60)
    with pytest.raises(nemb.Malformed, match="the bytes are not a challenge"):
        nemb.challenge_inspect(challenge[:-1])


# ---- Checked armor, failure details and streamed signatures ----

# (kind, header, checksum label) of the checked armor.
ARMOR_LAYOUTS = [
    (nemb.ARMOR_RECIPIENT_KEY, "nemb-public-key:", b"NEMB/1.0 recipient fingerprint"),
    (nemb.ARMOR_SIGNATURE_KEY, "nemb-signature-key:", b"NEMB/0.6 device id"),
    (nemb.ARMOR_SIGNATURE, "nemb-signature:", b"NEMB/1.0 armor checksum"),
    (nemb.ARMOR_CHALLENGE_ANSWER, "nemb-challenge-answer:", b"NEMB/1.0 armor checksum"),
    (nemb.ARMOR_CHALLENGE, "nemb-challenge:", b"NEMB/1.0 armor checksum"),
]


@pytest.fixture(scope="module")
def armored_values(recipient, senders):
    """One value of every kind of checked armor, with the text size the header gives for it."""
    key, _ = recipient
    alice, alice_key, _, _ = senders
    challenge = nemb.challenge_new("log in", 1000, 60)
    longest = nemb.challenge_new("p" * (nemb.MAX_CHALLENGE_BYTES - nemb.MIN_CHALLENGE_BYTES), 0, 1)
    return {
        nemb.ARMOR_RECIPIENT_KEY: [(key.public_key(), nemb.ARMOR_RECIPIENT_KEY_TEXT_BYTES)],
        nemb.ARMOR_SIGNATURE_KEY: [(alice_key, nemb.ARMOR_SIGNATURE_KEY_TEXT_BYTES)],
        nemb.ARMOR_SIGNATURE: [(alice.sign(b"m"), nemb.ARMOR_SIGNATURE_TEXT_BYTES)],
        nemb.ARMOR_CHALLENGE_ANSWER: [(alice.answer(challenge),
                                       nemb.ARMOR_CHALLENGE_ANSWER_TEXT_BYTES)],
        nemb.ARMOR_CHALLENGE: [(challenge, None), (nemb.challenge_new("", 0, 1), None),
                               (longest, nemb.ARMOR_MAX_CHALLENGE_TEXT_BYTES)],
    }


def test_checked_armor_round_trips_in_its_layout(armored_values):
    for kind, header, label in ARMOR_LAYOUTS:
        for data, text_bytes in armored_values[kind]:
            text = nemb.armor_as(kind, data)
            # The layout, from its definition: the header and the checksum, then the Base64 in
            # lines of 64 characters, every line ended by LF.
            checksum = _grouped(hashlib.sha256(label + data).digest())
            encoded = base64.b64encode(data).decode("ascii")
            body = "".join(encoded[i:i + 64] + "\n" for i in range(0, len(encoded), 64))
            assert text == f"{header} {checksum}\n{body}", (kind, len(data))
            if text_bytes is not None:
                assert len(text) == text_bytes, kind
            assert nemb.dearmor_as(text, kind) == nemb.Dearmored(data, True), kind
            assert nemb.dearmor_as(text.encode(), kind).checked, kind
            # Without its checksum, or without its header line, it reads unchecked.
            assert nemb.dearmor_as(f"{header}\n{body}", kind) == (data, False), kind
            assert nemb.dearmor_as(body, kind) == (data, False), kind
    # A recipient key's checked armor is the old armor with the checksum: both readers take both.
    public, _ = armored_values[nemb.ARMOR_RECIPIENT_KEY][0]
    assert nemb.dearmor(nemb.armor_as(nemb.ARMOR_RECIPIENT_KEY, public)) == public
    assert nemb.dearmor_as(nemb.armor(public), nemb.ARMOR_RECIPIENT_KEY) == (public, False)
    # As people paste it: quoted in an e-mail, with CRLF line ends and blank lines.
    text = nemb.armor_as(nemb.ARMOR_RECIPIENT_KEY, public)
    pasted = "\r\n".join("> " + line + "\r\n" for line in text.splitlines())
    assert nemb.dearmor_as(pasted, nemb.ARMOR_RECIPIENT_KEY) == (public, True)


def _changed_at(text: str, line: int, column: int) -> str:
    """The text with one Base64 character replaced by another one."""
    lines = text.split("\n")
    old = lines[line][column]
    lines[line] = lines[line][:column] + ("B" if old == "A" else "A") + lines[line][column + 1:]
    return "\n".join(lines)


def test_damaged_armor_is_refused_with_its_reason(armored_values):
    public, _ = armored_values[nemb.ARMOR_RECIPIENT_KEY][0]
    signature, _ = armored_values[nemb.ARMOR_SIGNATURE][0]
    key_text = nemb.armor_as(nemb.ARMOR_RECIPIENT_KEY, public)
    signature_text = nemb.armor_as(nemb.ARMOR_SIGNATURE, signature)
    lines = key_text.split("\n")
    header_word, checksum = lines[0].split(" ", 1)
    body = lines[1:]
    # (what happened to the text, the text, the kind asked for, the reason, its position)
    cases = [
        ("a character changed", _changed_at(key_text, 5, 10), nemb.ARMOR_RECIPIENT_KEY,
         nemb.REASON_ARMOR_CHECKSUM_MISMATCH, 0),
        ("a line lost", "\n".join(lines[:3] + lines[4:]), nemb.ARMOR_RECIPIENT_KEY,
         nemb.REASON_ARMOR_CHECKSUM_MISMATCH, 0),
        ("a line lost, unchecked", "\n".join(body[:2] + body[3:]), nemb.ARMOR_RECIPIENT_KEY,
         nemb.REASON_ARMOR_WRONG_LENGTH, nemb.RECIPIENT_PUBLIC_KEY_BYTES - 48),
        ("another kind", signature_text, nemb.ARMOR_SIGNATURE_KEY,
         nemb.REASON_ARMOR_IS_SIGNATURE, nemb.ARMOR_SIGNATURE),
        ("an unknown header", "nemb-secret-key:\n" + "\n".join(body), nemb.ARMOR_RECIPIENT_KEY,
         nemb.REASON_ARMOR_UNKNOWN_HEADER, 0),
        ("a checksum cut short", f"{header_word} {checksum[:14]}\n" + "\n".join(body),
         nemb.ARMOR_RECIPIENT_KEY, nemb.REASON_ARMOR_MALFORMED_CHECKSUM, 0),
        ("not Base64", f"{header_word}\n" + "\n".join(body).replace("A", "*", 1),
         nemb.ARMOR_RECIPIENT_KEY, nemb.REASON_ARMOR_NOT_BASE64, 0),
    ]
    for name, text, kind, reason, position in cases:
        with pytest.raises(nemb.Malformed) as caught:
            nemb.dearmor_as(text, kind)
        error = caught.value
        assert (error.code, error.reason, error.position) == (6, reason, position), name
        # The explanation is the library's text for the reason, and the position where it names
        # one.
        assert error.detail.startswith(nemb.reason_message(reason)), name
        assert str(error) == f"{error.detail} ({nemb.error_message(6)})", name
    with pytest.raises(nemb.Malformed) as caught:
        nemb.dearmor_as("\n".join(body[:2] + body[3:]), nemb.ARMOR_RECIPIENT_KEY)
    assert caught.value.detail.endswith("; it decodes to 1168 bytes")


def test_armor_arguments_are_named():
    signature = bytes(nemb.HYBRID_SIGNATURE_BYTES)
    # (what the caller did, the call, the detail)
    cases = [
        ("unknown kind", lambda: nemb.armor_as(9, signature), "kind 9 is not one of the ARMOR_"),
        ("unknown kind read", lambda: nemb.dearmor_as("AAAA", 0),
         "kind 0 is not one of the ARMOR_"),
        ("wrong size", lambda: nemb.armor_as(nemb.ARMOR_SIGNATURE, signature[:-1]),
         "a signature has 3373 bytes, not 3372"),
        ("short challenge", lambda: nemb.armor_as(nemb.ARMOR_CHALLENGE, bytes(55)),
         "a challenge has 56 to 4096 bytes, not 55"),
        ("long challenge", lambda: nemb.armor_as(nemb.ARMOR_CHALLENGE, bytes(4097)),
         "a challenge has 56 to 4096 bytes, not 4097"),
        ("text not UTF-8", lambda: nemb.dearmor_as(b"\xff", nemb.ARMOR_SIGNATURE),
         "text is not valid UTF-8"),
    ]
    for name, call, detail in cases:
        with pytest.raises(nemb.InvalidArgument) as caught:
            call()
        error = caught.value
        assert (error.reason, error.position) == (nemb.REASON_ARGUMENT, 0), name
        assert error.detail.startswith(detail), name
    # Values ctypes would wrap, and arguments of the wrong type, never reach the library.
    for kind, error in [(2**32 + nemb.ARMOR_SIGNATURE, ValueError), (-1, ValueError),
                        ("signature", TypeError), (True, TypeError)]:
        with pytest.raises(error):
            nemb.armor_as(kind, signature)
    with pytest.raises(ValueError):
        nemb.dearmor_as("AAAA\0", nemb.ARMOR_SIGNATURE)
    with pytest.raises(TypeError):
        nemb.dearmor_as(None, nemb.ARMOR_SIGNATURE)
    # Errors of the exports without a failure detail carry none.
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.armor(bytes(10))
    assert (caught.value.reason, caught.value.position) == (None, None)


@pytest.mark.parametrize("size", [0, 1, 65535, 65536, 65537, 200000])
def test_stream_signatures_are_the_whole_buffer_ones(senders, size):
    alice, alice_key, _, mallory_key = senders
    data = os.urandom(size)
    signature = alice.sign(data, context="files")
    # Seekable, from where it stands; a pipe (read() only, short reads, not seekable), copied to
    # a temporary file while it is read; a file on disk.
    source = io.BytesIO(b"skipped" + data)
    source.seek(7)
    assert alice.sign_stream(source, context="files") == signature
    assert alice.sign_stream(_ReadOnly(data), context=b"files") == signature
    with tempfile.TemporaryFile() as disk:
        disk.write(data)
        disk.seek(0)
        assert alice.sign_stream(disk, context="files") == signature
    nemb.verify_stream(alice_key, io.BytesIO(data), signature, context="files")
    nemb.verify_stream(alice_key, _ReadOnly(data), bytearray(signature), context=b"files")
    for key, message, context in [(alice_key, data + b"x", "files"), (alice_key, data, "other"),
                                  (mallory_key, data, "files")]:
        with pytest.raises(nemb.AuthenticationFailed) as caught:
            nemb.verify_stream(key, io.BytesIO(message), signature, context=context)
        assert caught.value.reason == nemb.REASON_SIGNATURE_INVALID


class _ChangingFile(io.RawIOBase):
    """A file on disk that someone changes between the two readings: change() runs on the
    file's path when the reader seeks back."""

    def __init__(self, path, change):
        self._file = open(path, "rb")  # pylint: disable=consider-using-with
        self._path = path
        self._change = change

    def readable(self):
        return True

    def seekable(self):
        return True

    def tell(self):
        return self._file.tell()

    def readinto(self, buffer):
        return self._file.readinto(buffer)

    def seek(self, offset, whence=io.SEEK_SET):
        self._change(self._path)
        return self._file.seek(offset, whence)

    def close(self):
        self._file.close()
        super().close()


def _flip_byte(path):
    with open(path, "r+b") as f:
        f.seek(70000)
        byte = f.read(1)
        f.seek(70000)
        f.write(bytes([byte[0] ^ 1]))


def test_a_file_that_changes_while_it_is_signed_is_refused(senders, tmp_path):
    alice, _, _, _ = senders
    path = tmp_path / "message"
    cases = [
        ("a byte changed", _flip_byte),
        ("grown", lambda p: p.write_bytes(p.read_bytes() + b"x")),
        ("cut short", lambda p: p.write_bytes(p.read_bytes()[:-1])),
    ]
    for name, change in cases:
        path.write_bytes(os.urandom(100000))
        changing = _ChangingFile(path, change)
        with pytest.raises(nemb.InvalidArgument) as caught:
            alice.sign_stream(changing)
        changing.close()
        error = caught.value
        assert (error.reason, error.position) == (nemb.REASON_INPUT_CHANGED, 0), name
        assert str(error) == ("the input gave other bytes on its second reading: it changed "
                              "while it was read (invalid argument)"), name


def test_stream_signature_refusals_carry_their_reason(senders):
    alice, alice_key, _, _ = senders
    signature = alice.sign(b"message")
    # (what the caller did, the call, the exception, the reason, the detail)
    cases = [
        ("reserved context", lambda: alice.sign_stream(io.BytesIO(b"m"), context="NEMB/x"),
         nemb.InvalidArgument, nemb.REASON_RESERVED_CONTEXT, nemb.reason_message(300)),
        ("long context", lambda: alice.sign_stream(io.BytesIO(b"m"), context=bytes(4097)),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT,
         "context has 4097 bytes, more than the 4096 a context may have"),
        ("short key", lambda: nemb.verify_stream(alice_key[:-1], io.BytesIO(b"message"),
                                                 signature),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT, "public_key has 1983 bytes, not 1984"),
        ("long signature", lambda: nemb.verify_stream(alice_key, io.BytesIO(b"message"),
                                                      signature + b"x"),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT, "signature has 3374 bytes, not 3373"),
        ("key not a point", lambda: nemb.verify_stream(b"\xff" * 1984, io.BytesIO(b"message"),
                                                       signature),
         nemb.NotKeyFile, nemb.REASON_SIGNATURE_KEY_INVALID, nemb.reason_message(301)),
    ]
    for name, call, error, reason, detail in cases:
        with pytest.raises(error) as caught:
            call()
        assert (caught.value.reason, caught.value.position) == (reason, 0), name
        assert caught.value.detail == detail, name
    # A reserved context is refused before anything is read: a pipe is not consumed.
    pipe = _ReadOnly(b"message")
    with pytest.raises(nemb.InvalidArgument):
        alice.sign_stream(pipe, context="NEMB/0.5 challenge")
    assert pipe.read(100) == b"message"


class _FailingSeek(io.BytesIO):
    """A seekable input that cannot go back when it is asked to."""

    def __init__(self, data, error):
        super().__init__(data)
        self.error = error

    def seek(self, *args):
        raise self.error


def test_stream_signature_file_errors_come_back(senders):
    alice, alice_key, _, _ = senders
    signature = alice.sign(bytes(100))
    cases = [
        ("sign, reading", lambda e: alice.sign_stream(_Failing(e, 3))),
        ("sign, reading a pipe", lambda e: alice.sign_stream(_FailingPipe(e))),
        ("sign, rewinding", lambda e: alice.sign_stream(_FailingSeek(bytes(100), e))),
        ("verify, reading", lambda e: nemb.verify_stream(alice_key, _Failing(e, 3), signature)),
    ]
    for name, call in cases:
        for error in (OSError(5, "Input/output error"), KeyboardInterrupt()):
            with pytest.raises(type(error)) as caught:
                call(error)
            # The file object's own exception, not a library fault.
            assert caught.value is error, name
    # A file object that breaks the protocol is named as the fault, not the library.
    with pytest.raises(ValueError, match="more bytes than asked for"):
        alice.sign_stream(_Greedy())
    with pytest.raises(TypeError):
        nemb.verify_stream(alice_key, io.StringIO("text"), signature)


class _FailingPipe(_ReadOnly):
    def __init__(self, error):
        super().__init__(bytes(5000))
        self.error = error

    def read(self, size=-1):
        data = super().read(size)
        if not data:
            raise self.error
        return data


class _Greedy(_ReadOnly):
    def __init__(self):
        super().__init__(b"")

    def read(self, size=-1):
        return bytes(size + 1)


# ---- Running transparency logs ----

ORIGIN = "example.org/log"


@pytest.fixture(scope="module")
def log_identity():
    """The log's signing identity, from a raw seed (no key derivation)."""
    with nemb.SigningIdentity.open(os.urandom(32)) as identity:
        yield identity


class _MemoryStore:
    """A store in a dict keyed by tile path, which counts its writes."""

    def __init__(self):
        self.files = {}
        self.writes = 0

    def read_tile(self, tile):
        return self.files[nemb.tlog_tile_path(tile)]

    def write_tile(self, tile, data):
        self.files[nemb.tlog_tile_path(tile)] = data
        self.writes += 1


def _entry(j: int) -> bytes:
    return b"entry %d " % j + bytes([j % 251]) * (j % 40)


def _leaf(entry: bytes) -> bytes:
    return hashlib.sha256(b"\0" + entry).digest()


def _tree_hash(leaves) -> bytes:
    """The Merkle tree hash of RFC 6962, Section 2.1, over leaf hashes."""
    if not leaves:
        return hashlib.sha256(b"").digest()
    if len(leaves) == 1:
        return leaves[0]
    k = 1 << ((len(leaves) - 1).bit_length() - 1)
    return hashlib.sha256(b"\1" + _tree_hash(leaves[:k]) + _tree_hash(leaves[k:])).digest()


def _bundle(entries) -> bytes:
    """An entry bundle of tlog-tiles: each entry as be16(length) || entry."""
    return b"".join(len(entry).to_bytes(2, "big") + entry for entry in entries)


def _flipped(data: bytes, at: int) -> bytes:
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


def test_tile_paths_follow_the_tile_layout():
    cases = [
        (nemb.Tile(nemb.TILE_HASHES, 0, 0, 256), "tile/0/000"),
        (nemb.Tile(nemb.TILE_HASHES, 1, 5, 17), "tile/1/005.p/17"),
        (nemb.Tile(nemb.TILE_ENTRIES, 0, 1234067, 256), "tile/entries/x001/x234/067"),
        (nemb.Tile(nemb.TILE_HASHES, nemb.MAX_TLOG_TILE_LEVEL, 2**64 - 1, 1),
         "tile/63/x018/x446/x744/x073/x709/x551/615.p/1"),
    ]
    for tile, path in cases:
        assert nemb.tlog_tile_path(tile) == path
    for tile in [(nemb.TILE_HASHES, 0, 0, 0), (nemb.TILE_HASHES, 0, 0, 257), (3, 0, 0, 1),
                 (nemb.TILE_ENTRIES, 1, 0, 1), (nemb.TILE_HASHES, 64, 0, 1)]:
        with pytest.raises(nemb.InvalidArgument, match="names no tile") as caught:
            nemb.tlog_tile_path(nemb.Tile(*tile))
        assert caught.value.reason == nemb.REASON_ARGUMENT
    with pytest.raises(ValueError):
        nemb.tlog_tile_path(nemb.Tile(nemb.TILE_HASHES, -1, 0, 1))


def test_a_folder_log_grows_in_batches_and_checks_whole(tmp_path, log_identity):
    entries = [_entry(j) for j in range(600)]
    entries[300] = b"\xff" * nemb.MAX_TLOG_ENTRY_BYTES
    entries[301] = b"x"
    leaves = [_leaf(entry) for entry in entries]
    key = log_identity.public_key()
    store = nemb.FolderTileStore(tmp_path / "log")
    assert store.read_checkpoint() is None
    size, root = 0, nemb.tlog_root(store, 0)
    assert root == hashlib.sha256(b"").digest()
    sizes = []
    # Batches around the end of the first tile, then across the next two.
    for count in (1, 254, 1, 2, 255, 87):
        stored = store.read_checkpoint()
        if stored is not None:
            assert nemb.checkpoint_verify(stored, ORIGIN, key) == (size, root)
        root = nemb.tlog_append(store, size, root, entries[size:size + count])
        size += count
        assert root == _tree_hash(leaves[:size])
        store.write_checkpoint(nemb.checkpoint_sign(ORIGIN, size, root, log_identity))
        sizes.append(size)
    seen = []
    nemb.tlog_check(store, size, root, lambda index, entry: seen.append((index, entry)))
    assert seen == list(enumerate(entries))

    # The files in the tlog-tiles layout: bundles of entries, level-0 tiles of leaf hashes, and
    # at level 1 the hashes of the full level-0 tiles.
    tiles = tmp_path / "log" / "tile"
    assert (tiles / "entries" / "000").read_bytes() == _bundle(entries[:256])
    assert (tiles / "entries" / "002.p" / "88").read_bytes() == _bundle(entries[512:])
    assert (tiles / "0" / "001").read_bytes() == b"".join(leaves[256:512])
    assert (tiles / "0" / "002.p" / "88").read_bytes() == b"".join(leaves[512:])
    assert (tiles / "1" / "000.p" / "2").read_bytes() == (_tree_hash(leaves[:256]) +
                                                          _tree_hash(leaves[256:512]))
    # Each file was renamed into place whole, with the permissions the umask gives.
    umask = os.umask(0)
    os.umask(umask)
    for path in (tmp_path / "log").rglob("*"):
        assert not path.name.startswith("."), path
        if path.is_file():
            assert path.stat().st_mode & 0o777 == 0o666 & ~umask, path

    # Roots and proofs of the older trees come from the same tiles.
    for old in sizes:
        old_root = _tree_hash(leaves[:old])
        assert nemb.tlog_root(store, size, old) == old_root
        nemb.verify_consistency(old, size, nemb.tlog_prove_consistency(store, size, old),
                                old_root, root)
    for index in (0, 1, 255, 256, 300, 301, 511, 512, 599) + tuple(range(3, 600, 41)):
        leaf = nemb.tlog_leaf_hash(entries[index])
        assert leaf == leaves[index]
        nemb.verify_inclusion(leaf, index, size, nemb.tlog_prove_inclusion(store, size, index),
                              root)
    with pytest.raises(FileNotFoundError):
        nemb.tlog_root(nemb.FolderTileStore(tmp_path / "empty"), 5)


def test_proofs_from_tiles_verify_for_every_index_and_size():
    store = _MemoryStore()
    entries = [_entry(j) for j in range(20)]
    roots = [nemb.tlog_root(store, 0)]
    for size in range(1, 21):
        roots.append(nemb.tlog_append(store, size - 1, roots[-1], [entries[size - 1]]))
    for size in range(1, 21):
        for index in range(size):
            leaf = nemb.tlog_leaf_hash(entries[index])
            proof = nemb.tlog_prove_inclusion(store, 20, index, size)
            nemb.verify_inclusion(leaf, index, size, proof, roots[size])
            for at in range(index % 32, len(proof), 32):  # one byte of every hash
                with pytest.raises(nemb.AuthenticationFailed):
                    nemb.verify_inclusion(leaf, index, size, _flipped(proof, at), roots[size])
        for old in range(1, size + 1):
            proof = nemb.tlog_prove_consistency(store, 20, old, size)
            nemb.verify_consistency(old, size, proof, roots[old], roots[size])
            for at in range(old % 32, len(proof), 32):
                with pytest.raises(nemb.AuthenticationFailed):
                    nemb.verify_consistency(old, size, _flipped(proof, at), roots[old],
                                            roots[size])
    # (what is asked, the size or index refused)
    cases = [
        ("an entry at the tree's size", lambda: nemb.tlog_prove_inclusion(store, 20, 20), 20),
        ("a tree beyond the log", lambda: nemb.tlog_prove_inclusion(store, 20, 0, 21), 21),
        ("a root beyond the log", lambda: nemb.tlog_root(store, 20, 21), 21),
        ("consistency from nothing", lambda: nemb.tlog_prove_consistency(store, 20, 0, 5), 0),
    ]
    for name, call, position in cases:
        with pytest.raises(nemb.InvalidArgument) as caught:
            call()
        assert (caught.value.reason, caught.value.position) == (nemb.REASON_LOG_SIZE,
                                                                position), name
        assert caught.value.detail.endswith(f"the size or index refused is {position}"), name
    with pytest.raises(ValueError):
        nemb.tlog_root(store, -1)


def test_a_changed_store_is_refused_where_it_changed():
    entries = [_entry(j) for j in range(300)]
    full, partial = "tile/entries/000", "tile/entries/001.p/44"
    changed = list(entries)
    changed[7] = changed[290] = b"changed"

    def with_leaves(files, first, last, tile):
        files[tile] = b"".join(_leaf(entry) for entry in changed[first:last])

    # (what changed, how, the error, its reason and position, whether append reads it: it reads
    # only the partial tiles and bundle)
    cases = [
        ("an entry of a full bundle", lambda f: f.update({full: _bundle(changed[:256])}),
         nemb.AuthenticationFailed, nemb.REASON_BUNDLE_MISMATCH, 7, False),
        ("an entry of the partial bundle", lambda f: f.update({partial: _bundle(changed[256:])}),
         nemb.AuthenticationFailed, nemb.REASON_BUNDLE_MISMATCH, 290, True),
        ("an entry and its leaf in a full tile",
         lambda f: (f.update({full: _bundle(changed[:256])}),
                    with_leaves(f, 0, 256, "tile/0/000")),
         nemb.AuthenticationFailed, nemb.REASON_TILE_MISMATCH, 0, False),
        ("an entry and its leaf in the partial tile",
         lambda f: (f.update({partial: _bundle(changed[256:])}),
                    with_leaves(f, 256, 300, "tile/0/001.p/44")),
         nemb.AuthenticationFailed, nemb.REASON_ROOT_MISMATCH, 0, True),
        ("a tile cut short", lambda f: f.update({"tile/0/001.p/44": f["tile/0/001.p/44"][:-1]}),
         nemb.Malformed, nemb.REASON_TILE_SIZE, 1, True),
        ("a tile one byte too long",
         lambda f: f.update({"tile/0/001.p/44": f["tile/0/001.p/44"] + b"\0"}),
         nemb.Malformed, nemb.REASON_TILE_SIZE, 1, True),
        ("a bundle with a byte after its entries",
         lambda f: f.update({partial: f[partial] + b"\0"}),
         nemb.Malformed, nemb.REASON_BUNDLE_MALFORMED, 1, True),
    ]
    for name, change, error, reason, position, append_reads in cases:
        store = _MemoryStore()
        root = nemb.tlog_append(store, 0, nemb.tlog_root(store, 0), entries)
        change(store.files)
        with pytest.raises(error) as caught:
            nemb.tlog_check(store, 300, root)
        assert (caught.value.reason, caught.value.position) == (reason, position), name
        writes = store.writes
        if append_reads:
            with pytest.raises(error) as caught:
                nemb.tlog_append(store, 300, root, [b"one more"])
            assert (caught.value.reason, caught.value.position) == (reason, position), name
            assert store.writes == writes, name  # nothing written
        else:
            nemb.tlog_append(store, 300, root, [b"one more"])
    store = _MemoryStore()
    root = nemb.tlog_append(store, 0, nemb.tlog_root(store, 0), entries)
    writes = store.writes
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.tlog_append(store, 300, _flipped(root, 0), [b"with another root"])
    assert caught.value.reason == nemb.REASON_ROOT_MISMATCH and store.writes == writes
    with pytest.raises(nemb.AuthenticationFailed, match="at entry 7 of the log"):
        store.files[full] = _bundle(changed[:256])
        nemb.tlog_check(store, 300, root)
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.tlog_append(store, 300, root, [b"fine", b""])
    assert (caught.value.reason, caught.value.position) == (nemb.REASON_LOG_ENTRY_SIZE, 1)
    assert "it is entry 2 of those given" in caught.value.detail
    with pytest.raises(nemb.InvalidArgument, match="root has 31 bytes, not 32"):
        nemb.tlog_check(store, 300, root[:31])


class _StoreDown(Exception):
    pass


class _Unreadable(_MemoryStore):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def read_tile(self, tile):
        raise self.error


class _Unwritable(_MemoryStore):
    def __init__(self, files, error):
        super().__init__()
        self.files = dict(files)
        self.error = error

    def write_tile(self, tile, data):
        raise self.error


def test_store_exceptions_come_back_as_themselves(log_identity):
    store = _MemoryStore()
    root = nemb.tlog_append(store, 0, nemb.tlog_root(store, 0), [_entry(j) for j in range(300)])
    checkpoint = nemb.checkpoint_sign(ORIGIN, 300, root, log_identity)
    key = log_identity.public_key()

    def refusing(error):
        def take(index, _entry):
            if index == 5:
                raise error
            taken.append(index)
        return take
    for error in (_StoreDown("the disk went away"), KeyboardInterrupt()):
        taken = []
        unreadable = _Unreadable(error)
        cases = [
            ("root", lambda: nemb.tlog_root(unreadable, 300)),
            ("inclusion", lambda: nemb.tlog_prove_inclusion(unreadable, 300, 5)),
            ("consistency", lambda: nemb.tlog_prove_consistency(unreadable, 300, 5)),
            ("check", lambda: nemb.tlog_check(unreadable, 300, root)),
            ("append, reading", lambda: nemb.tlog_append(unreadable, 300, root, [b"x"])),
            ("append, writing",
             lambda: nemb.tlog_append(_Unwritable(store.files, error), 300, root, [b"x"])),
            ("tlog-proof", lambda: nemb.tlog_proof_make(unreadable, checkpoint, ORIGIN, key, 5)),
            ("check, taking entries", lambda: nemb.tlog_check(store, 300, root, refusing(error))),
        ]
        for name, call in cases:
            with pytest.raises(type(error)) as caught:
                call()
            # The store's own exception, not a library fault.
            assert caught.value is error, name
        assert taken == [0, 1, 2, 3, 4]  # the check stopped at the exception
    # A store that breaks the protocol is named as the fault.
    broken = _MemoryStore()
    broken.read_tile = lambda tile: "text"
    with pytest.raises(TypeError, match="read_tile"):
        nemb.tlog_root(broken, 300)
    with pytest.raises(AttributeError):
        nemb.tlog_append(types.SimpleNamespace(read_tile=store.read_tile), 300, root, [b"x"])
    assert nemb.tlog_root(store, 300) == root  # the library keeps working


# Ed25519 verification (RFC 8032, Sections 5.1.3, 5.1.4 and 5.1.7), the test's own, to check the
# checkpoints' Ed25519 lines as an Ed25519-only client does.
_P = 2**255 - 19
_L = 2**252 + 27742317777372353535851937790883648493
_D = -121665 * pow(121666, _P - 2, _P) % _P


def _ed25519_point(encoded: bytes):
    """The point an encoding names, in extended coordinates; None for an invalid one."""
    y = int.from_bytes(encoded, "little")
    sign, y = y >> 255, y & ((1 << 255) - 1)
    if y >= _P:
        return None
    u, v = (y * y - 1) % _P, (_D * y * y + 1) % _P
    x = u * pow(v, 3, _P) * pow(u * pow(v, 7, _P), (_P - 5) // 8, _P) % _P
    if (v * x * x - u) % _P != 0:
        if (v * x * x + u) % _P != 0:
            return None
        x = x * pow(2, (_P - 1) // 4, _P) % _P
    if x == 0 and sign:
        return None
    if x & 1 != sign:
        x = _P - x
    return (x, y, 1, x * y % _P)


def _ed25519_add(a, b):
    x1, y1, z1, t1 = a
    x2, y2, z2, t2 = b
    p, q = (y1 - x1) * (y2 - x2) % _P, (y1 + x1) * (y2 + x2) % _P
    r, s = 2 * _D * t1 * t2 % _P, 2 * z1 * z2 % _P
    e, f, g, h = q - p, s - r, s + r, q + p
    return (e * f % _P, g * h % _P, f * g % _P, e * h % _P)


def _ed25519_times(scalar: int, point):
    result = (0, 1, 1, 0)
    while scalar:
        if scalar & 1:
            result = _ed25519_add(result, point)
        point = _ed25519_add(point, point)
        scalar >>= 1
    return result


_ED25519_BASE = _ed25519_point(bytes([0x58]) + bytes([0x66]) * 31)


def _ed25519_verify(public_key: bytes, message: bytes, signature: bytes) -> bool:
    a, r = _ed25519_point(public_key), _ed25519_point(signature[:32])
    s = int.from_bytes(signature[32:], "little")
    if a is None or r is None or s >= _L:
        return False
    k = int.from_bytes(hashlib.sha512(signature[:32] + public_key + message).digest(), "little")
    left = _ed25519_times(s, _ED25519_BASE)
    right = _ed25519_add(r, _ed25519_times(k % _L, a))
    # [s]B = R + [k]A, compared projectively.
    return ((left[0] * right[2] - right[0] * left[2]) % _P == 0 and
            (left[1] * right[2] - right[1] * left[2]) % _P == 0)


def test_the_ed25519_verifier_of_these_tests_follows_rfc8032():
    # RFC 8032, Section 7.1, TEST 2 (one message byte).
    public = bytes.fromhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
    signature = bytes.fromhex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")
    assert _ed25519_verify(public, b"\x72", signature)
    assert not _ed25519_verify(public, b"\x73", signature)
    assert not _ed25519_verify(public, b"\x72", _flipped(signature, 40))


def _signature_lines(text: bytes):
    """A signed note's body and its signature lines as (name, key ID, signature)."""
    body, _, lines = text.partition(b"\n\n")
    signatures = []
    for line in lines.decode("utf-8").splitlines():
        dash, name, blob = line.split(" ")
        assert dash == "\u2014"
        blob = base64.b64decode(blob, validate=True)
        signatures.append((name, blob[:4], blob[4:]))
    return body + b"\n", signatures


def _verifier_key(text: str):
    """A verifier key's name and typed key, checking its key ID from its definition."""
    name, key_id, typed = text.split("+", 2)
    typed = base64.b64decode(typed, validate=True)
    assert key_id == hashlib.sha256(name.encode() + b"\n" + typed).digest()[:4].hex()
    return name, typed


def test_checkpoints_are_signed_for_hybrid_and_ed25519_clients(log_identity):
    root = hashlib.sha256(b"a root").digest()
    public = log_identity.public_key()
    plain = nemb.checkpoint_sign(ORIGIN, 42, root, log_identity)
    both = nemb.checkpoint_sign(ORIGIN, 42, root, log_identity, ed25519=True)
    assert both == nemb.checkpoint_sign(ORIGIN, 42, bytearray(root), log_identity, ed25519=True)
    for text in (plain, both):
        assert nemb.checkpoint_verify(text, ORIGIN, public) == (42, root)
    body, lines = _signature_lines(both)
    assert body == f"{ORIGIN}\n42\n{base64.b64encode(root).decode()}\n".encode()
    assert _signature_lines(plain) == (body, lines[:1])

    # The hybrid line names the identity's key by the key ID of its verifier key.
    hybrid = nemb.checkpoint_verifier_key(ORIGIN, log_identity, nemb.NOTE_KEY_HYBRID)
    name, typed = _verifier_key(hybrid)
    assert (name, typed) == (ORIGIN, b"\xffNEMB/1.0 nemb-sign" + public)
    assert nemb.checkpoint_verifier_key_parse(hybrid) == (ORIGIN, nemb.NOTE_KEY_HYBRID, public)
    assert lines[0][:2] == (ORIGIN, bytes.fromhex(hybrid.split("+", 2)[1]))
    # The Ed25519 line verifies with the Ed25519 verifier key alone, over the body.
    ed25519 = nemb.checkpoint_verifier_key(ORIGIN, log_identity, nemb.NOTE_KEY_ED25519)
    name, typed = _verifier_key(ed25519)
    assert name == ORIGIN and typed[0] == 1 and len(typed) == 33
    ed25519_key = typed[1:]
    assert ed25519_key != public[:32]  # a key of its own, not the hybrid key's half
    assert nemb.checkpoint_verifier_key_parse(ed25519) == nemb.VerifierKey(
        ORIGIN, nemb.NOTE_KEY_ED25519, ed25519_key)
    line_name, key_id, signature = lines[1]
    assert (line_name, key_id.hex()) == (ORIGIN, ed25519.split("+")[1])
    assert _ed25519_verify(ed25519_key, body, signature)
    assert not _ed25519_verify(ed25519_key, body.replace(b"42", b"43"), signature)

    # (what is wrong, the call, the error and its reason)
    other_id = ed25519.split("+")[1][::-1]
    cases = [
        ("an origin with a space", lambda: nemb.checkpoint_sign("a log", 1, root, log_identity),
         nemb.InvalidArgument, nemb.REASON_LOG_ORIGIN),
        ("a verifier key for an origin with a plus",
         lambda: nemb.checkpoint_verifier_key("a+b", log_identity, nemb.NOTE_KEY_HYBRID),
         nemb.InvalidArgument, nemb.REASON_LOG_ORIGIN),
        ("a root of 31 bytes", lambda: nemb.checkpoint_sign(ORIGIN, 1, root[:31], log_identity),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT),
        ("an unknown key type", lambda: nemb.checkpoint_verifier_key(ORIGIN, log_identity, 2),
         nemb.InvalidArgument, nemb.REASON_ARGUMENT),
        ("another key ID", lambda: nemb.checkpoint_verifier_key_parse(
            ed25519.replace(ed25519.split("+")[1], other_id)),
         nemb.Malformed, nemb.REASON_VERIFIER_KEY_MALFORMED),
        ("a verifier key cut short", lambda: nemb.checkpoint_verifier_key_parse(hybrid[:-4]),
         nemb.Malformed, nemb.REASON_VERIFIER_KEY_MALFORMED),
        ("another log's name", lambda: nemb.checkpoint_verify(both, "example.org/other", public),
         nemb.AuthenticationFailed, nemb.REASON_CHECKPOINT_ORIGIN),
    ]
    for name, call, error, reason in cases:
        with pytest.raises(error) as caught:
            call()
        assert caught.value.reason == reason, name
    with pytest.raises(nemb.InvalidArgument, match="root has 31 bytes, not 32"):
        nemb.checkpoint_sign(ORIGIN, 1, root[:31], log_identity)
    with pytest.raises(nemb.InvalidArgument, match="not 2"):
        nemb.checkpoint_verifier_key(ORIGIN, log_identity, 2)
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.checkpoint_verifier_key(b"\xff", log_identity, nemb.NOTE_KEY_HYBRID)
    assert "key_type" not in str(caught.value)


def test_tlog_proofs_round_trip_and_refuse_any_change(log_identity):
    store = _MemoryStore()
    entries = [_entry(j) for j in range(300)]
    root = nemb.tlog_append(store, 0, nemb.tlog_root(store, 0), entries)
    checkpoint = nemb.checkpoint_sign(ORIGIN, 300, root, log_identity, ed25519=True)
    key = log_identity.public_key()
    proof = nemb.tlog_proof_make(store, checkpoint, ORIGIN, key, 270, extra=b"\x01\x02\x03")
    assert nemb.tlog_proof_verify(proof, entries[270], ORIGIN, key) == (270, 300, b"\x01\x02\x03")
    plain = nemb.tlog_proof_make(store, checkpoint.decode(), ORIGIN, key, 0)
    assert nemb.tlog_proof_verify(plain.decode(), entries[0], ORIGIN, key) == nemb.ProvenEntry(
        0, 300, None)
    # The text, from the tlog-proof format: its header, the extra data, the index, the inclusion
    # proof's hashes, a blank line, then the checkpoint as it is.
    hashes = nemb.tlog_prove_inclusion(store, 300, 270)
    assert proof == b"".join([b"c2sp.org/tlog-proof@v1\n", b"extra AQID\n", b"index 270\n"] +
                             [base64.b64encode(hashes[at:at + 32]) + b"\n"
                              for at in range(0, len(hashes), 32)] + [b"\n", checkpoint])

    first_hash = proof.index(b"index 270\n") + len(b"index 270\n")
    body = len(proof) - len(checkpoint)
    # (what changed, the proof, the entry, the error and its reason)
    cases = [
        ("another entry", proof, entries[271], nemb.AuthenticationFailed,
         nemb.REASON_PROOF_MISMATCH),
        ("a hash", _changed_letter(proof, first_hash + 5), entries[270],
         nemb.AuthenticationFailed, nemb.REASON_PROOF_MISMATCH),
        ("the index", proof.replace(b"index 270", b"index 271"), entries[270],
         nemb.AuthenticationFailed, nemb.REASON_PROOF_MISMATCH),
        ("the header", _changed_letter(proof, 0), entries[270], nemb.Malformed,
         nemb.REASON_TLOG_PROOF_MALFORMED),
        ("the checkpoint's root", _changed_letter(proof, body + len(ORIGIN) + 6), entries[270],
         nemb.AuthenticationFailed, nemb.REASON_CHECKPOINT_SIGNATURE),
        ("the checkpoint cut short", proof[:-2], entries[270], nemb.Malformed,
         nemb.REASON_CHECKPOINT_MALFORMED),
    ]
    for name, text, entry, error, reason in cases:
        with pytest.raises(error) as caught:
            nemb.tlog_proof_verify(text, entry, ORIGIN, key)
        assert caught.value.reason == reason, name
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.tlog_proof_verify(proof, entries[270], "example.org/other", key)
    assert caught.value.reason == nemb.REASON_CHECKPOINT_ORIGIN
    with pytest.raises(nemb.InvalidArgument) as caught:
        nemb.tlog_proof_make(store, checkpoint, ORIGIN, key, 300)
    assert (caught.value.reason, caught.value.position) == (nemb.REASON_LOG_SIZE, 300)
    with pytest.raises(ValueError, match="None for none"):
        nemb.tlog_proof_make(store, checkpoint, ORIGIN, key, 0, extra=b"")
    # A proof is made only from tiles that lead to the checkpoint's root.
    store.files["tile/0/001.p/44"] = _flipped(store.files["tile/0/001.p/44"], 0)
    with pytest.raises(nemb.AuthenticationFailed) as caught:
        nemb.tlog_proof_make(store, checkpoint, ORIGIN, key, 256)
    assert caught.value.reason == nemb.REASON_ROOT_MISMATCH


def _changed_letter(text: bytes, at: int) -> bytes:
    return text[:at] + (b"B" if text[at:at + 1] == b"A" else b"A") + text[at + 1:]


def test_identity_head_entries_record_an_identity(identity_samples):
    s = identity_samples
    log = (s / "log").read_bytes()
    identity_id, head = nemb.identity_id(log), (s / "head").read_bytes()
    epoch_head = hashlib.sha256(b"an epoch").digest()
    for state in (nemb.IdentityHead(identity_id, head, bytes(32), 0),
                  nemb.IdentityHead(identity_id, head, epoch_head, 2**64 - 1)):
        entry = nemb.tlog_identity_head_encode(state)
        # Its layout: the tag, the three hashes and be64(epoch count).
        assert entry == (b"NEMB/1.1 identity head" + state.identity_id + state.log_head +
                         state.epoch_head + state.epoch_count.to_bytes(8, "big"))
        assert len(entry) == nemb.TLOG_IDENTITY_HEAD_BYTES
        assert nemb.tlog_identity_head_decode(entry) == state
    for state in ((identity_id, head, bytes(32), 1), (identity_id, head, epoch_head, 0)):
        with pytest.raises(nemb.InvalidArgument) as caught:
            nemb.tlog_identity_head_encode(state)
        assert caught.value.reason == nemb.REASON_IDENTITY_HEAD_EPOCHS
    with pytest.raises(ValueError, match="log_head has 32 bytes, not 31"):
        nemb.tlog_identity_head_encode((identity_id, head[:31], bytes(32), 0))
    entry = nemb.tlog_identity_head_encode((identity_id, head, epoch_head, 3))
    for changed in (entry[:-1], entry + b"\0", _flipped(entry, 3),
                    entry[:-40] + bytes(32) + entry[-8:]):
        with pytest.raises(nemb.Malformed) as caught:
            nemb.tlog_identity_head_decode(changed)
        assert caught.value.reason == nemb.REASON_IDENTITY_HEAD_MALFORMED


class _CountingFile(io.BytesIO):
    """A seekable input that counts the bytes read from it."""

    def __init__(self, data):
        super().__init__(data)
        self.bytes_read = 0

    def readinto(self, buffer):
        count = super().readinto(buffer)
        self.bytes_read += count
        return count


def test_containers_in_files_are_inspected_in_place(recipient):
    key, key_file = recipient
    container = nemb.encrypt(os.urandom(1_000_000), [key.public_key()])
    cases = [("complete", container), ("cut short", container[:-1]),
             ("with a byte after it", container + b"x"), ("cut in its header", container[:100])]
    for name, data in cases:
        infile = _CountingFile(b"before" + data)
        infile.seek(6)
        assert nemb.inspect_container(infile) == nemb.inspect_container(data), name
        assert infile.tell() == 6, name
        if name == "complete":
            assert infile.bytes_read < 5000  # the header and the chunks' heads
    for data in (key_file, b"", b"x" * 15):
        with pytest.raises(nemb.Malformed):
            nemb.inspect_container(io.BytesIO(data))
    with pytest.raises(ValueError, match="seekable"):
        nemb.inspect_container(_ReadOnly(container))
    with pytest.raises(TypeError):
        nemb.inspect_container("a path is not a file")
    error = OSError(5, "Input/output error")
    failing = _FailingRead(container, error)
    with pytest.raises(OSError) as caught:
        nemb.inspect_container(failing)
    assert caught.value is error and failing.tell() == 0


class _FailingRead(io.BytesIO):
    def __init__(self, data, error):
        super().__init__(data)
        self.error = error

    def readinto(self, buffer):
        raise self.error


# ---- The guide's examples ----


def _guide_examples():
    """The Python blocks of docs/guide.md, run as one module."""
    guide = pathlib.Path(__file__).resolve().parents[3] / "docs" / "guide.md"
    if not guide.is_file():
        pytest.skip(f"{guide} is not there")
    blocks, block = [], None
    for line in guide.read_text().splitlines():
        if block is None and line == "```python":
            block = []
        elif block is not None and line == "```":
            blocks.append("\n".join(block))
            block = None
        elif block is not None:
            block.append(line)
    assert blocks, "the guide has no Python example"
    namespace = {}
    exec(compile("\n\n".join(blocks), str(guide), "exec"), namespace)  # pylint: disable=exec-used
    return namespace


def test_the_guides_python_examples_work(identity_samples, tmp_path):
    g = _guide_examples()
    alice_file, alice_armor, alice_print = g["make_recipient"]("alice's long passphrase")
    bob_file, bob_armor, bob_print = g["make_recipient"]("bob's long passphrase")
    container = g["encrypt_to_two"](alice_armor, alice_print, bob_armor, bob_print, b"hello")
    with nemb.SecretKey.open(bob_file, "bob's long passphrase") as bob:
        assert nemb.decrypt(container, bob).plaintext == b"hello"
    with pytest.raises(ValueError, match="changed on its way"):
        g["encrypt_to_two"](alice_armor, alice_print, alice_armor, bob_print, b"hello")

    identity = nemb.generate_identity("the sender's passphrase")
    signature, signer = g["sign_release"](identity, "the sender's passphrase", b"manifest")
    g["verify_release"](signer, b"manifest", signature)
    with pytest.raises(nemb.AuthenticationFailed):
        g["verify_release"](signer, b"another manifest", signature)

    with nemb.SigningIdentity.open(identity, "the sender's passphrase") as sender:
        signed = nemb.encrypt(b"from the sender", [alice_armor], sender=sender)
    assert g["decrypt_from"](signed, alice_file, "alice's long passphrase",
                             signer) == b"from the sender"
    with pytest.raises(nemb.AuthenticationFailed):
        g["decrypt_from"](nemb.encrypt(b"x", [alice_armor]), alice_file,
                          "alice's long passphrase", signer)

    s = identity_samples
    log, binding = (s / "log").read_bytes(), (s / "recovery_binding").read_bytes()
    pinned = (s / "identity_id").read_bytes()
    assert g["device_is_trusted"](log, binding, pinned, (s / "new_laptop_key").read_bytes())
    assert not g["device_is_trusted"](log, binding, pinned, (s / "phone_key").read_bytes())
    with pytest.raises(nemb.AuthenticationFailed):
        g["device_is_trusted"](log, binding, bytes(32), (s / "new_laptop_key").read_bytes())

    path = tmp_path / "release.tar"
    path.write_bytes(os.urandom(100000))
    signature_armor, signer_armor = g["sign_file"](identity, "the sender's passphrase", path)
    g["verify_file"](signer_armor, path, signature_armor)
    assert nemb.dearmor_as(signer_armor, nemb.ARMOR_SIGNATURE_KEY).data == signer
    with pytest.raises(nemb.Malformed) as caught:
        g["verify_file"](signer_armor, path, _changed_at(signature_armor, 20, 5))
    assert caught.value.reason == nemb.REASON_ARMOR_CHECKSUM_MISMATCH
    path.write_bytes(os.urandom(100000))
    with pytest.raises(nemb.AuthenticationFailed):
        g["verify_file"](signer_armor, path, signature_armor)

    with nemb.SigningIdentity.open(os.urandom(32)) as laptop, \
            nemb.SigningIdentity.open(os.urandom(32)) as phone, \
            nemb.SigningIdentity.open(os.urandom(32)) as recovery:
        log, binding, pinned = g["start_identity"](laptop, "laptop", recovery.public_key())
        request = nemb.enrolment_request(phone, pinned, "phone")
        grown, labels = g["add_to_identity"](log, binding, pinned, laptop, request)
        assert labels == ["laptop", "phone"]
        assert nemb.identity_verify_pinned(grown, binding, pinned) == 2
        with pytest.raises(nemb.AuthenticationFailed):
            g["add_to_identity"](grown, binding, bytes(32), laptop, request)
        with pytest.raises(nemb.AuthenticationFailed) as caught:
            g["add_to_identity"](grown, binding, pinned, laptop, request)
        assert caught.value.reason == nemb.REASON_IDENTITY_DEVICE_ALREADY_TRUSTED
        # Two epochs, bound by the phone; each container opens with its own epoch's key file.
        file_0, chain, card_0 = g["next_epoch"](grown, binding, pinned, b"", phone, PASSPHRASE)
        file_1, chain, card_1 = g["next_epoch"](grown, binding, pinned, chain, phone, PASSPHRASE)
        assert nemb.epoch_verify(chain) == 2
        to_0, epoch_0 = g["encrypt_to_person"](b"to 0", card_0, pinned)
        to_1, epoch_1 = g["encrypt_to_person"](b"to 1", card_1, pinned)
        assert (epoch_0, epoch_1) == (0, 1)
        with nemb.SecretKey.open(file_0, PASSPHRASE) as key_0, \
                nemb.SecretKey.open(file_1, PASSPHRASE) as key_1:
            assert nemb.decrypt(to_0, key_0).plaintext == b"to 0"
            assert nemb.decrypt(to_1, key_1).plaintext == b"to 1"
            with pytest.raises(nemb.NoRecipient):
                nemb.decrypt(to_1, key_0)
        with pytest.raises(nemb.AuthenticationFailed):
            g["encrypt_to_person"](b"x", card_1, bytes(32))
        with pytest.raises(nemb.AuthenticationFailed):
            g["next_epoch"](grown, binding, pinned, chain, recovery, PASSPHRASE)


def test_the_guides_log_example_works(tmp_path):
    g = _guide_examples()
    folder = tmp_path / "log"
    with nemb.SigningIdentity.open(os.urandom(32)) as log_identity:
        key = log_identity.public_key()
        assert g["append_to_log"](folder, log_identity, [b"first", b"second"]) == 0
        assert g["append_to_log"](folder, log_identity,
                                  [b"entry %d" % j for j in range(300)]) == 2
    proof = g["prove_entry"](folder, key, 257)
    assert g["entry_index"](proof, b"entry 255", key) == 257
    with pytest.raises(nemb.AuthenticationFailed):
        g["entry_index"](proof, b"entry 256", key)
    size, root = nemb.checkpoint_verify((folder / "checkpoint").read_bytes(), g["LOG_ORIGIN"], key)
    assert size == 302
    nemb.tlog_check(nemb.FolderTileStore(folder), size, root)
