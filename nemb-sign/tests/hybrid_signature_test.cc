#include "nemb-sign/hybrid_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "nemb-crypto/wrap/sha2.h"
#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::from_hex;
using test::Hex;

// Seed 00 01 … 1f. The expected values below were computed with an independent HMAC, Ed25519 and
// ML-DSA-65 implementation from the same derivation chain.
std::array<uint8_t, 32> counting_seed() {
  std::array<uint8_t, 32> seed{};
  for (size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<uint8_t>(i);
  }
  return seed;
}

const HybridSigningKey& counting_key() {
  static const HybridSigningKey key = derive_signing_key(SigningSeed(counting_seed()));
  return key;
}

ByteView text(const char* s) { return as_bytes(std::string_view(s)); }

TEST(ExpandSeed, KnownAnswers) {
  const auto seed = counting_seed();
  EXPECT_EQ(Hex(expand_seed(seed, as_bytes(kEd25519SeedLabel)).view()),
            Hex(from_hex("4bcdb74411d9fcd978475556bd00460794c65cddc282dfba895acbe27d186c08")));
  EXPECT_EQ(Hex(expand_seed(seed, as_bytes(kMlDsa65SeedLabel)).view()),
            Hex(from_hex("87b36a2d8e4c20cdae95c7e2d0b55727ff50d8f08fd6af0a6b6e8fa2ab9e5e20")));
  static_assert(kEd25519SeedLabel.size() == 25 && kMlDsa65SeedLabel.size() == 27);
}

TEST(DeriveSigningKey, PublicKeyKnownAnswer) {
  const HybridPublicKey encoded = encode_verifying_key(verifying_key(counting_key()));
  EXPECT_EQ(Hex(ByteView(encoded).first(32)),
            Hex(from_hex("247a4082cd25e34ca43c03a072e192ea03945c29ce4efd7276f41791f9c5bb70")));
  EXPECT_EQ(Hex(crypto::sha256(encoded)),
            Hex(from_hex("161acd4b6a9da3ac9933271f6a84db4c2c601eb2646a51d4127bf682f00bc4f2")));
}

TEST(DeriveSigningKey, DeterministicAndSeedDependent) {
  auto seed = counting_seed();
  const HybridSigningKey again = derive_signing_key(SigningSeed(seed));
  EXPECT_EQ(Hex(encode_verifying_key(again.verifying_key())),
            Hex(encode_verifying_key(counting_key().verifying_key())));
  seed[31] ^= 1;
  const HybridSigningKey other = derive_signing_key(SigningSeed(seed));
  const HybridPublicKey a = encode_verifying_key(other.verifying_key());
  const HybridPublicKey b = encode_verifying_key(counting_key().verifying_key());
  // Both halves change.
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 32, b.begin()));
  EXPECT_FALSE(std::equal(a.begin() + 32, a.end(), b.begin() + 32));
}

TEST(SigningSeedFromBytes, WrongSeedLengths) {
  ASSERT_TRUE(signing_seed_from_bytes(counting_seed()).ok());
  EXPECT_EQ(Hex(signing_seed_from_bytes(counting_seed())->view()), Hex(counting_seed()));
  for (const size_t size : {size_t{0}, size_t{31}, size_t{33}, size_t{64}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> seed(size, 7);
    const auto key = signing_seed_from_bytes(seed);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().kind, SignErrorKind::WrongLength);
    EXPECT_EQ(key.error().expected, 32u);
    EXPECT_EQ(key.error().actual, size);
    EXPECT_EQ(key.error().label, "signing seed");
  }
}

