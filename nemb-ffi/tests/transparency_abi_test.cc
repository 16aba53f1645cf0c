// The transparency exports as a C caller sees them: argument rules, result codes, and the RFC 6962
// / RFC 9162 proof vectors run through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nemb.h"

#include "testing/vector_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMaxSize = UINT64_MAX;

Bytes hash_filled(uint8_t value) { return Bytes(32, value); }

int32_t inclusion(const Bytes& leaf, uint64_t index, uint64_t size, const Bytes& proof,
                  const Bytes& root) {
  return nemb_transparency_verify_inclusion(leaf.data(), leaf.size(), index, size, proof.data(),
                                            proof.size(), root.data(), root.size());
}

int32_t consistency(uint64_t old_size, uint64_t new_size, const Bytes& proof, const Bytes& a,
                    const Bytes& b) {
  return nemb_transparency_verify_consistency(old_size, new_size, proof.data(), proof.size(),
                                              a.data(), a.size(), b.data(), b.size());
}

int32_t code_of(const std::string& expected) {
  if (expected == "ok") {
    return NEMB_OK;
  }
  if (expected == "auth-fail") {
    return NEMB_ERR_AUTHENTICATION;
  }
  EXPECT_EQ(expected, "arg-error");
  return NEMB_ERR_INVALID_ARGUMENT;
}

TEST(TransparencyExports, InclusionVectors) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : nemb::test::read_vectors("merkle_inclusion.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t index = v.u64("leaf_index");
    const uint64_t size = v.u64("tree_size");
    const Bytes leaf = v.bytes("leaf_hash");
    const Bytes root = v.bytes("root");
    const Bytes proof = v.bytes("proof");
    EXPECT_EQ(inclusion(leaf, index, size, proof, root), code_of(v.word("expected")));
  }
}

TEST(TransparencyExports, ConsistencyVectors) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : nemb::test::read_vectors("merkle_consistency.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t m = v.u64("size1");
    const uint64_t n = v.u64("size2");
    const Bytes a = v.bytes("root1");
    const Bytes b = v.bytes("root2");
    const Bytes proof = v.bytes("proof");
    EXPECT_EQ(consistency(m, n, proof, a, b), code_of(v.word("expected")));
  }
}

// The cases that need no hashing: a one-leaf tree and equal tree sizes.
TEST(TransparencyExports, ProofsWithoutHashing) {
  const Bytes leaf = hash_filled(0xAA);
  const Bytes other = hash_filled(0xBB);
  EXPECT_EQ(nemb_transparency_verify_inclusion(leaf.data(), 32, 0, 1, nullptr, 0, leaf.data(), 32),
            NEMB_OK);
  EXPECT_EQ(inclusion(leaf, 0, 1, {}, other), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(
      nemb_transparency_verify_consistency(9, 9, nullptr, 0, leaf.data(), 32, leaf.data(), 32),
      NEMB_OK);
  EXPECT_EQ(consistency(9, 9, {}, leaf, other), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(9, 9, leaf, leaf, leaf), NEMB_ERR_AUTHENTICATION);
}

// Sizes and indices are never argument errors: they make the proof fail.
TEST(TransparencyExports, SizesAndIndicesThatCannotVerifyAreAuthenticationFailures) {
  const Bytes h = hash_filled(1);
  EXPECT_EQ(inclusion(h, 0, 0, {}, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(inclusion(h, 1, 1, {}, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(inclusion(h, kMaxSize, kMaxSize, {}, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(0, 0, {}, h, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(0, 5, {}, h, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(6, 5, {}, h, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(kMaxSize, 1, {}, h, h), NEMB_ERR_AUTHENTICATION);
}

// A 64-hash proof is examined: for the deepest leaf of the largest tree it has the right length,
// and an arbitrary one fails as a proof, not as an argument.
TEST(TransparencyExports, SixtyFourHashProofIsExamined) {
  const Bytes h = hash_filled(2);
  const Bytes proof(2048, 0x33);
  EXPECT_EQ(inclusion(h, kMaxSize - 2, kMaxSize, proof, h), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(kMaxSize - 1, kMaxSize, proof, h, h), NEMB_ERR_AUTHENTICATION);
}

TEST(TransparencyExports, ArgumentErrors) {
  const Bytes h = hash_filled(3);
  const Bytes h31(31, 3);
  const Bytes h33(33, 3);
  const Bytes p33(33, 4);
  const Bytes p2049(2049, 4);
  const Bytes p2080(2080, 4);
  const uint8_t* hp = h.data();
  struct Case {
    const char* name;
    int32_t inclusion_code;
    int32_t consistency_code;
  };
  const Case cases[] = {
      {"null leaf hash / null old root",
       nemb_transparency_verify_inclusion(nullptr, 32, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, nullptr, 32, hp, 32)},
      {"null leaf hash with length 0 / null old root with length 0",
       nemb_transparency_verify_inclusion(nullptr, 0, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, nullptr, 0, hp, 32)},
      {"null root / null new root",
       nemb_transparency_verify_inclusion(hp, 32, 0, 1, nullptr, 0, nullptr, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, hp, 32, nullptr, 32)},
      {"hash length 0", nemb_transparency_verify_inclusion(hp, 0, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, hp, 32, hp, 0)},
      {"hash of 31 bytes", inclusion(h31, 0, 1, {}, h), consistency(1, 1, {}, h, h31)},
      {"hash of 33 bytes", inclusion(h, 0, 1, {}, h33), consistency(1, 1, {}, h33, h)},
      {"null proof with a length",
       nemb_transparency_verify_inclusion(hp, 32, 0, 2, nullptr, 32, hp, 32),
       nemb_transparency_verify_consistency(1, 2, nullptr, 32, hp, 32, hp, 32)},
      {"proof of 33 bytes", inclusion(h, 0, 2, p33, h), consistency(1, 2, p33, h, h)},
      {"proof of 2049 bytes", inclusion(h, 0, 2, p2049, h), consistency(1, 2, p2049, h, h)},
      {"proof of 65 hashes", inclusion(h, 0, 2, p2080, h), consistency(1, 2, p2080, h, h)},
      {"largest proof length",
       nemb_transparency_verify_inclusion(hp, 32, 0, 2, hp, SIZE_MAX, hp, 32),
       nemb_transparency_verify_consistency(1, 2, hp, SIZE_MAX, hp, 32, hp, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.inclusion_code, NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(c.consistency_code, NEMB_ERR_INVALID_ARGUMENT);
  }
}

TEST(TransparencyExports, KeepWorkingAfterAPanic) {
  const Bytes h = hash_filled(5);
  EXPECT_EQ(nemb_test_panic(), NEMB_ERR_PANIC);
  EXPECT_EQ(inclusion(h, 0, 1, {}, h), NEMB_OK);
  EXPECT_EQ(consistency(3, 3, {}, h, h), NEMB_OK);
}

}  // namespace
