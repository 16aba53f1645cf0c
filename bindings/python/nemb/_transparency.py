"""Transparency logs: Merkle proofs and signed checkpoints."""

import ctypes
from typing import Tuple

from ._library import BytesLike, _check, _lib, _Out, _bytes, _text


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
