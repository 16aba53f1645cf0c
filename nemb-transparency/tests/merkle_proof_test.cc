#include "nemb-transparency/merkle_proof.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-transparency/tests/reference_tree.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::transparency {
namespace {

using test::Hex;
using test::ReferenceTree;

constexpr uint64_t kMaxSize = std::numeric_limits<uint64_t>::max();

Hash hash_from(ByteView bytes) {
  Hash h{};
  EXPECT_EQ(bytes.size(), kHashSize);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kHashSize), h.begin());
  return h;
}

Hash flipped(Hash h, size_t bit) {
  h[bit / 8 % kHashSize] ^= static_cast<uint8_t>(1u << (bit % 8));
  return h;
}

std::optional<TransparencyErrorKind> inclusion_failure(const std::vector<Hash>& proof,
                                                       uint64_t index, uint64_t size,
                                                       const Hash& leaf, const Hash& root) {
  const auto status = verify_inclusion(proof, index, size, leaf, root);
  if (status) {
    return std::nullopt;
  }
  return status.error().kind;
}

std::optional<TransparencyErrorKind> consistency_failure(const std::vector<Hash>& proof, uint64_t m,
                                                         uint64_t n, const Hash& a, const Hash& b) {
  const auto status = verify_consistency(proof, m, n, a, b);
  if (status) {
    return std::nullopt;
  }
  return status.error().kind;
}

TEST(SplitPoint, IsTheLargestPowerOfTwoBelow) {
  struct Case {
    uint64_t n;
    uint64_t k;
  };
  const Case cases[] = {
      {2, 1},
      {3, 2},
      {4, 2},
      {5, 4},
      {8, 4},
      {9, 8},
      {(uint64_t{1} << 32) + 5, uint64_t{1} << 32},
      {uint64_t{1} << 63, uint64_t{1} << 62},
      {(uint64_t{1} << 63) + 1, uint64_t{1} << 63},
      {kMaxSize, uint64_t{1} << 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(split_point(c.n), c.k);
  }
  for (uint64_t n = 2; n <= 4096; ++n) {
    ASSERT_EQ(split_point(n), test::largest_power_below(n)) << n;
  }
}

TEST(SplitPoint, BelowTwoLeavesIsAFault) {
  EXPECT_THROW(static_cast<void>(split_point(1)), InternalFault);
  EXPECT_THROW(static_cast<void>(split_point(0)), InternalFault);
}

TEST(HashChildren, PrefixesTheInteriorNodeByte) {
  Hash left;
  Hash right;
  left.fill(0x11);
  right.fill(0x22);
  Bytes input{0x01};
  input.insert(input.end(), left.begin(), left.end());
  input.insert(input.end(), right.begin(), right.end());
  EXPECT_EQ(Hex(hash_children(left, right)), Hex(crypto::sha256(input)));
}

TEST(ProofHashes, AcceptsWholeHashesUpToSixtyFour) {
  const Bytes max(kMaxProofSize, 0x5A);
  const auto full = ProofHashes::from_bytes(max);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), kMaxProofHashes);
  const auto empty = ProofHashes::from_bytes({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);

  Bytes two(64);
  two[0] = 1;
  two[32] = 2;
  const auto parsed = ProofHashes::from_bytes(two);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ(parsed->view()[0][0], 1);
  EXPECT_EQ(parsed->view()[1][0], 2);

  for (const size_t size :
       {size_t{1}, size_t{31}, size_t{33}, kMaxProofSize + 1, kMaxProofSize + kHashSize}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(ProofHashes::from_bytes(Bytes(size)).has_value());
  }
}

