#include "nemb-transparency/merkle_proof.h"

#include <algorithm>
#include <bit>

#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::transparency {
namespace {

// Each level of a proof either puts the proof hash on the right of the running hash (the path goes
// down the left subtree) or on the left of it (the path goes down the right subtree).
enum class Direction : uint8_t { kRight, kLeft };

// DirectionList records one direction per level, from the root down. A 64-bit tree size has at
// most 64 levels below its root, so 64 entries always suffice.
class DirectionList {
 public:
  void append(Direction d) {
    check(count_ < entries_.size(), "Merkle direction list overflow");
    entries_[count_++] = d;
  }
  size_t size() const { return count_; }
  // from_bottom returns the direction of the j-th level counted from the bottom of the tree.
  Direction from_bottom(size_t j) const {
    check(j < count_, "Merkle direction index out of range");
    return entries_[count_ - 1 - j];
  }

 private:
  std::array<Direction, 64> entries_{};
  size_t count_ = 0;
};

}  // namespace

Hash hash_children(const Hash& left, const Hash& right) {
  // node = SHA-256(0x01 ‖ left ‖ right)
  std::array<uint8_t, 1 + 2 * kHashSize> input;
  input[0] = 0x01;
  std::copy(left.begin(), left.end(), input.begin() + 1);
  std::copy(right.begin(), right.end(), input.begin() + 1 + kHashSize);
  return crypto::sha256(input);
}

uint64_t split_point(uint64_t n) {
  check(n >= 2, "Merkle split of fewer than two leaves");
  // k(n) = 2^(63 − clz64(n − 1))
  return uint64_t{1} << (63 - std::countl_zero(n - 1));
}

std::optional<ProofHashes> ProofHashes::from_bytes(ByteView bytes) {
  if (bytes.size() % kHashSize != 0 || bytes.size() > kMaxProofSize) {
    return std::nullopt;
  }
  ProofHashes out;
  out.count_ = bytes.size() / kHashSize;
  for (size_t i = 0; i < out.count_; ++i) {
    const ByteView hash = bytes.subspan(i * kHashSize, kHashSize);
    std::copy(hash.begin(), hash.end(), out.hashes_[i].begin());
  }
  return out;
}

Status<TransparencyError> verify_inclusion(std::span<const Hash> proof, uint64_t leaf_index,
                                           uint64_t tree_size, const Hash& leaf_hash,
                                           const Hash& root) {
  if (leaf_index >= tree_size) {
    return fail(TransparencyError::index_out_of_range(leaf_index, tree_size));
  }
  // Top-down: each split says on which side of the path the sibling subtree lies.
  DirectionList directions;
  uint64_t i = leaf_index;
  uint64_t n = tree_size;
  while (n >= 2) {
    const uint64_t k = split_point(n);
    if (i < k) {
      directions.append(Direction::kRight);
      n = k;
    } else {
      directions.append(Direction::kLeft);
      i = checked_sub(i, k);
      n = checked_sub(n, k);
    }
  }
  if (directions.size() != proof.size()) {
    return fail(TransparencyError::proof_mismatch());
  }
  // Bottom-up: the first proof hash is the sibling of the leaf, paired with the deepest split.
  Hash h = leaf_hash;
  for (size_t j = 0; j < proof.size(); ++j) {
    if (directions.from_bottom(j) == Direction::kRight) {
      h = hash_children(h, proof[j]);
    } else {
      h = hash_children(proof[j], h);
    }
  }
  if (h != root) {
    return fail(TransparencyError::proof_mismatch());
  }
  return ok_status();
}

Status<TransparencyError> verify_consistency(std::span<const Hash> proof, uint64_t old_size,
                                             uint64_t new_size, const Hash& old_root,
                                             const Hash& new_root) {
  if (old_size == 0 || old_size > new_size) {
    return fail(TransparencyError::invalid_tree_sizes(old_size, new_size));
  }
  if (old_size == new_size) {
    if (proof.empty() && old_root == new_root) {
      return ok_status();
    }
    return fail(TransparencyError::proof_mismatch());
  }
  // Top-down over the new tree, following the path to the last leaf of the old tree. The old tree
  // is a complete subtree of the new one exactly when the path never turns right, and then its
  // root is the starting point and the proof does not repeat it.
  DirectionList directions;
  bool complete = true;
  uint64_t m = old_size;
  uint64_t n = new_size;
  while (true) {
    const uint64_t k = split_point(n);
    if (m <= k) {
      directions.append(Direction::kRight);
      n = k;
      if (m == k) {
        break;
      }
    } else {
      directions.append(Direction::kLeft);
      m = checked_sub(m, k);
      n = checked_sub(n, k);
      complete = false;
      if (m == n) {
        break;
      }
    }
  }
  const size_t expected_count = directions.size() + (complete ? 0 : 1);
  if (proof.size() != expected_count) {
    return fail(TransparencyError::proof_mismatch());
  }
  // fr folds up to the old root, sr to the new root; both start at the lowest subtree hash, which
  // is the old root itself when the old tree is complete.
  std::span<const Hash> rest = proof;
  Hash seed = old_root;
  if (!complete) {
    seed = proof[0];
    rest = proof.subspan(1);
  }
  Hash fr = seed;
  Hash sr = seed;
  for (size_t j = 0; j < rest.size(); ++j) {
    const Hash& p = rest[j];
    if (directions.from_bottom(j) == Direction::kRight) {
      // The sibling lies beyond the old tree: only the new root covers it.
      sr = hash_children(sr, p);
    } else {
      fr = hash_children(p, fr);
      sr = hash_children(p, sr);
    }
  }
  if (fr != old_root || sr != new_root) {
    return fail(TransparencyError::proof_mismatch());
  }
  return ok_status();
}

}  // namespace nemb::transparency