// contains_run returns whether `haystack` holds the 32 bytes of `needle` anywhere.
bool contains_run(ByteView haystack, ByteView needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST(HybridSigningKey, DestructionWipesTheSeeds) {
  const auto seed = counting_seed();
  const Bytes e = from_hex("4bcdb74411d9fcd978475556bd00460794c65cddc282dfba895acbe27d186c08");
  const Bytes xi = from_hex("87b36a2d8e4c20cdae95c7e2d0b55727ff50d8f08fd6af0a6b6e8fa2ab9e5e20");
  alignas(HybridSigningKey) uint8_t storage[sizeof(HybridSigningKey)];
  auto* key = new (storage) HybridSigningKey(derive_signing_key(SigningSeed(seed)));
  const ByteView bytes(storage, sizeof(storage));
  // The key holds the signing seed, the Ed25519 private key e and ξ in its own storage.
  EXPECT_TRUE(contains_run(bytes, seed));
  EXPECT_TRUE(contains_run(bytes, e));
  EXPECT_TRUE(contains_run(bytes, xi));
  key->~HybridSigningKey();
  EXPECT_FALSE(contains_run(bytes, seed));
  EXPECT_FALSE(contains_run(bytes, e));
  EXPECT_FALSE(contains_run(bytes, xi));
}

// The framed copy of a message may hold decrypted metadata (a sender-signature transcript), so it
// lives in wiping storage.
static_assert(std::is_same_v<decltype(frame_message({}, {})), SecretBytes>);

TEST(FrameMessage, Layout) {
  EXPECT_EQ(Hex(frame_message({}, {})), Hex(from_hex("0000000000000000")));
  EXPECT_EQ(Hex(frame_message(text("ctx"), text("message"))),
            Hex(from_hex("00000000000000036374786d657373616765")));
  const SecretBytes challenge = frame_message(text("NEMB/0.5 challenge"), text("m"));
  EXPECT_EQ(Hex(ByteView(challenge).first(8)), Hex(from_hex("0000000000000012")));
  EXPECT_EQ(challenge.size(), 8u + 18u + 1u);
}

TEST(Sign, KnownAnswerAndDeterministic) {
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  // The Ed25519 half of F = 00..03 "ctx" "message".
  EXPECT_EQ(Hex(ByteView(sig).first(64)),
            Hex(from_hex("18efdbb86a060e0fbfccb1d001b4d293bc345a638b8faf882fd29589e4e76592"
                         "ff544864ea91d49e9dab0c7ec46403bd11b1a143654a7ab747775a1390c8fa0e")));
  // The whole signature; its ML-DSA-65 half was checked with an independent verifier.
  EXPECT_EQ(Hex(crypto::sha256(sig)),
            Hex(from_hex("6f51436ca8416473e44bdf2c29a2ac563317a79c6d2ed1688e476001b0b02a5a")));
  EXPECT_EQ(Hex(sign(counting_key(), text("ctx"), text("message"))), Hex(sig));
}

TEST(Verify, RoundTripWithParsedKey) {
  const HybridPublicKey encoded = encode_verifying_key(counting_key().verifying_key());
  const auto parsed = parse_verifying_key(encoded);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Hex(encode_verifying_key(*parsed)), Hex(encoded));
  struct Case {
    const char* name;
    Bytes context;
    Bytes message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"empty context", {}, Bytes(1000, 0x5a)},
      {"reserved-looking context",
       Bytes(text("NEMB/0.5 challenge").begin(), text("NEMB/0.5 challenge").end()), Bytes(59, 1)},
      {"long context", Bytes(4096, 0xc3), Bytes(3, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HybridSignature sig = sign(counting_key(), c.context, c.message);
    EXPECT_TRUE(verify(*parsed, c.context, c.message, sig).ok());
    EXPECT_TRUE(verify(counting_key().verifying_key(), c.context, c.message, sig).ok());
  }
}

TEST(Verify, LengthPrefixSeparatesContextFromMessage) {
  // ("ab", "cd") and ("abc", "d") concatenate to the same bytes.
  const HybridVerifyingKey& key = counting_key().verifying_key();
  const HybridSignature ab = sign(counting_key(), text("ab"), text("cd"));
  const HybridSignature abc = sign(counting_key(), text("abc"), text("d"));
  EXPECT_FALSE(verify(key, text("abc"), text("d"), ab).ok());
  EXPECT_FALSE(verify(key, text("ab"), text("cd"), abc).ok());
  EXPECT_TRUE(verify(key, text("ab"), text("cd"), ab).ok());
  EXPECT_TRUE(verify(key, text("abc"), text("d"), abc).ok());
}

void expect_rejected(const HybridVerifyingKey& key, ByteView context, ByteView message,
                     ByteView signature) {
  const auto verified = verify(key, context, message, signature);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().kind, SignErrorKind::VerificationFailed);
}

