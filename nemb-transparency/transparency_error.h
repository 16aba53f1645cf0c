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
};

// TransparencyError carries what its kind attaches: the leaf index and tree size for
// IndexOutOfRange, the old and new sizes for InvalidTreeSizes, the checkpoint's origin for
// OriginMismatch. The C interface maps every kind to a result code and never shows the data.
struct TransparencyError {
  TransparencyErrorKind kind;
  // Leaf index (IndexOutOfRange) or old size (InvalidTreeSizes).
  uint64_t first = 0;
  // Tree size (IndexOutOfRange) or new size (InvalidTreeSizes).
  uint64_t second = 0;
  std::string origin;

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
