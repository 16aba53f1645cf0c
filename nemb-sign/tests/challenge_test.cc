#include "nemb-sign/challenge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/endian.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::from_hex;
using test::Hex;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

ChallengeNonce nonce_of(uint8_t fill) {
  ChallengeNonce nonce;
  nonce.fill(fill);
  return nonce;
}

Challenge make(uint8_t fill, std::string purpose, uint64_t issued_at, uint64_t lifetime) {
  return Challenge{nonce_of(fill), std::move(purpose), issued_at, lifetime};
}

// numbered_nonce returns a nonce that ends in be32(n), for sets of many entries; its first byte
// is 0x4e, which no nonce_of(fill) below uses.
ChallengeNonce numbered_nonce(uint32_t n) {
  ChallengeNonce nonce = nonce_of(0x4e);
  store_be32(nonce.data() + 28, n);
  return nonce;
}

// kManyNonces entries accepted in one order expire in another: entry i expires at
// scrambled_expiry(i), a permutation of 0 … kManyNonces − 1 (7919 is prime to 10,000).
constexpr uint32_t kManyNonces = 10000;
uint64_t scrambled_expiry(uint32_t i) { return (uint64_t{i} * 7919) % kManyNonces; }

TEST(SpentNonces, PurgeAndLookupOverManyEntries) {
  SpentNonces spent;
  for (uint32_t i = 0; i < kManyNonces; ++i) {
    spent.add(numbered_nonce(i), scrambled_expiry(i));
  }
  ASSERT_EQ(spent.size(), kManyNonces);

  // A purge at now removes exactly the entries expiring before now, wherever they stand, and
  // keeps the rest in the order they were accepted.
  for (const uint64_t now : {uint64_t{0}, uint64_t{1}, uint64_t{2500}, uint64_t{2500},
                             uint64_t{7000}, uint64_t{kManyNonces - 1}}) {
    SCOPED_TRACE(now);
    spent.purge(now);
    EXPECT_EQ(spent.size(), kManyNonces - now);
    for (uint32_t i = 0; i < kManyNonces; ++i) {
      ASSERT_EQ(spent.contains(numbered_nonce(i)), scrambled_expiry(i) >= now) << i;
    }
    const std::vector<SpentNonce> entries = spent.entries();
    ASSERT_EQ(entries.size(), spent.size());
    uint32_t previous = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
      const uint32_t i = load_be32(entries[k].nonce.data() + 28);
      EXPECT_TRUE(k == 0 || i > previous) << "accepted order at " << k;
      EXPECT_EQ(entries[k].expires_at, scrambled_expiry(i));
      previous = i;
    }
  }

  // A purged nonce can be accepted again, and takes its place at the end.
  spent.add(numbered_nonce(0), kMax);
  EXPECT_TRUE(spent.contains(numbered_nonce(0)));
  EXPECT_EQ(load_be32(spent.entries().back().nonce.data() + 28), 0u);
  spent.purge(kMax);
  EXPECT_EQ(spent.size(), 1u);
  EXPECT_TRUE(spent.contains(numbered_nonce(0)));
}

TEST(ChallengeEncoding, Layout) {
  EXPECT_EQ(encode_challenge(make(1, "", 0, 0)).size(), 56u);
  const Bytes abc = encode_challenge(make(0xaa, "abc", 0x0102030405060708, 60));
  ASSERT_EQ(abc.size(), 59u);
  EXPECT_EQ(Hex(ByteView(abc).first(32)), Hex(nonce_of(0xaa)));
  EXPECT_EQ(Hex(ByteView(abc).subspan(32)), Hex(from_hex("0000000000000003"
                                                         "616263"
                                                         "0102030405060708"
                                                         "000000000000003c")));
}

