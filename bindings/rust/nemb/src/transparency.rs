//! Transparency logs: Merkle inclusion and consistency proofs of RFC 9162 SHA-256 trees, and
//! signed checkpoints; and running a log as a C2SP tlog-tiles log over the caller's
//! [`TileStore`]: the caller stores its tiles, entry bundles and latest signed checkpoint (as
//! static files any web server can serve), and the library computes every byte of them, keeping
//! nothing between calls. The proofs made there verify here, and anyone checks an entry offline
//! with a tlog-proof ([`make_proof`], [`verify_proof`]).
//!
//! One writer per store: hold the store's lock from reading its checkpoint to storing the new one,
//! and pass the checkpoint's tree size and root as the state the store is in.

use nemb_sys as sys;

use crate::buffer::{c_text, check, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::{Result, HASH_BYTES, MAX_CHECKPOINT_BYTES, MAX_PROOF_BYTES};

pub use crate::tlog::{
    append, check_log, leaf_hash, log_root, make_proof, parse_verifier_key, prove_consistency,
    prove_inclusion, sign_checkpoint, verifier_key, verify_proof, CheckpointFlags, IdentityHead,
    NoteKeyType, Tile, TileKind, TileRead, TileStore, TlogProof, VerifierKey,
};

/// The tree head a verified checkpoint names.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Checkpoint {
    pub tree_size: u64,
    /// The root hash, [`HASH_BYTES`] bytes.
    pub root: Vec<u8>,
}

fn hashes_problem(proof: &[u8], hashes: &[&[u8]]) -> Detail {
    match hashes.iter().find(|h| h.len() != HASH_BYTES) {
        Some(h) => format!("a hash has {HASH_BYTES} bytes, not {}", h.len()).into(),
        None => format!(
            "a proof is a multiple of {HASH_BYTES} bytes, at most {MAX_PROOF_BYTES}, not {}",
            proof.len()
        )
        .into(),
    }
}

/// Checks a Merkle inclusion proof: that `leaf_hash` is the leaf at `leaf_index` of the tree of
/// `tree_size` leaves with this `root`. `proof` is the proof's hashes back to back, from the leaf
/// upwards. `Ok` when the proof holds, an error of kind `Authentication` when not.
pub fn verify_inclusion(
    leaf_hash: &[u8],
    leaf_index: u64,
    tree_size: u64,
    proof: &[u8],
    root: &[u8],
) -> Result<()> {
    // SAFETY: valid inputs.
    let code = unsafe {
        sys::nemb_transparency_verify_inclusion(
            ptr_of(leaf_hash),
            leaf_hash.len(),
            leaf_index,
            tree_size,
            ptr_of(proof),
            proof.len(),
            ptr_of(root),
            root.len(),
        )
    };
    check("verify inclusion", code, |code| {
        match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => Some(hashes_problem(proof, &[leaf_hash, root])),
        sys::NEMB_ERR_AUTHENTICATION => Some(
            format!("the proof does not place this leaf hash at index {leaf_index} of the tree of {tree_size} with this root").into(),
        ),
        _ => None,
    }
    })
}

/// Checks a Merkle consistency proof: that the tree of `old_size` leaves with `old_root` is a
/// prefix of the tree of `new_size` leaves with `new_root`. `Ok` when the proof holds, an error of
/// kind `Authentication` when not.
pub fn verify_consistency(
    old_size: u64,
    new_size: u64,
    proof: &[u8],
    old_root: &[u8],
    new_root: &[u8],
) -> Result<()> {
    // SAFETY: valid inputs.
    let code = unsafe {
        sys::nemb_transparency_verify_consistency(
            old_size,
            new_size,
            ptr_of(proof),
            proof.len(),
            ptr_of(old_root),
            old_root.len(),
            ptr_of(new_root),
            new_root.len(),
        )
    };
    check("verify consistency", code, |code| {
        match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => Some(hashes_problem(proof, &[old_root, new_root])),
        sys::NEMB_ERR_AUTHENTICATION => Some(
            format!("the proof does not show the tree of {old_size} with the old root as a prefix of the tree of {new_size} with the new root").into(),
        ),
        _ => None,
    }
    })
}

/// Verifies the signed checkpoint text of the transparency log `key_name` with the log's
/// signature public key and returns its tree head.
pub fn verify_checkpoint(text: &[u8], key_name: &str, public_key: &[u8]) -> Result<Checkpoint> {
    const OP: &str = "verify checkpoint";
    let name = c_text(OP, "the key name", key_name)?;
    let mut tree_size = 0;
    let mut root = OutBuffer::new();
    // SAFETY: valid inputs, a NUL-terminated name and valid out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_verify(
            ptr_of(text),
            text.len(),
            name.as_ptr(),
            ptr_of(public_key),
            public_key.len(),
            &mut tree_size,
            root.as_mut_ptr(),
        )
    };
    check(OP, code, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the checkpoint", text, MAX_CHECKPOINT_BYTES)
        }
        sys::NEMB_ERR_NOT_KEY_FILE => Some("the key is not a signature public key".into()),
        sys::NEMB_ERR_MALFORMED => {
            Some("the text is not a checkpoint in its canonical form".into())
        }
        sys::NEMB_ERR_AUTHENTICATION => {
            Some("the checkpoint is not signed by this key under this name".into())
        }
        _ => None,
    })?;
    Ok(Checkpoint { tree_size, root: root.to_vec() })
}
