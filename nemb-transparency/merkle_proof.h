// Merkle inclusion and consistency proofs over SHA-256 trees (RFC 9162, Section 2.1, the same trees
// as RFC 6962, Section 2.1). The checks are pure functions of their inputs: no state, no keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

constexpr size_t kHashSize = 32;
// A proof holds at most 64 hashes, enough for an inclusion proof in any tree of 64-bit size.
constexpr size_t kMaxProofHashes = 64;
constexpr size_t kMaxProofSize = kMaxProofHashes * kHashSize;

using Hash = std::array<uint8_t, kHashSize>;

// hash_children returns the interior node hash SHA-256(0x01 ‖ left ‖ right) (RFC 9162, Section
// 2.1.1).
Hash hash_children(const Hash& left, const Hash& right);

// split_point returns k(n), the largest power of two strictly less than n (RFC 9162, Section
// 2.1.1). The left subtree of a tree of n leaves holds leaves 0 … k−1. Faults when n < 2.
uint64_t split_point(uint64_t n);

// ProofHashes is an owned list of at most kMaxProofHashes hashes, ordered from the bottom of the
// tree upwards as the log sends them.
class ProofHashes {
 public:
  // from_bytes splits the concatenation of 32-byte hashes. Returns nothing when the length is not
  // a multiple of 32 or exceeds kMaxProofSize.
  static std::optional<ProofHashes> from_bytes(ByteView bytes);

  size_t size() const { return count_; }
  std::span<const Hash> view() const { return std::span<const Hash>(hashes_).first(count_); }

 private:
  std::array<Hash, kMaxProofHashes> hashes_{};
  size_t count_ = 0;
};

// verify_inclusion checks that `leaf_hash` is the leaf at `leaf_index` in the tree of `tree_size`
// leaves whose root is `root` (RFC 9162, Section 2.1.3.2). The proof's direction at each level is
// found by splitting the tree from the root down, then the proof is folded from the leaf up.
// Fails with IndexOutOfRange when leaf_index >= tree_size (so a tree of size 0 proves nothing),
// and with ProofMismatch when the proof has the wrong number of hashes or the recomputed root
// differs from `root`.
[[nodiscard]] Status<TransparencyError> verify_inclusion(std::span<const Hash> proof,
                                                         uint64_t leaf_index, uint64_t tree_size,
                                                         const Hash& leaf_hash, const Hash& root);

// verify_consistency checks that the tree of `old_size` leaves with root `old_root` is a prefix of
// the tree of `new_size` leaves with root `new_root` (RFC 9162, Section 2.1.4.2). Fails with
// InvalidTreeSizes when old_size is 0 or above new_size, and with ProofMismatch when the proof
// has the wrong number of hashes or either recomputed root differs. Equal sizes need an empty
// proof and equal roots. Between sizes above 2^63 a proof can need 65 hashes; the proof lists
// built by ProofHashes hold at most 64, so such a proof is refused there.
[[nodiscard]] Status<TransparencyError> verify_consistency(std::span<const Hash> proof,
                                                           uint64_t old_size, uint64_t new_size,
                                                           const Hash& old_root,
                                                           const Hash& new_root);

}  // namespace nemb::transparency