TEST(ChallengeEncoding, DecodeRoundTrip) {
  for (const Challenge& c : {make(3, "", 0, 0), make(4, "log in to example.org", 1000, 60),
                             make(5, std::string("a\0b", 3), kMax, kMax),
                             make(6, std::string(4040, 'x'), 1, 2), make(7, "h\xc3\xa9", 9, 9)}) {
    SCOPED_TRACE(c.purpose.size());
    const Bytes encoded = encode_challenge(c);
    const auto decoded = decode_challenge(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(Hex(decoded->nonce), Hex(c.nonce));
    EXPECT_EQ(decoded->purpose, c.purpose);
    EXPECT_EQ(decoded->issued_at, c.issued_at);
    EXPECT_EQ(decoded->lifetime, c.lifetime);
    EXPECT_EQ(Hex(encode_challenge(*decoded)), Hex(encoded));
  }
}

Bytes with_length_field(Bytes bytes, uint64_t n) {
  store_be64(bytes.data() + 32, n);
  return bytes;
}

TEST(ChallengeEncoding, MalformedInputs) {
  const Bytes good = encode_challenge(make(1, "abc", 1000, 60));
  Bytes appended = good;
  appended.push_back(0);
  const Bytes removed(good.begin(), good.end() - 1);
  Bytes bad_utf8 = good;
  bad_utf8[40] = 0xff;
  const Bytes overlong = encode_challenge(make(1, "\xc0\xaf", 0, 0));
  const Bytes surrogate = encode_challenge(make(1, "\xed\xa0\x80", 0, 0));
  const Bytes truncated_sequence = encode_challenge(make(1, "ab\xe2\x82", 0, 0));
  const Bytes forty(good.begin(), good.begin() + 40);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"39 bytes", Bytes(good.begin(), good.begin() + 39)},
      {"40 bytes, n = 3", forty},
      {"40 bytes, n = 0", with_length_field(forty, 0)},
      {"one byte appended", appended},
      {"one byte removed", removed},
      {"n one too large", with_length_field(good, 4)},
      {"n one too small", with_length_field(good, 2)},
      {"n exceeds the input", with_length_field(good, 1u << 20)},
      // With r bytes after offset 40 and r < 16, n = 2^64 − 16 + r makes n + 16 wrap around to
      // r in 64 bits; none of these may match.
      {"n = 2^64 - 16 on 40 bytes", with_length_field(forty, kMax - 15)},
      {"n = 2^64 - 15 on 41 bytes",
       with_length_field(Bytes(good.begin(), good.begin() + 41), kMax - 14)},
      {"n = 2^64 - 1 on 55 bytes", with_length_field(Bytes(good.begin(), good.begin() + 55), kMax)},
      {"n = 2^64 - 1 on 59 bytes", with_length_field(good, kMax)},
      {"purpose 0xff", bad_utf8},
      {"overlong purpose", overlong},
      {"surrogate purpose", surrogate},
      {"truncated purpose sequence", truncated_sequence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_challenge(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().kind, SignErrorKind::MalformedChallenge);
  }
}

TEST(ChallengeExpiry, SaturatesAtMaximum) {
  struct Case {
    uint64_t issued_at, lifetime, expected;
  };
  const Case cases[] = {
      {1000, 60, 1060}, {0, 0, 0},          {kMax - 1, 1, kMax}, {kMax - 1, 2, kMax},
      {kMax, 0, kMax},  {kMax, kMax, kMax}, {1, kMax, kMax},     {kMax / 2 + 1, kMax / 2 + 1, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.issued_at << " + " << c.lifetime);
    EXPECT_EQ(expires_at(Challenge{{}, "", c.issued_at, c.lifetime}), c.expected);
  }
}

TEST(NewChallenge, DrawsTheNonce) {
  Bytes nonce(32);
  for (size_t i = 0; i < nonce.size(); ++i) {
    nonce[i] = static_cast<uint8_t>(0xc0 + i);
  }
  test::FixedRandom random(nonce);
  const auto challenge = new_challenge(random, "p", 5, 6);
  ASSERT_TRUE(challenge.ok());
  EXPECT_EQ(Hex(challenge->nonce), Hex(nonce));
  EXPECT_EQ(challenge->purpose, "p");
  EXPECT_EQ(challenge->issued_at, 5u);
  EXPECT_EQ(challenge->lifetime, 6u);

  test::FailingRandom failing(0);
  const auto failed = new_challenge(failing, "p", 5, 6);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, crypto::CryptoErrorKind::RandomnessFailed);
}

class AcceptTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new HybridSigningKey(derive_signing_key(SigningSeed(std::array<uint8_t, 32>{1, 2, 3})));
    other_ =
        new HybridSigningKey(derive_signing_key(SigningSeed(std::array<uint8_t, 32>{4, 5, 6})));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
  }

  Status<ChallengeRejection> accept(const Challenge& c, ByteView signature, uint64_t now) {
    return accept_answer(spent_, c, key_->verifying_key(), signature, now);
  }
  static void expect(const Status<ChallengeRejection>& result,
                     std::optional<ChallengeRejection> rejection) {
    if (!rejection) {
      EXPECT_TRUE(result.ok());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *rejection);
    }
  }
  std::vector<ChallengeNonce> remembered() const {
    std::vector<ChallengeNonce> out;
    for (const SpentNonce& entry : spent_.entries()) {
      out.push_back(entry.nonce);
    }
    return out;
  }

  static HybridSigningKey* key_;
  static HybridSigningKey* other_;
  SpentNonces spent_;
};

HybridSigningKey* AcceptTest::key_ = nullptr;
HybridSigningKey* AcceptTest::other_ = nullptr;

TEST_F(AcceptTest, WindowBoundsAndReplay) {
  const Challenge c = make(1, "login", 1000, 60);
  const HybridSignature answer = answer_challenge(*key_, c);
  expect(accept(c, answer, 1061), ChallengeRejection::Expired);
  EXPECT_TRUE(spent_.entries().empty());
  expect(accept(c, answer, 1060), std::nullopt);
  ASSERT_EQ(spent_.entries().size(), 1u);
  EXPECT_EQ(spent_.entries()[0].expires_at, 1060u);
  expect(accept(c, answer, 1060), ChallengeRejection::Replayed);
  expect(accept(c, answer, 0), ChallengeRejection::Replayed);
  expect(accept(c, answer, 1061), ChallengeRejection::Expired);
  EXPECT_EQ(spent_.entries().size(), 1u);

  // now earlier than issued_at is accepted.
  const Challenge early = make(2, "login", 1000, 60);
  expect(accept(early, answer_challenge(*key_, early), 0), std::nullopt);
}

TEST_F(AcceptTest, NeverExpiresWhenTheSumSaturates) {
  const Challenge c = make(3, "", kMax, 7);
  expect(accept(c, answer_challenge(*key_, c), kMax), std::nullopt);
  EXPECT_EQ(spent_.entries().back().expires_at, kMax);
}

TEST_F(AcceptTest, InvalidAnswersTouchNothing) {
  // An expired entry that a purge at now = 500 would remove.
  spent_.add(nonce_of(0xee), 100);
  const Challenge c = make(4, "login", 400, 200);
  const HybridSignature answer = answer_challenge(*key_, c);

  HybridSignature flipped = answer;
  flipped[100] ^= 1;
  const Challenge changed_purpose = make(4, "logim", 400, 200);
  const Challenge changed_time = make(4, "login", 400, 201);
  const HybridSignature by_other = answer_challenge(*other_, c);
  // A plain signature of the challenge bytes under a context of the caller's choosing.
  const HybridSignature message_signature =
      sign(*key_, as_bytes("NEMB/0.5 challengE"), encode_challenge(c));
  const HybridSignature unframed = sign(*key_, {}, encode_challenge(c));

  expect(accept(c, flipped, 500), ChallengeRejection::InvalidAnswer);
  expect(accept(changed_purpose, answer, 500), ChallengeRejection::InvalidAnswer);
  expect(accept(changed_time, answer, 500), ChallengeRejection::InvalidAnswer);
  expect(accept(c, by_other, 500), ChallengeRejection::InvalidAnswer);
  expect(accept(c, message_signature, 500), ChallengeRejection::InvalidAnswer);
  expect(accept(c, unframed, 500), ChallengeRejection::InvalidAnswer);
  // Expiry is judged before the signature.
  HybridSignature garbage;
  garbage.fill(0x5c);
  expect(accept(c, garbage, 601), ChallengeRejection::Expired);
  EXPECT_EQ(remembered(), std::vector<ChallengeNonce>{nonce_of(0xee)});

  // The correct answer is still accepted afterwards, and only then is the old entry purged.
  expect(accept(c, answer, 500), std::nullopt);
  EXPECT_EQ(remembered(), std::vector<ChallengeNonce>{nonce_of(4)});
}