TEST(Verify, AnySingleByteChangeFails) {
  const HybridVerifyingKey& key = counting_key().verifying_key();
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  // Every byte of the Ed25519 half, and positions spread over every field of the ML-DSA-65 half
  // (c̃, z, the hint's indices and its counts at the very end).
  std::vector<size_t> positions;
  for (size_t i = 0; i < 64; ++i) {
    positions.push_back(i);
  }
  for (size_t i = 64; i < kHybridSignatureSize; i += 37) {
    positions.push_back(i);
  }
  for (size_t i = kHybridSignatureSize - 70; i < kHybridSignatureSize; ++i) {
    positions.push_back(i);
  }
  for (const size_t pos : positions) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
      SCOPED_TRACE(pos);
      HybridSignature bad = sig;
      bad[pos] ^= flip;
      expect_rejected(key, text("ctx"), text("message"), bad);
    }
  }
}

TEST(Verify, ChangedInputsFail) {
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  const HybridVerifyingKey& key = counting_key().verifying_key();
  expect_rejected(key, text("ctX"), text("message"), sig);
  expect_rejected(key, text("ctx"), text("messagE"), sig);
  expect_rejected(key, text("ctx"), text("message!"), sig);
  expect_rejected(key, {}, text("message"), sig);

  auto other_seed = counting_seed();
  other_seed[0] = 0xff;
  const HybridSigningKey other = derive_signing_key(SigningSeed(other_seed));
  expect_rejected(other.verifying_key(), text("ctx"), text("message"), sig);
}

TEST(Verify, SwappedAndMixedHalvesFail) {
  const HybridVerifyingKey& key = counting_key().verifying_key();
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  const HybridSignature other = sign(counting_key(), text("ctx"), text("other message"));

  // ML-DSA-65 half first, Ed25519 half last: the same 3373 bytes in the other order.
  HybridSignature swapped{};
  std::copy(sig.begin() + 64, sig.end(), swapped.begin());
  std::copy(sig.begin(), sig.begin() + 64, swapped.begin() + 3309);
  expect_rejected(key, text("ctx"), text("message"), swapped);

  // A valid Ed25519 half with the ML-DSA-65 half of another message, and the reverse.
  HybridSignature ed_valid = other;
  std::copy(sig.begin(), sig.begin() + 64, ed_valid.begin());
  expect_rejected(key, text("ctx"), text("message"), ed_valid);
  HybridSignature ml_valid = sig;
  std::copy(other.begin(), other.begin() + 64, ml_valid.begin());
  expect_rejected(key, text("ctx"), text("message"), ml_valid);

  // An all-zero half: S = 0 with R the zero encoding, and a zero ML-DSA-65 signature.
  HybridSignature zero_ed = sig;
  std::fill(zero_ed.begin(), zero_ed.begin() + 64, 0);
  expect_rejected(key, text("ctx"), text("message"), zero_ed);
  HybridSignature zero_ml = sig;
  std::fill(zero_ml.begin() + 64, zero_ml.end(), 0);
  expect_rejected(key, text("ctx"), text("message"), zero_ml);
}

