// TransparencyError: the error kind shared by the Merkle proof checks and the checkpoint verifier.
#pragma once

#include <cstdint>
#include <string>

namespace nemb::transparency {

enum class TransparencyErrorKind {
  // Inclusion proof for a leaf index at or beyond the tree size.
  IndexOutOfRange,
  // Consistency proof from an old size of 0, or from an old size above the new size.
  InvalidTreeSizes,
  // Wrong number of proof hashes, or recomputed roots that differ from the expected ones.
  ProofMismatch,
  // Checkpoint text that is not in its one canonical form.
  Malformed,
  // No signature line by the expected key.
  MissingSignature,
  // A signature line by the expected key that does not verify.
  BadSignature,
  // The checkpoint's origin differs from the expected key name.
  OriginMismatch,

  // The log's hybrid public key does not parse.
  InvalidPublicKey,
  // An origin to sign under that is not a valid key name.
  InvalidOrigin,
  // A tree size or index beyond the log the caller names, or a log that would outgrow 2^64 - 1
  // entries (carries the size or index).
  SizeOutOfRange,
  // An entry to append that is empty or longer than 65535 bytes (carries its place in the batch).
  EntrySize,
  // The caller's store failed to give a tile (ReadFailed) or to take one, or the caller's entry
  // callback failed (WriteFailed).
  ReadFailed,
  WriteFailed,
  // A tile from the store that is not exactly its width of hashes (carries the tile's level and
  // index).
  TileSize,
  // An entry bundle from the store that is not exactly its width of length-prefixed entries of 1
  // to 65535 bytes (carries the bundle's index).
  MalformedBundle,
  // Tiles from the store that do not hash to the root the caller expects.
  RootMismatch,
  // A full tile whose hash differs from its entry in the tile above (carries the full tile's
  // level and index).
  TileMismatch,
  // An entry of a bundle whose leaf hash differs from its hash in the level-0 tile (carries the
  // entry's index in the log).
  BundleMismatch,
  // A tlog-proof text that is not in its one canonical form.
  MalformedProof,
  // An identity head entry that is not in its one form (MalformedIdentityHead), or values that
  // cannot make one (InvalidIdentityHead: an epoch head without epochs, or epochs without one).
  MalformedIdentityHead,
  InvalidIdentityHead,
  // A verifier key text that is not name+key ID+Base64, of an unknown type, or whose key ID
  // differs from the one its name and key give.
  MalformedVerifierKey,
};

// TransparencyError carries what its kind attaches: the leaf index and tree size for
// IndexOutOfRange, the old and new sizes for InvalidTreeSizes, the checkpoint's origin for
// OriginMismatch, the value or place named above for the kinds of the log's producing side. The
// C interface maps every kind to a result code and a reason, and shows at most `first` as the
// reason's position.
struct TransparencyError {
  TransparencyErrorKind kind;
  // Leaf index (IndexOutOfRange), old size (InvalidTreeSizes), the size or index
  // (SizeOutOfRange), the place in the batch (EntrySize), the tile's or bundle's index (TileSize,
  // MalformedBundle, TileMismatch) or the entry's index (BundleMismatch).
  uint64_t first = 0;
  // Tree size (IndexOutOfRange), new size (InvalidTreeSizes) or the tile's level (TileSize,
  // TileMismatch).
  uint64_t second = 0;
  std::string origin;

  static TransparencyError of(TransparencyErrorKind kind, uint64_t first = 0, uint64_t second = 0) {
    return {kind, first, second, {}};
  }

  static TransparencyError index_out_of_range(uint64_t leaf_index, uint64_t tree_size) {
    return {TransparencyErrorKind::IndexOutOfRange, leaf_index, tree_size, {}};
  }
  static TransparencyError invalid_tree_sizes(uint64_t old_size, uint64_t new_size) {
    return {TransparencyErrorKind::InvalidTreeSizes, old_size, new_size, {}};
  }
  static TransparencyError proof_mismatch() {
    return {TransparencyErrorKind::ProofMismatch, 0, 0, {}};
  }
  static TransparencyError malformed() { return {TransparencyErrorKind::Malformed, 0, 0, {}}; }
  static TransparencyError missing_signature() {
    return {TransparencyErrorKind::MissingSignature, 0, 0, {}};
  }
  static TransparencyError bad_signature() {
    return {TransparencyErrorKind::BadSignature, 0, 0, {}};
  }
  static TransparencyError origin_mismatch(std::string origin) {
    return {TransparencyErrorKind::OriginMismatch, 0, 0, std::move(origin)};
  }
};

}  // namespace nemb::transparency
