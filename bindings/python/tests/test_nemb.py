"""Tests of the Python binding: every family through the Pythonic API, errors as exceptions with
the library's message, handles that close, and containers exchanged with the command-line tool."""
import os
import subprocess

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
    subprocess.run([cli, "identity", "public", "-o", str(tmp_path / "sigkey"),
                    str(tmp_path / "seed")], check=True)
    subprocess.run([cli, "sign", "-i", str(tmp_path / "seed"), "--context", "py",
                    "-o", str(tmp_path / "sig"), str(tmp_path / "message")], check=True)
    nemb.verify((tmp_path / "sigkey").read_bytes(), b"from the tool",
                (tmp_path / "sig").read_bytes(), context="py")
