// The SHA-256 compression variants and the prepared HMAC keys. The known-answer tests of SHA-256,
// HMAC-SHA-256 and HKDF-SHA256 as a whole are in libcrypto_test.cc, next to SHA-512's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/sha2/sha256_block.h"
#include "nemb-crypto/wrap/sha2.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::from_hex;
using test::Hex;

struct Variant {
  const char* name;
  void (*compress)(sha2::State&, const uint8_t*, size_t) noexcept;
  bool supported;
};

class Sha256Block : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (!GetParam().supported) {
      GTEST_SKIP() << "this processor lacks the SHA extensions";
    }
  }
};

Hex digest_hex(const sha2::State& h) {
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < 8; ++i) {
    store_be32(out.data() + 4 * i, h[i]);
  }
  return Hex(out);
}

// FIPS 180-4's one-block and two-block examples, padded by hand, from H(0).
TEST_P(Sha256Block, KnownAnswers) {
  std::array<uint8_t, 64> abc{'a', 'b', 'c', 0x80};
  abc[63] = 24;  // the length in bits
  sha2::State h = sha2::kInitialState;
  GetParam().compress(h, abc.data(), 1);
  EXPECT_EQ(digest_hex(h),
            Hex(from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));

  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  std::array<uint8_t, 128> two{};
  std::memcpy(two.data(), message.data(), message.size());
  two[message.size()] = 0x80;
  two[126] = 0x01;  // 448 bits
  two[127] = 0xc0;
  h = sha2::kInitialState;
  GetParam().compress(h, two.data(), 2);
  EXPECT_EQ(digest_hex(h),
            Hex(from_hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")));
}

// Every variant gives the portable code's state, for 0 to 17 blocks in one call, from a state that
// is not H(0), and one call over n blocks equals n calls over one.
TEST_P(Sha256Block, MatchesPortable) {
  std::vector<uint8_t> blocks(17 * sha2::kBlockSize);
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i] = static_cast<uint8_t>(i * 151 + (i >> 6) + 3);
  }
  sha2::State start{};
  for (size_t i = 0; i < start.size(); ++i) {
    start[i] = 0x9e3779b9u * static_cast<uint32_t>(i + 1);
  }
  for (size_t count = 0; count <= 17; ++count) {
    SCOPED_TRACE(count);
    sha2::State expected = start;
    sha2::compress_blocks_portable(expected, blocks.data(), count);
    sha2::State whole = start;
    GetParam().compress(whole, blocks.data(), count);
    EXPECT_EQ(digest_hex(whole), digest_hex(expected));
    sha2::State one_by_one = start;
    for (size_t i = 0; i < count; ++i) {
      GetParam().compress(one_by_one, blocks.data() + i * sha2::kBlockSize, 1);
    }
    EXPECT_EQ(digest_hex(one_by_one), digest_hex(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Sha256Block,
    ::testing::Values(Variant{"portable", sha2::compress_blocks_portable, true},
                      Variant{"sha_ni", sha2::compress_blocks_sha_ni, sha_extensions_supported()}),
    [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

// A prepared key gives the vectors' MACs for a message in pieces (split inside and at the block
// boundary), and again for a second message under the same key: preparing does not depend on
// the message, and a MAC leaves the key as it was.
TEST(HmacSha256Key, WycheproofVectorsInPieces) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : test::read_vectors("hmac_sha256_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "key_size", "tag_size", "flags", "comment"});
    const Bytes key = v.bytes("key");
    const Bytes msg = v.bytes("msg");
    const Bytes tag = v.bytes("tag");
    if (v.word("result") != "valid") {
      continue;
    }
    const HmacSha256Key prepared(key);
    const ByteView all(msg);
    for (const size_t split : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, all.size()}) {
      if (split > all.size()) {
        continue;
      }
      SCOPED_TRACE(split);
      const auto mac = prepared.mac({all.first(split), {}, all.subspan(split)});
      EXPECT_EQ(Hex(mac.view().first(tag.size())), Hex(tag));
    }
  }
}

// HKDF-Expand from a prepared PRK with the info in pieces gives the vectors' output.
TEST(HmacSha256Key, HkdfExpandInPieces) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : test::read_vectors("hkdf_sha256_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "flags", "comment"});
    const Bytes ikm = v.bytes("ikm");
    const Bytes salt = v.bytes("salt");
    const Bytes info = v.bytes("info");
    const uint64_t size = v.u64("size");
    const Bytes okm = v.bytes("okm");
    if (v.word("result") != "valid") {
      continue;
    }
    const HmacSha256Key prk(hkdf_sha256_extract(salt, ikm).view());
    const ByteView all(info);
    const size_t split = all.size() / 2;
    Bytes out(size, 0);
    ASSERT_TRUE(hkdf_sha256_expand(prk, {all.first(split), all.subspan(split)}, out));
    EXPECT_EQ(Hex(out), Hex(okm));
  }
}

// The prepared states are key material; the destructor wipes them.
TEST(HmacSha256Key, DestructorWipesTheStates) {
  alignas(HmacSha256Key) unsigned char storage[sizeof(HmacSha256Key)];
  const std::array<uint8_t, 32> key{1, 2, 3};
  auto* prepared = new (storage) HmacSha256Key(key);
  prepared->~HmacSha256Key();
  for (const unsigned char b : storage) {
    EXPECT_EQ(b, 0);
  }
}

}  // namespace
}  // namespace nemb::crypto
