#include "nemb-crypto/wrap/ed25519.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::from_hex;
using test::Hex;

std::array<uint8_t, 32> array32(const std::string& hex) {
  const Bytes bytes = from_hex(hex);
  std::array<uint8_t, 32> out{};
  EXPECT_EQ(bytes.size(), out.size()) << hex;
  std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
  return out;
}

const char* class_name(Ed25519PointClass c) {
  switch (c) {
    case Ed25519PointClass::NotAPoint:
      return "NotAPoint";
    case Ed25519PointClass::SmallOrder:
      return "SmallOrder";
    case Ed25519PointClass::Other:
      return "Other";
  }
  return "?";
}

// verify_bytes runs the strict verifier on a signature of any length; anything but 64 bytes is
// invalid (the fixed-size interface leaves the length check to the caller).
bool verify_bytes(const Bytes& pk, const Bytes& message, const Bytes& signature) {
  if (pk.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
    return false;
  }
  return ed25519_verify_strict(FixedView<32>(pk.data(), 32), message,
                               FixedView<64>(signature.data(), 64));
}

bool expected_valid(test::VectorCase& v, const char* field) {
  const std::string word = v.word(field);
  EXPECT_TRUE(word == "valid" || word == "invalid") << v.where() << ": " << word;
  return word == "valid";
}

