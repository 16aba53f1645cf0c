// A reference Merkle tree for tests and benchmarks: roots and proofs built from the recursive
// definitions of RFC 9162, Section 2.1 (MTH, PATH and PROOF), independently of the verifier's
// iterative algorithms.
//
// Trees of any 64-bit size are possible because a complete, aligned subtree that lies away from
// the leaves of interest can be "opaque": its hash is a synthetic value instead of the hash of its
// leaves. Such a tree is still a Merkle tree (one whose large subtrees we never expand), and every
// root and proof below is computed from the same node function, so they agree with each other
// exactly as those of a fully built tree would.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-transparency/merkle_proof.h"

namespace nemb::test {

using transparency::Hash;

// largest_power_below returns the largest power of two strictly below n (n >= 2), by doubling.
inline uint64_t largest_power_below(uint64_t n) {
  uint64_t k = 1;
  while (k < n - k) {
    k *= 2;
  }
  return k;
}

// leaf_hash_of returns SHA-256(0x00 ‖ data) (RFC 9162, Section 2.1.1).
inline Hash leaf_hash_of(ByteView data) {
  Bytes input{0x00};
  input.insert(input.end(), data.begin(), data.end());
  return crypto::sha256(input);
}

// node_hash_of returns SHA-256(0x01 ‖ left ‖ right), written out again here so the tests do not
// rely on the code under test to build their trees.
inline Hash node_hash_of(const Hash& left, const Hash& right) {
  Bytes input{0x01};
  input.insert(input.end(), left.begin(), left.end());
  input.insert(input.end(), right.begin(), right.end());
  return crypto::sha256(input);
}

class ReferenceTree {
 public:
  // A tree whose leaf i hashes the 8 bytes be64(i), with every subtree expanded.
  ReferenceTree() = default;

  // A tree of explicit leaf hashes.
  explicit ReferenceTree(std::vector<Hash> leaves) : leaves_(std::move(leaves)) {}

  // synthetic makes complete aligned subtrees of more than `opaque_above` leaves opaque unless
  // they contain one of `expanded` leaf indices.
  static ReferenceTree synthetic(uint64_t opaque_above, std::vector<uint64_t> expanded) {
    ReferenceTree tree;
    tree.opaque_above_ = opaque_above;
    tree.expanded_ = std::move(expanded);
    return tree;
  }

  Hash leaf(uint64_t i) const {
    if (!leaves_.empty()) {
      return leaves_.at(i);
    }
    uint8_t data[8];
    store_be64(data, i);
    return leaf_hash_of(data);
  }

  // root returns MTH(D[0:n]) for n >= 1.
  Hash root(uint64_t n) const { return mth(0, n); }

  // inclusion_proof returns PATH(m, D[0:n]).
  std::vector<Hash> inclusion_proof(uint64_t m, uint64_t n) const {
    std::vector<Hash> out;
    path(m, 0, n, out);
    return out;
  }

  // consistency_proof returns PROOF(m, D[0:n]) for 0 < m <= n.
  std::vector<Hash> consistency_proof(uint64_t m, uint64_t n) const {
    std::vector<Hash> out;
    subproof(m, 0, n, true, out);
    return out;
  }

 private:
  bool is_opaque(uint64_t lo, uint64_t size) const {
    if (size <= opaque_above_ || (size & (size - 1)) != 0 || lo % size != 0) {
      return false;
    }
    for (const uint64_t e : expanded_) {
      if (e >= lo && e - lo < size) {
        return false;
      }
    }
    return true;
  }

  // mth returns the hash of the size leaves starting at lo.
  Hash mth(uint64_t lo, uint64_t size) const {
    if (size == 1) {
      return leaf(lo);
    }
    if (is_opaque(lo, size)) {
      uint8_t data[17] = {0xA5};
      store_be64(data + 1, lo);
      store_be64(data + 9, size);
      return crypto::sha256(data);
    }
    const uint64_t k = largest_power_below(size);
    return node_hash_of(mth(lo, k), mth(lo + k, size - k));
  }

  // PATH(m, D[lo:lo+n]): the sibling subtrees from the leaf up.
  void path(uint64_t m, uint64_t lo, uint64_t n, std::vector<Hash>& out) const {
    if (n == 1) {
      return;
    }
    const uint64_t k = largest_power_below(n);
    if (m < k) {
      path(m, lo, k, out);
      out.push_back(mth(lo + k, n - k));
    } else {
      path(m - k, lo + k, n - k, out);
      out.push_back(mth(lo, k));
    }
  }

  // SUBPROOF(m, D[lo:lo+n], b).
  void subproof(uint64_t m, uint64_t lo, uint64_t n, bool b, std::vector<Hash>& out) const {
    if (m == n) {
      if (!b) {
        out.push_back(mth(lo, n));
      }
      return;
    }
    const uint64_t k = largest_power_below(n);
    if (m <= k) {
      subproof(m, lo, k, b, out);
      out.push_back(mth(lo + k, n - k));
    } else {
      subproof(m - k, lo + k, n - k, false, out);
      out.push_back(mth(lo, k));
    }
  }

  std::vector<Hash> leaves_;
  uint64_t opaque_above_ = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> expanded_;
};

}  // namespace nemb::test