// The 8-leaf tree behind the RFC 6962 test vectors checks the reference tree itself.
TEST(ReferenceTree, MatchesTheRfc6962Tree) {
  NEMB_REQUIRE_VECTORS();
  std::vector<Hash> leaves;
  std::vector<std::pair<uint64_t, Hash>> roots;
  for (auto& v : test::read_vectors("merkle_rfc6962_reference_tree.txt")) {
    SCOPED_TRACE(v.where());
    const std::string kind = v.word("kind");
    if (kind == "leaf") {
      EXPECT_EQ(v.u64("index"), leaves.size());
      const Hash h = test::leaf_hash_of(v.bytes("leaf"));
      EXPECT_EQ(Hex(h), Hex(v.bytes("leaf_hash")));
      leaves.push_back(h);
    } else {
      const uint64_t size = v.u64("tree_size");
      const Bytes root = v.bytes("root");
      if (size == 0) {
        EXPECT_EQ(Hex(root), Hex(crypto::sha256({})));
      } else {
        roots.emplace_back(size, hash_from(root));
      }
    }
  }
  ASSERT_EQ(leaves.size(), 8u);
  ASSERT_EQ(roots.size(), 8u);
  const ReferenceTree tree(leaves);
  for (const auto& [size, root] : roots) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Hex(tree.root(size)), Hex(root));
    for (uint64_t i = 0; i < size; ++i) {
      EXPECT_TRUE(verify_inclusion(tree.inclusion_proof(i, size), i, size, leaves[i], root));
    }
    for (const auto& [old_size, old_root] : roots) {
      if (old_size <= size) {
        EXPECT_TRUE(verify_consistency(tree.consistency_proof(old_size, size), old_size, size,
                                       old_root, root));
      }
    }
  }
}

// Every index of every tree size from 1 to 64: the honest proof verifies, and each single change
// to it is caught.
TEST(VerifyInclusion, EveryIndexOfEverySizeUpTo64) {
  const ReferenceTree tree;
  for (uint64_t n = 1; n <= 64; ++n) {
    const Hash root = tree.root(n);
    for (uint64_t i = 0; i < n; ++i) {
      SCOPED_TRACE(std::to_string(i) + " of " + std::to_string(n));
      const Hash leaf = tree.leaf(i);
      std::vector<Hash> proof = tree.inclusion_proof(i, n);
      ASSERT_EQ(inclusion_failure(proof, i, n, leaf, root), std::nullopt);

      for (size_t j = 0; j < proof.size(); ++j) {
        std::vector<Hash> tampered = proof;
        tampered[j] = flipped(tampered[j], 8 * j + 3);
        EXPECT_EQ(inclusion_failure(tampered, i, n, leaf, root),
                  TransparencyErrorKind::ProofMismatch);
      }
      std::vector<Hash> longer = proof;
      longer.push_back(root);
      EXPECT_EQ(inclusion_failure(longer, i, n, leaf, root), TransparencyErrorKind::ProofMismatch);
      if (!proof.empty()) {
        std::vector<Hash> shorter(proof.begin(), proof.end() - 1);
        EXPECT_EQ(inclusion_failure(shorter, i, n, leaf, root),
                  TransparencyErrorKind::ProofMismatch);
        EXPECT_EQ(inclusion_failure(proof, i, n, flipped(leaf, 0), root),
                  TransparencyErrorKind::ProofMismatch);
        EXPECT_EQ(inclusion_failure(proof, i, n, leaf, flipped(root, 255)),
                  TransparencyErrorKind::ProofMismatch);
      }
      if (i + 1 < n) {
        // The same proof for the neighbouring index, with that leaf's hash, fails.
        EXPECT_NE(inclusion_failure(proof, i + 1, n, tree.leaf(i + 1), root), std::nullopt);
      }
    }
    EXPECT_EQ(inclusion_failure(tree.inclusion_proof(n - 1, n), n, n, tree.leaf(n), root),
              TransparencyErrorKind::IndexOutOfRange);
  }
}

TEST(VerifyInclusion, SizeZeroAndIndexAtSizeCarryTheirValues) {
  const Hash h{};
  auto status = verify_inclusion({}, 0, 0, h, h);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, TransparencyErrorKind::IndexOutOfRange);
  EXPECT_EQ(status.error().first, 0u);
  EXPECT_EQ(status.error().second, 0u);

  status = verify_inclusion({}, kMaxSize, 7, h, h);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, TransparencyErrorKind::IndexOutOfRange);
  EXPECT_EQ(status.error().first, kMaxSize);
  EXPECT_EQ(status.error().second, 7u);
}

