"""Transparency logs: Merkle proofs and signed checkpoints."""

import ctypes
from typing import Callable, NamedTuple, Optional, Tuple

from ._library import (HASH_BYTES, MAX_CHECKPOINT_BYTES, MAX_KEY_ARGUMENT_BYTES, MAX_PROOF_BYTES,
                       BytesLike, _call, _lib, _Out, _bytes, _size_problem, _text)


def _hash_arguments(proof: bytes, *hashes: Tuple[bytes, str]) -> Callable[[], Optional[str]]:
    """What NEMB_REASON_ARGUMENT means from a proof check: a hash that is not HASH_BYTES long, or
    a proof that is not whole hashes within its limit."""
    def problem() -> Optional[str]:
        for value, name in hashes:
            if len(value) != HASH_BYTES:
                return f"{name} has {len(value)} bytes, not {HASH_BYTES}"
        if len(proof) > MAX_PROOF_BYTES or len(proof) % HASH_BYTES:
            return (f"proof has {len(proof)} bytes; a proof is a multiple of {HASH_BYTES} bytes, "
                    f"at most {MAX_PROOF_BYTES}")
        return None
    return problem


def verify_inclusion(leaf_hash: BytesLike, leaf_index: int, tree_size: int, proof: BytesLike,
                     root: BytesLike) -> None:
    """Returns if the Merkle inclusion proof holds; raises AuthenticationFailed if not, with
    REASON_PROOF_INDEX (the index as ``position``) for an index at or beyond the tree size and
    REASON_PROOF_MISMATCH for a proof that does not lead to ``root``."""
    leaf_hash = _bytes(leaf_hash, "leaf_hash")
    proof = _bytes(proof, "proof")
    root = _bytes(root, "root")
    _call(_lib.nemb_transparency_verify_inclusion_detailed, leaf_hash, len(leaf_hash), leaf_index,
          tree_size, proof, len(proof), root, len(root),
          arguments=_hash_arguments(proof, (leaf_hash, "leaf_hash"), (root, "root")))


def verify_consistency(old_size: int, new_size: int, proof: BytesLike, old_root: BytesLike,
                       new_root: BytesLike) -> None:
    """Returns if the Merkle consistency proof holds; raises AuthenticationFailed if not, with
    REASON_PROOF_SIZES for an old size of 0 or above the new one and REASON_PROOF_MISMATCH for a
    proof that does not lead to both roots."""
    proof = _bytes(proof, "proof")
    old_root = _bytes(old_root, "old_root")
    new_root = _bytes(new_root, "new_root")
    _call(_lib.nemb_transparency_verify_consistency_detailed, old_size, new_size, proof,
          len(proof), old_root, len(old_root), new_root, len(new_root),
          arguments=_hash_arguments(proof, (old_root, "old_root"), (new_root, "new_root")))


def _checkpoint_text(text: BytesLike) -> bytes:
    return _bytes(text.encode("utf-8") if isinstance(text, str) else text, "text")


def checkpoint_verify(text: BytesLike, key_name: str, public_key: BytesLike) -> Tuple[int, bytes]:
    """Verifies a signed checkpoint of the log key_name; returns (tree size, 32-byte root). A
    refusal carries its ``reason``: NotKeyFile with REASON_LOG_KEY for a key that does not parse,
    Malformed with REASON_CHECKPOINT_MALFORMED for a text not in its canonical form, and
    AuthenticationFailed with REASON_CHECKPOINT_ORIGIN (another log's checkpoint),
    REASON_CHECKPOINT_UNSIGNED (no signature by this key) or REASON_CHECKPOINT_SIGNATURE."""
    text = _checkpoint_text(text)
    public_key = _bytes(public_key, "public_key")
    name = _text(key_name, "key_name")
    size = ctypes.c_uint64()

    def problem() -> Optional[str]:
        # In the order the library checks them.
        too_long = _size_problem(text, "checkpoint", MAX_CHECKPOINT_BYTES)
        if too_long is not None:
            return too_long
        try:
            (name or b"").decode("utf-8")
        except UnicodeDecodeError:
            return "key_name is not valid UTF-8"
        return _size_problem(public_key, "public_key", MAX_KEY_ARGUMENT_BYTES)
    with _Out() as out:
        _call(_lib.nemb_checkpoint_verify_detailed, text, len(text), name, public_key,
              len(public_key), ctypes.byref(size), out.ref, arguments=problem)
        return size.value, out.bytes()


class UnverifiedCheckpoint(NamedTuple):
    """What a checkpoint text claims, as ``checkpoint_parse`` reads it: nothing here is verified."""
    origin: str  # the origin line: the name of the log it claims to be from
    tree_size: int
    root: bytes  # 32 bytes


def checkpoint_parse(text: BytesLike) -> UnverifiedCheckpoint:
    """Reads a checkpoint text in its one canonical form, as ``checkpoint_verify`` reads it before
    it looks at any key, and returns what it claims. No signature is checked and no log is known,
    so this proves nothing: anyone can write a checkpoint for any origin, size and root. It tells
    a checkpoint from other text and shows what one claims (which log to fetch the key of); only
    ``checkpoint_verify`` with the log's name and key makes the claim the log's. Raises Malformed
    with REASON_CHECKPOINT_MALFORMED for text that breaks the form."""
    text = _checkpoint_text(text)
    size = ctypes.c_uint64()
    with _Out() as origin, _Out() as root:
        _call(_lib.nemb_checkpoint_parse, text, len(text), origin.ref, ctypes.byref(size),
              root.ref, arguments=lambda: _size_problem(text, "checkpoint", MAX_CHECKPOINT_BYTES))
        return UnverifiedCheckpoint(origin.bytes().decode("ascii"), size.value, root.bytes())