TEST_F(AcceptTest, PurgeKeepsOrderAndEntriesExpiringNow) {
  spent_.add(nonce_of(0x10), 50);
  spent_.add(nonce_of(0x11), 49);
  spent_.add(nonce_of(0x12), 80);
  spent_.add(nonce_of(0x13), 10);
  spent_.add(nonce_of(0x14), 50);
  const Challenge c = make(5, "", 0, 100);
  expect(accept(c, answer_challenge(*key_, c), 50), std::nullopt);
  EXPECT_EQ(remembered(), (std::vector<ChallengeNonce>{nonce_of(0x10), nonce_of(0x12),
                                                       nonce_of(0x14), nonce_of(5)}));
}

TEST_F(AcceptTest, ReplayCheckRunsAfterThePurge) {
  const Challenge c = make(6, "", 100, 10);
  const HybridSignature answer = answer_challenge(*key_, c);
  expect(accept(c, answer, 100), std::nullopt);
  spent_.add(nonce_of(0x20), 1);
  // A refused replay has already purged.
  expect(accept(c, answer, 105), ChallengeRejection::Replayed);
  EXPECT_EQ(remembered(), std::vector<ChallengeNonce>{nonce_of(6)});

  // Once a call at a later now has purged the entry, the same answer passes at an earlier now.
  const Challenge later = make(7, "", 1000, 10);
  expect(accept(later, answer_challenge(*key_, later), 1005), std::nullopt);
  EXPECT_EQ(remembered(), std::vector<ChallengeNonce>{nonce_of(7)});
  expect(accept(c, answer, 105), std::nullopt);
}

TEST_F(AcceptTest, ReplayAndPurgeAmongManyEntries) {
  for (uint32_t i = 0; i < kManyNonces; ++i) {
    spent_.add(numbered_nonce(i), scrambled_expiry(i));
  }
  // A challenge whose nonce was accepted with expiry 9999 is a replay at now = 5000, after the
  // purge has removed the 5000 entries expiring before it.
  const uint32_t remembered = 1;  // scrambled_expiry(1) = 7919
  const Challenge again{numbered_nonce(remembered), "", 0, 9999};
  expect(accept(again, answer_challenge(*key_, again), 5000), ChallengeRejection::Replayed);
  EXPECT_EQ(spent_.size(), kManyNonces - 5000);
  // One whose entry has just been purged is accepted, and recorded once.
  const uint32_t forgotten = 3;  // scrambled_expiry(3) = 3757
  const Challenge fresh{numbered_nonce(forgotten), "", 0, 9999};
  expect(accept(fresh, answer_challenge(*key_, fresh), 5000), std::nullopt);
  EXPECT_EQ(spent_.size(), kManyNonces - 5000 + 1);
  expect(accept(fresh, answer_challenge(*key_, fresh), 5000), ChallengeRejection::Replayed);
}

TEST_F(AcceptTest, NonceAloneKeysTheSet) {
  // Two challenges with the same nonce but other purposes and times.
  const Challenge first = make(8, "a", 0, 100);
  const Challenge second = make(8, "b", 50, 100);
  expect(accept(first, answer_challenge(*key_, first), 60), std::nullopt);
  expect(accept(second, answer_challenge(*key_, second), 60), ChallengeRejection::Replayed);
}

}  // namespace
}  // namespace nemb::sign