TEST(VerifyInclusion, SingleLeafAndTwoLeafTrees) {
  Hash leaf;
  Hash other;
  leaf.fill(0xAA);
  other.fill(0xBB);
  // Size 1: an empty proof, and the leaf is the root.
  EXPECT_TRUE(verify_inclusion({}, 0, 1, leaf, leaf));
  EXPECT_FALSE(verify_inclusion({}, 0, 1, leaf, other));

  // Size 2: index 0 hashes leaf ‖ proof[0], index 1 hashes proof[0] ‖ leaf.
  const std::vector<Hash> proof{other};
  const Hash left_root = test::node_hash_of(leaf, other);
  const Hash right_root = test::node_hash_of(other, leaf);
  EXPECT_TRUE(verify_inclusion(proof, 0, 2, leaf, left_root));
  EXPECT_FALSE(verify_inclusion(proof, 0, 2, leaf, right_root));
  EXPECT_TRUE(verify_inclusion(proof, 1, 2, leaf, right_root));
  EXPECT_FALSE(verify_inclusion(proof, 1, 2, leaf, left_root));
}

// Every pair of sizes 1 <= m <= n <= 64.
TEST(VerifyConsistency, EveryPairOfSizesUpTo64) {
  const ReferenceTree tree;
  std::vector<Hash> roots{Hash{}};
  for (uint64_t n = 1; n <= 64; ++n) {
    roots.push_back(tree.root(n));
  }
  for (uint64_t n = 1; n <= 64; ++n) {
    for (uint64_t m = 1; m <= n; ++m) {
      SCOPED_TRACE(std::to_string(m) + " to " + std::to_string(n));
      const Hash& a = roots[m];
      const Hash& b = roots[n];
      std::vector<Hash> proof = tree.consistency_proof(m, n);
      ASSERT_EQ(consistency_failure(proof, m, n, a, b), std::nullopt);

      for (size_t j = 0; j < proof.size(); ++j) {
        std::vector<Hash> tampered = proof;
        tampered[j] = flipped(tampered[j], 8 * j + 5);
        EXPECT_EQ(consistency_failure(tampered, m, n, a, b), TransparencyErrorKind::ProofMismatch);
      }
      std::vector<Hash> longer = proof;
      longer.push_back(b);
      EXPECT_EQ(consistency_failure(longer, m, n, a, b), TransparencyErrorKind::ProofMismatch);
      if (!proof.empty()) {
        std::vector<Hash> shorter(proof.begin(), proof.end() - 1);
        EXPECT_EQ(consistency_failure(shorter, m, n, a, b), TransparencyErrorKind::ProofMismatch);
      }
      EXPECT_EQ(consistency_failure(proof, m, n, flipped(a, 1), b),
                TransparencyErrorKind::ProofMismatch);
      EXPECT_EQ(consistency_failure(proof, m, n, a, flipped(b, 2)),
                TransparencyErrorKind::ProofMismatch);
      if (m < n) {
        // Exchanged roots do not fit the proof.
        EXPECT_NE(consistency_failure(proof, m, n, b, a), std::nullopt);
      }
      EXPECT_EQ(consistency_failure(proof, n + 1, n, a, b),
                TransparencyErrorKind::InvalidTreeSizes);
    }
    EXPECT_EQ(consistency_failure({}, 0, n, roots[n], roots[n]),
              TransparencyErrorKind::InvalidTreeSizes);
  }
  EXPECT_EQ(consistency_failure({}, 0, 0, roots[1], roots[1]),
            TransparencyErrorKind::InvalidTreeSizes);
}

TEST(VerifyConsistency, InvalidSizesCarryTheirValues) {
  const Hash h{};
  const auto status = verify_consistency({}, 9, 8, h, h);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, TransparencyErrorKind::InvalidTreeSizes);
  EXPECT_EQ(status.error().first, 9u);
  EXPECT_EQ(status.error().second, 8u);
}