TEST(Verify, Ed25519ScalarNotBelowOrderFails) {
  // S + L satisfies the verification equation when reduced modulo L, but is not canonical.
  static constexpr std::array<uint8_t, 32> kOrderL = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  HybridSignature bad = sig;
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = bad[32 + i] + kOrderL[i] + carry;
    bad[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  expect_rejected(counting_key().verifying_key(), text("ctx"), text("message"), bad);
}

TEST(Verify, WrongSignatureLengths) {
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  for (const size_t size : {size_t{0}, size_t{64}, size_t{3372}, size_t{3374}}) {
    SCOPED_TRACE(size);
    Bytes bytes(sig.begin(), sig.end());
    bytes.resize(size, 0);
    const auto verified =
        verify(counting_key().verifying_key(), text("ctx"), text("message"), bytes);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().kind, SignErrorKind::WrongLength);
    EXPECT_EQ(verified.error().expected, 3373u);
    EXPECT_EQ(verified.error().actual, size);
    EXPECT_EQ(verified.error().label, "signature");
  }
}

TEST(ParseVerifyingKey, WrongLengths) {
  const HybridPublicKey encoded = encode_verifying_key(counting_key().verifying_key());
  for (const size_t size : {size_t{0}, size_t{32}, size_t{1983}, size_t{1985}}) {
    SCOPED_TRACE(size);
    Bytes bytes(encoded.begin(), encoded.end());
    bytes.resize(size, 0);
    const auto parsed = parse_verifying_key(bytes);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, SignErrorKind::WrongLength);
    EXPECT_EQ(parsed.error().expected, 1984u);
    EXPECT_EQ(parsed.error().actual, size);
    EXPECT_EQ(parsed.error().label, "verifying key");
  }
}

TEST(ParseVerifyingKey, Ed25519PointDecoding) {
  const HybridPublicKey encoded = encode_verifying_key(counting_key().verifying_key());
  struct Case {
    const char* name;
    const char* ed25519_hex;
    bool parses;
  };
  const Case cases[] = {
      // y = 2^255 − 18 ≥ p: a non-canonical encoding of y = 1.
      {"y not reduced", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // y = p itself.
      {"y equals p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // y = 2 gives no square root for x.
      {"not on the curve", "0200000000000000000000000000000000000000000000000000000000000000",
       false},
      // y = 1 is x = 0; the sign bit must then be clear.
      {"x zero with sign bit", "0100000000000000000000000000000000000000000000000000000000000080",
       false},
      // The neutral element and the point of order 2 have small order but parse.
      {"neutral element", "0100000000000000000000000000000000000000000000000000000000000000", true},
      {"order two", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      // y = p − 1 with the sign bit: x = 0 again, so refused.
      {"order two with sign bit",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HybridPublicKey bytes = encoded;
    const Bytes ed = from_hex(c.ed25519_hex);
    std::copy(ed.begin(), ed.end(), bytes.begin());
    const auto parsed = parse_verifying_key(bytes);
    ASSERT_EQ(parsed.ok(), c.parses);
    if (parsed.ok()) {
      EXPECT_EQ(Hex(encode_verifying_key(*parsed)), Hex(bytes));
      // A small-order key parses but verifies nothing, not even a signature whose ML-DSA-65
      // half is valid for this key.
      const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
      expect_rejected(*parsed, text("ctx"), text("message"), sig);
    } else {
      EXPECT_EQ(parsed.error().kind, SignErrorKind::InvalidPublicKey);
    }
  }
}

TEST(ParseVerifyingKey, AnyMlDsaHalfParses) {
  HybridPublicKey bytes = encode_verifying_key(counting_key().verifying_key());
  for (size_t i = 32; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  const auto parsed = parse_verifying_key(bytes);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Hex(encode_verifying_key(*parsed)), Hex(bytes));
  const HybridSignature sig = sign(counting_key(), text("ctx"), text("message"));
  expect_rejected(*parsed, text("ctx"), text("message"), sig);
}

}  // namespace
}  // namespace nemb::sign
