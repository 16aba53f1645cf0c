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

use crate::buffer::{c_text, check_detail, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::{Result, HASH_BYTES, MAX_CHECKPOINT_BYTES, MAX_KEY_ARGUMENT_BYTES, MAX_PROOF_BYTES};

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

/// What a checkpoint text claims, as [`parse_checkpoint`] reads it: the log it names, its tree
/// size and root. Nothing of it is verified.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct UnverifiedCheckpoint {
    /// The origin line: the name of the log the checkpoint claims to be from.
    pub origin: String,
    pub tree_size: u64,
    /// The root hash, [`HASH_BYTES`] bytes.
    pub root: Vec<u8>,
}

fn hashes_problem(proof: &[u8], hashes: &[&[u8]]) -> Option<Detail> {
    Some(match hashes.iter().find(|h| h.len() != HASH_BYTES) {
        Some(h) => format!("a hash has {} bytes, not {HASH_BYTES}", h.len()).into(),
        None => format!(
            "a proof is a multiple of {HASH_BYTES} bytes, at most {MAX_PROOF_BYTES}, not {}",
            proof.len()
        )
        .into(),
    })
}

/// Checks a Merkle inclusion proof: that `leaf_hash` is the leaf at `leaf_index` of the tree of
/// `tree_size` leaves with this `root`. `proof` is the proof's hashes back to back, from the leaf
/// upwards. `Ok` when the proof holds, an error of kind `Authentication` when not:
/// [`PROOF_INDEX`](crate::Reason::PROOF_INDEX) (its position the index) for an index at or
/// beyond the tree size, [`PROOF_MISMATCH`](crate::Reason::PROOF_MISMATCH) for a proof that does
/// not lead to `root`.
pub fn verify_inclusion(
    leaf_hash: &[u8],
    leaf_index: u64,
    tree_size: u64,
    proof: &[u8],
    root: &[u8],
) -> Result<()> {
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_transparency_verify_inclusion_detailed(
            ptr_of(leaf_hash),
            leaf_hash.len(),
            leaf_index,
            tree_size,
            ptr_of(proof),
            proof.len(),
            ptr_of(root),
            root.len(),
            &mut detail,
        )
    };
    check_detail("verify inclusion", code, &detail, |code| {
        (code == sys::NEMB_ERR_INVALID_ARGUMENT)
            .then(|| hashes_problem(proof, &[leaf_hash, root]))
            .flatten()
    })
}

/// Checks a Merkle consistency proof: that the tree of `old_size` leaves with `old_root` is a
/// prefix of the tree of `new_size` leaves with `new_root`. `Ok` when the proof holds, an error of
/// kind `Authentication` when not: [`PROOF_SIZES`](crate::Reason::PROOF_SIZES) for an old size of
/// 0 or above the new one, [`PROOF_MISMATCH`](crate::Reason::PROOF_MISMATCH) for a proof that does
/// not lead to both roots.
pub fn verify_consistency(
    old_size: u64,
    new_size: u64,
    proof: &[u8],
    old_root: &[u8],
    new_root: &[u8],
) -> Result<()> {
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameter.
    let code = unsafe {
        sys::nemb_transparency_verify_consistency_detailed(
            old_size,
            new_size,
            ptr_of(proof),
            proof.len(),
            ptr_of(old_root),
            old_root.len(),
            ptr_of(new_root),
            new_root.len(),
            &mut detail,
        )
    };
    check_detail("verify consistency", code, &detail, |code| {
        (code == sys::NEMB_ERR_INVALID_ARGUMENT)
            .then(|| hashes_problem(proof, &[old_root, new_root]))
            .flatten()
    })
}

/// Verifies the signed checkpoint text of the transparency log `key_name` with the log's
/// signature public key and returns its tree head. A refusal carries its reason:
/// [`LOG_KEY`](crate::Reason::LOG_KEY) for a key that does not parse,
/// [`CHECKPOINT_MALFORMED`](crate::Reason::CHECKPOINT_MALFORMED) for a text not in its canonical
/// form, [`CHECKPOINT_ORIGIN`](crate::Reason::CHECKPOINT_ORIGIN) for another log's checkpoint,
/// [`CHECKPOINT_UNSIGNED`](crate::Reason::CHECKPOINT_UNSIGNED) when no signature is by the key
/// and [`CHECKPOINT_SIGNATURE`](crate::Reason::CHECKPOINT_SIGNATURE) when one by it does not
/// verify.
pub fn verify_checkpoint(text: &[u8], key_name: &str, public_key: &[u8]) -> Result<Checkpoint> {
    const OP: &str = "verify checkpoint";
    let name = c_text(OP, "the key name", key_name)?;
    let mut tree_size = 0;
    let mut root = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a NUL-terminated name and valid out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_verify_detailed(
            ptr_of(text),
            text.len(),
            name.as_ptr(),
            ptr_of(public_key),
            public_key.len(),
            &mut tree_size,
            root.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => {
            size_problem("the checkpoint", text, MAX_CHECKPOINT_BYTES)
                .or_else(|| size_problem("the key", public_key, MAX_KEY_ARGUMENT_BYTES))
        }
        _ => None,
    })?;
    Ok(Checkpoint { tree_size, root: root.to_vec() })
}

/// Reads a checkpoint text in its one canonical form, as [`verify_checkpoint`] reads it before it
/// looks at any key, and returns what it claims. It checks no signature and knows no log, so what
/// it returns proves nothing: anyone can write a checkpoint for any origin, size and root. It
/// tells a checkpoint from other text and shows what one claims (which log's key to fetch); only
/// [`verify_checkpoint`] with the log's name and key makes the claim the log's. Text that breaks
/// the form is refused with [`CHECKPOINT_MALFORMED`](crate::Reason::CHECKPOINT_MALFORMED).
pub fn parse_checkpoint(text: &[u8]) -> Result<UnverifiedCheckpoint> {
    let (mut origin, mut root) = (OutBuffer::new(), OutBuffer::new());
    let mut tree_size = 0;
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid input and valid out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_parse(
            ptr_of(text),
            text.len(),
            origin.as_mut_ptr(),
            &mut tree_size,
            root.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("parse checkpoint", code, &detail, |code| {
        (code == sys::NEMB_ERR_INVALID_ARGUMENT)
            .then(|| size_problem("the checkpoint", text, MAX_CHECKPOINT_BYTES))
            .flatten()
    })?;
    Ok(UnverifiedCheckpoint { origin: origin.to_text(), tree_size, root: root.to_vec() })
}