TEST(VerifyConsistency, EqualSizesNeedAnEmptyProofAndEqualRoots) {
  Hash a;
  Hash b;
  a.fill(1);
  b.fill(2);
  EXPECT_TRUE(verify_consistency({}, 5, 5, a, a));
  EXPECT_FALSE(verify_consistency({}, 5, 5, a, b));
  const std::vector<Hash> one{a};
  EXPECT_FALSE(verify_consistency(one, 5, 5, a, a));
}

TEST(VerifyConsistency, ProofShapesOfFourToEightAndThreeToFour) {
  const ReferenceTree tree;
  // 4 to 8: the old root is the seed and the one proof hash is the root of leaves 4 … 7.
  const std::vector<Hash> four_to_eight = tree.consistency_proof(4, 8);
  ASSERT_EQ(four_to_eight.size(), 1u);
  const Hash right_half = test::node_hash_of(test::node_hash_of(tree.leaf(4), tree.leaf(5)),
                                             test::node_hash_of(tree.leaf(6), tree.leaf(7)));
  EXPECT_EQ(Hex(four_to_eight[0]), Hex(right_half));
  EXPECT_TRUE(verify_consistency(four_to_eight, 4, 8, tree.root(4), tree.root(8)));

  // 3 to 4: leaf 2 (the seed), leaf 3, then the root of leaves 0 … 1.
  const std::vector<Hash> expected{tree.leaf(2), tree.leaf(3),
                                   test::node_hash_of(tree.leaf(0), tree.leaf(1))};
  EXPECT_TRUE(verify_consistency(expected, 3, 4, tree.root(3), tree.root(4)));
  const std::vector<Hash> reordered{expected[1], expected[0], expected[2]};
  EXPECT_FALSE(verify_consistency(reordered, 3, 4, tree.root(3), tree.root(4)));
}

// Sizes beyond what a test can hash leaf by leaf, with opaque complete subtrees away from the
// leaves the proofs touch.
TEST(VerifyInclusion, LargeTreeSizes) {
  const uint64_t sizes[] = {(uint64_t{1} << 32) + 5, uint64_t{1} << 63, kMaxSize};
  for (const uint64_t n : sizes) {
    for (const uint64_t i : {uint64_t{0}, uint64_t{1} << 31, n / 2 + 3, n - 2, n - 1}) {
      SCOPED_TRACE(std::to_string(i) + " of " + std::to_string(n));
      const ReferenceTree tree = ReferenceTree::synthetic(1, {i});
      const Hash root = tree.root(n);
      const std::vector<Hash> proof = tree.inclusion_proof(i, n);
      ASSERT_LE(proof.size(), kMaxProofHashes);
      EXPECT_EQ(inclusion_failure(proof, i, n, tree.leaf(i), root), std::nullopt);
      EXPECT_EQ(inclusion_failure(proof, i, n, tree.leaf(i ^ 1), root),
                TransparencyErrorKind::ProofMismatch);
      std::vector<Hash> tampered = proof;
      tampered.back() = flipped(tampered.back(), 77);
      EXPECT_EQ(inclusion_failure(tampered, i, n, tree.leaf(i), root),
                TransparencyErrorKind::ProofMismatch);
    }
  }
  // The deepest leaf of the largest tree needs all 64 hashes.
  const ReferenceTree tree = ReferenceTree::synthetic(1, {kMaxSize - 2});
  EXPECT_EQ(tree.inclusion_proof(kMaxSize - 2, kMaxSize).size(), kMaxProofHashes);
}