// Point decoding (RFC 8032 Section 5.1.3) and the small-order test, on hand-picked encodings.
TEST(Ed25519Point, DecodingAndSmallOrder) {
  using enum Ed25519PointClass;
  const std::string ff29(58, 'f');  // 29 bytes of 0xff
  const std::string zero30(60, '0');
  struct Case {
    const char* name;
    std::string encoding;
    Ed25519PointClass expected;
  };
  const Case cases[] = {
      {"base point B", "58" + std::string(62, '6'), Other},
      {"-B (sign bit set)", "58" + std::string(60, '6') + "e6", Other},
      {"y = 3 (canonical)", "03" + zero30 + "00", Other},
      {"y = p - 3, largest canonical y below p that decodes", "ea" + ff29 + "ff7f", Other},
      {"y = 2: (y^2 - 1) / (d y^2 + 1) is not a square", "02" + zero30 + "00", NotAPoint},
      {"y = p - 2: not a square", "eb" + ff29 + "ff7f", NotAPoint},
      {"y = p (non-canonical 0)", "ed" + ff29 + "ff7f", NotAPoint},
      {"y = p + 1 (non-canonical 1)", "ee" + ff29 + "ff7f", NotAPoint},
      {"y = p + 3 (non-canonical, of large order once reduced)", "f0" + ff29 + "ff7f", NotAPoint},
      {"y = 2^255 - 1 (non-canonical 18)", "ff" + ff29 + "ff7f", NotAPoint},
      {"y = p + 3 - 2^240 (byte 30 below 0xff, so y < p)", "f0" + ff29 + "fe7f", Other},
      {"y = 1 with the sign bit: x = 0 has no negative", "01" + zero30 + "80", NotAPoint},
      {"y = -1 with the sign bit: x = 0 has no negative", "ec" + ff29 + "ffff", NotAPoint},
      // The eight torsion points: the neutral element, the point of order 2, both of order 4
      // and all four of order 8.
      {"neutral element (0, 1)", "01" + zero30 + "00", SmallOrder},
      {"order 2: (0, -1)", "ec" + ff29 + "ff7f", SmallOrder},
      {"order 4: y = 0, x even", "00" + zero30 + "00", SmallOrder},
      {"order 4: y = 0, x odd", "00" + zero30 + "80", SmallOrder},
      {"order 8 (1)", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
       SmallOrder},
      {"order 8 (2)", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
       SmallOrder},
      {"order 8 (3)", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
       SmallOrder},
      {"order 8 (4)", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
       SmallOrder},
      // Mixed order: a point of order L plus a torsion point (order 8L) is not small order.
      {"mixed order", "f7badec5b8abeaf699583992219b7b223f1df3fbbea919844e3f7c554a43dd43", Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto encoding = array32(c.encoding);
    EXPECT_STREQ(class_name(ed25519_classify_point(encoding)), class_name(c.expected));
    EXPECT_EQ(ed25519_is_valid_point_encoding(encoding), c.expected != NotAPoint);
  }
}

// Every public key derived from a seed decodes, is not of small order, and neither is its
// negation (the same encoding with the sign bit flipped).
TEST(Ed25519Point, DerivedPublicKeysDecode) {
  std::array<uint8_t, 32> seed{};
  for (uint8_t i = 0; i < 64; ++i) {
    seed[0] = i;
    seed[31] = static_cast<uint8_t>(0xff - i);
    const Ed25519KeyPair key_pair = ed25519_keypair_from_seed(seed);
    std::array<uint8_t, 32> negated = key_pair.public_key;
    negated[31] ^= 0x80;
    EXPECT_EQ(ed25519_classify_point(key_pair.public_key), Ed25519PointClass::Other) << int{i};
    EXPECT_EQ(ed25519_classify_point(negated), Ed25519PointClass::Other) << int{i};
  }
}

// RFC 8032 Section 7.1: key generation from the private key and deterministic signatures.
TEST(Ed25519, Rfc8032Vectors) {
  NEMB_REQUIRE_VECTORS();
  auto cases = test::read_vectors("ed25519_rfc8032.txt");
  EXPECT_EQ(cases.size(), 5u);
  for (auto& v : cases) {
    SCOPED_TRACE(v.where() + " TEST " + v.text("name"));
    const Bytes sk = v.bytes("sk");
    const Bytes message = v.bytes("message");
    const Bytes signature = v.bytes("signature");
    ASSERT_EQ(sk.size(), kEd25519SeedSize);
    const Ed25519KeyPair key_pair = ed25519_keypair_from_seed(FixedView<32>(sk.data(), 32));
    EXPECT_EQ(Hex(key_pair.public_key), Hex(v.bytes("pk")));
    EXPECT_EQ(Hex(key_pair.seed.view()), Hex(sk));
    EXPECT_EQ(Hex(ed25519_sign(key_pair, message)), Hex(signature));
    EXPECT_TRUE(verify_bytes(Bytes(key_pair.public_key.begin(), key_pair.public_key.end()), message,
                             signature));
  }
}

// Wycheproof: S >= L, truncated and padded signatures, non-canonical R, and others.
TEST(Ed25519, WycheproofVectors) {
  NEMB_REQUIRE_VECTORS();
  auto cases = test::read_vectors("ed25519_wycheproof.txt");
  EXPECT_EQ(cases.size(), 151u);
  size_t valid_count = 0;
  for (auto& v : cases) {
    SCOPED_TRACE(v.where() + " tc_id " + std::to_string(v.u64("tc_id")));
    const bool expected = v.has("strict_expected") ? expected_valid(v, "strict_expected")
                                                   : expected_valid(v, "result");
    if (v.has("strict_expected")) {
      v.ignore({"result"});
    }
    v.ignore({"strict_reason", "flags", "comment"});
    EXPECT_EQ(verify_bytes(v.bytes("pk"), v.bytes("message"), v.bytes("signature")), expected);
    valid_count += expected ? 1 : 0;
  }
  EXPECT_GT(valid_count, 0u);
}

// ed25519-speccheck: small and mixed order A and R, S >= L, cofactored versus cofactorless
// equation. Under the strict rules only case 3 is valid.
TEST(Ed25519, SpeccheckVectors) {
  NEMB_REQUIRE_VECTORS();
  auto cases = test::read_vectors("ed25519_speccheck.txt");
  EXPECT_EQ(cases.size(), 12u);
  std::vector<uint64_t> valid_indices;
  for (auto& v : cases) {
    const uint64_t index = v.u64("index");
    SCOPED_TRACE(v.where() + " index " + std::to_string(index) + ": " + v.text("comment"));
    const bool expected = expected_valid(v, "expected");
    v.ignore({"s_range", "a_order", "r_order", "source_cofactored", "source_cofactorless",
              "strict_reason"});
    EXPECT_EQ(verify_bytes(v.bytes("pk"), v.bytes("message"), v.bytes("signature")), expected);
    if (expected) {
      valid_indices.push_back(index);
    }
  }
  EXPECT_EQ(valid_indices, std::vector<uint64_t>{3});
}

// CCTV: every combination of small-order, non-canonical and mixed-order A and R. Besides the
// verdict, the source's flags classify A and R independently of our decoder: every
// non-canonical encoding in this set is refused, every low-order point is SmallOrder, and points
// with only a low-order component (mixed order) are Other.
TEST(Ed25519, CctvVectors) {
  NEMB_REQUIRE_VECTORS();
  auto cases = test::read_vectors("ed25519_cctv.txt");
  EXPECT_EQ(cases.size(), 914u);
  size_t valid_count = 0;
  for (auto& v : cases) {
    SCOPED_TRACE(v.where() + " number " + std::to_string(v.u64("number")));
    std::string flags = ",";
    flags += v.text("flags");
    flags += ',';
    const bool expected = expected_valid(v, "expected");
    v.ignore({"strict_reason"});
    const Bytes pk = v.bytes("pk");
    const Bytes signature = v.bytes("signature");
    EXPECT_EQ(verify_bytes(pk, v.bytes("message"), signature), expected);
    valid_count += expected ? 1 : 0;

    ASSERT_EQ(pk.size(), 32u);
    ASSERT_EQ(signature.size(), 64u);
    auto flagged_class = [&](const std::string& which) {
      if (flags.find(",non_canonical_" + which + ",") != std::string::npos) {
        return Ed25519PointClass::NotAPoint;
      }
      if (flags.find(",low_order_" + which + ",") != std::string::npos) {
        return Ed25519PointClass::SmallOrder;
      }
      return Ed25519PointClass::Other;
    };
    EXPECT_STREQ(class_name(ed25519_classify_point(FixedView<32>(pk.data(), 32))),
                 class_name(flagged_class("A")));
    EXPECT_STREQ(class_name(ed25519_classify_point(FixedView<32>(signature.data(), 32))),
                 class_name(flagged_class("R")));
  }
  EXPECT_GT(valid_count, 0u);
}

class Ed25519SignedMessage : public ::testing::Test {
 protected:
  Ed25519SignedMessage()
      : key_pair_(ed25519_keypair_from_seed(array32(std::string(64, 'a')))),
        message_(from_hex("6d657373616765")),
        signature_(ed25519_sign(key_pair_, message_)) {}

  bool verify(const std::array<uint8_t, 32>& pk, const Bytes& message,
              const std::array<uint8_t, 64>& signature) const {
    return ed25519_verify_strict(pk, message, signature);
  }

  Ed25519KeyPair key_pair_;
  Bytes message_;
  std::array<uint8_t, 64> signature_;
};

TEST_F(Ed25519SignedMessage, SigningIsDeterministicAndVerifies) {
  EXPECT_EQ(Hex(ed25519_sign(key_pair_, message_)), Hex(signature_));
  EXPECT_TRUE(verify(key_pair_.public_key, message_, signature_));
  EXPECT_TRUE(ed25519_verify_strict(key_pair_.public_key, {}, ed25519_sign(key_pair_, {})));
}

// Flipping any single bit of the signature, the message or the key makes verification fail.
TEST_F(Ed25519SignedMessage, EveryBitFlipIsRejected) {
  for (size_t bit = 0; bit < kEd25519SignatureSize * 8; ++bit) {
    auto signature = signature_;
    signature[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(verify(key_pair_.public_key, message_, signature)) << "signature bit " << bit;
  }
  for (size_t bit = 0; bit < message_.size() * 8; ++bit) {
    Bytes message = message_;
    message[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(verify(key_pair_.public_key, message, signature_)) << "message bit " << bit;
  }
  for (size_t bit = 0; bit < kEd25519PublicKeySize * 8; ++bit) {
    auto pk = key_pair_.public_key;
    pk[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(verify(pk, message_, signature_)) << "public key bit " << bit;
  }
  Bytes longer = message_;
  longer.push_back(0);
  EXPECT_FALSE(verify(key_pair_.public_key, longer, signature_));
}

// S + L satisfies the verification equation exactly as S does, but S must be below L.
TEST_F(Ed25519SignedMessage, ScalarNotBelowOrderIsRejected) {
  const auto order = array32("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  auto signature = signature_;
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify(key_pair_.public_key, message_, signature));

  // S = L itself is out of range.
  auto at_order = signature_;
  std::copy(order.begin(), order.end(), at_order.begin() + 32);
  EXPECT_FALSE(verify(key_pair_.public_key, message_, at_order));
}

// A signature by one key does not verify under another, nor under the neutral element or any
// other small-order key.
TEST_F(Ed25519SignedMessage, OtherAndSmallOrderKeysAreRejected) {
  const Ed25519KeyPair other = ed25519_keypair_from_seed(array32(std::string(64, 'b')));
  EXPECT_FALSE(verify(other.public_key, message_, signature_));
  EXPECT_FALSE(verify(array32("01" + std::string(62, '0')), message_, signature_));
  EXPECT_FALSE(verify(array32(std::string(64, '0')), message_, signature_));
}

}  // namespace
}  // namespace nemb::crypto