TEST(VerifyConsistency, LargeTreeSizes) {
  const uint64_t k32 = uint64_t{1} << 32;
  const uint64_t k63 = uint64_t{1} << 63;
  struct Case {
    uint64_t m;
    uint64_t n;
  };
  const Case cases[] = {
      {5, k32 + 5},   {k32, k32 + 5},  {k32 + 5, k63},      {k32 + 4, k32 + 5},
      {k63 - 1, k63}, {k63, k63 + 1},  {k63 + 2, kMaxSize}, {4, kMaxSize},
      {3, k63},       {k63, kMaxSize}, {k32 + 5, k32 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + " to " + std::to_string(c.n));
    const ReferenceTree tree = ReferenceTree::synthetic(1, {c.m - 1});
    const Hash a = tree.root(c.m);
    const Hash b = tree.root(c.n);
    const std::vector<Hash> proof = tree.consistency_proof(c.m, c.n);
    ASSERT_LE(proof.size(), kMaxProofHashes);
    EXPECT_EQ(consistency_failure(proof, c.m, c.n, a, b), std::nullopt);
    if (!proof.empty()) {
      std::vector<Hash> tampered = proof;
      tampered.front() = flipped(tampered.front(), 9);
      EXPECT_EQ(consistency_failure(tampered, c.m, c.n, a, b),
                TransparencyErrorKind::ProofMismatch);
    }
  }
}

// Between sizes above 2^63 an honest proof can need 65 hashes. The check itself follows it, but a
// proof list holds at most 64, so such a proof cannot be presented through ProofHashes.
TEST(VerifyConsistency, SixtyFiveHashProofsAreBeyondTheListLimit) {
  const uint64_t m = (uint64_t{1} << 63) + 1;
  const ReferenceTree tree = ReferenceTree::synthetic(1, {m - 1});
  const std::vector<Hash> proof = tree.consistency_proof(m, kMaxSize);
  ASSERT_EQ(proof.size(), kMaxProofHashes + 1);
  EXPECT_TRUE(verify_consistency(proof, m, kMaxSize, tree.root(m), tree.root(kMaxSize)));
  Bytes bytes;
  for (const Hash& h : proof) {
    bytes.insert(bytes.end(), h.begin(), h.end());
  }
  EXPECT_FALSE(ProofHashes::from_bytes(bytes).has_value());
}

// The RFC 6962 / RFC 9162 proof vectors, with the argument rules of the C interface: hashes of
// exactly 32 bytes and whole-hash proofs of at most 64 hashes.
std::string outcome_of(const Bytes& proof_bytes, const std::vector<Bytes>& hashes,
                       const auto& verify) {
  const auto proof = ProofHashes::from_bytes(proof_bytes);
  for (const Bytes& h : hashes) {
    if (h.size() != kHashSize) {
      return "arg-error";
    }
  }
  if (!proof) {
    return "arg-error";
  }
  return verify(proof->view()) ? "ok" : "auth-fail";
}

TEST(VerifyInclusion, Rfc9162Vectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  for (auto& v : test::read_vectors("merkle_inclusion.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t index = v.u64("leaf_index");
    const uint64_t size = v.u64("tree_size");
    const Bytes leaf = v.bytes("leaf_hash");
    const Bytes root = v.bytes("root");
    const Bytes proof = v.bytes("proof");
    const std::string outcome = outcome_of(proof, {leaf, root}, [&](std::span<const Hash> hashes) {
      return verify_inclusion(hashes, index, size, hash_from(leaf), hash_from(root)).ok();
    });
    EXPECT_EQ(outcome, v.word("expected"));
    ++count;
  }
  EXPECT_EQ(count, 98u);
}

TEST(VerifyConsistency, Rfc9162Vectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  for (auto& v : test::read_vectors("merkle_consistency.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t m = v.u64("size1");
    const uint64_t n = v.u64("size2");
    const Bytes a = v.bytes("root1");
    const Bytes b = v.bytes("root2");
    const Bytes proof = v.bytes("proof");
    const std::string outcome = outcome_of(proof, {a, b}, [&](std::span<const Hash> hashes) {
      return verify_consistency(hashes, m, n, hash_from(a), hash_from(b)).ok();
    });
    EXPECT_EQ(outcome, v.word("expected"));
    ++count;
  }
  EXPECT_EQ(count, 98u);
}

}  // namespace
}  // namespace nemb::transparency
