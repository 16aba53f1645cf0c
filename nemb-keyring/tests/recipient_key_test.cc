#include "nemb-keyring/recipient_key.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/xwing/xwing.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::keyring {
namespace {

using crypto::CryptoErrorKind;
using test::Hex;

TEST(RecipientSeed, FromBytesAcceptsExactly32) {
  const Bytes bytes(33, 0x42);
  for (const size_t length : {0u, 31u, 33u}) {
    SCOPED_TRACE(length);
    const auto seed = seed_from_bytes(ByteView(bytes).first(length));
    ASSERT_FALSE(seed.ok());
    EXPECT_EQ(seed.error().kind, CryptoErrorKind::InvalidLength);
    EXPECT_EQ(crypto::message(seed.error()),
              "invalid recipient seed length: expected 32, got " + std::to_string(length));
  }
  const auto seed = seed_from_bytes(ByteView(bytes).first(32));
  ASSERT_TRUE(seed.ok());
  EXPECT_EQ(Hex(seed->view()), Hex(ByteView(bytes).first(32)));
}

TEST(RecipientSeed, GenerateTakesItsBytesFromTheSource) {
  Bytes drawn(32);
  for (size_t i = 0; i < drawn.size(); ++i) {
    drawn[i] = static_cast<uint8_t>(200 - i);
  }
  test::FixedRandom random(drawn);
  const auto seed = generate_seed(random);
  ASSERT_TRUE(seed.ok());
  EXPECT_EQ(Hex(seed->view()), Hex(drawn));
  EXPECT_EQ(random.remaining(), 0u);
}

TEST(RecipientSeed, GenerateReportsAFailingSource) {
  test::FailingRandom random(0);
  const auto seed = generate_seed(random);
  ASSERT_FALSE(seed.ok());
  EXPECT_EQ(seed.error().kind, CryptoErrorKind::RandomnessFailed);
}

// The X-Wing vectors give the public key of each 32-byte seed: ML-KEM-768's encapsulation key
// from SHAKE256(seed)[0:64], then X25519(SHAKE256(seed)[64:96], 9).
TEST(RecipientPublicKey, MatchesTheXWingVectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  for (auto& v : test::read_vectors("xwing_draft_kem.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"index", "sk", "eseed", "ct", "ss"});
    const auto seed = seed_from_bytes(v.bytes("seed"));
    ASSERT_TRUE(seed.ok());
    const RecipientPublicKey public_key = derive_public_key(*seed);
    EXPECT_EQ(Hex(public_key), Hex(v.bytes("pk")));
    // Derivation is repeated on every use and gives the same bytes.
    EXPECT_EQ(Hex(derive_public_key(*seed)), Hex(public_key));
    ++count;
  }
  EXPECT_GT(count, 0u);
}

// A key expanded once holds the vectors' public key and decapsulates their ciphertexts, on
// every instruction set, and keeps the seed it was made from.
TEST(RecipientKey, ExpandedKeyDecapsulatesTheXWingVectors) {
  NEMB_REQUIRE_VECTORS();
  for (const crypto::Isa isa : crypto::supported_isas()) {
    SCOPED_TRACE(crypto::isa_name(isa));
    size_t count = 0;
    for (auto& v : test::read_vectors("xwing_draft_kem.txt")) {
      SCOPED_TRACE(v.where());
      v.ignore({"index", "sk", "eseed"});
      auto seed = seed_from_bytes(v.bytes("seed"));
      ASSERT_TRUE(seed.ok());
      const RecipientKey key = RecipientKey::expand(std::move(*seed), isa);
      EXPECT_EQ(Hex(key.seed().view()), Hex(v.bytes("seed")));
      EXPECT_EQ(Hex(key.public_key()), Hex(v.bytes("pk")));
      const Bytes ct = v.bytes("ct");
      ASSERT_EQ(ct.size(), crypto::xwing::kCiphertextSize);
      const auto ss = crypto::xwing::decapsulate(
          key.xwing_key(), FixedView<crypto::xwing::kCiphertextSize>(ct.data(), ct.size()));
      EXPECT_EQ(Hex(ss.view()), Hex(v.bytes("ss")));
      ++count;
    }
    EXPECT_GT(count, 0u);
  }
}

// One key shared by several threads decapsulates for all of them at once, each getting what a
// single thread gets (the key is read-only after expansion).
TEST(RecipientKey, SharedAcrossThreads) {
  std::array<uint8_t, kRecipientSeedSize> seed_bytes{};
  seed_bytes.fill(0x42);
  const RecipientKey key = RecipientKey::expand(*seed_from_bytes(seed_bytes));
  const auto parsed = crypto::xwing::parse_public_key(key.public_key());
  ASSERT_TRUE(parsed.ok());
  constexpr size_t kThreads = 4;
  std::array<crypto::xwing::Ciphertext, kThreads> ciphertexts;
  std::array<Bytes, kThreads> expected;
  for (size_t t = 0; t < kThreads; ++t) {
    std::array<uint8_t, crypto::xwing::kEncapsulationSeedSize> eseed{};
    eseed.fill(static_cast<uint8_t>(t + 1));
    const auto enc = crypto::xwing::encapsulate_derand(*parsed, eseed);
    ciphertexts[t] = enc.ciphertext;
    expected[t] = Bytes(enc.shared_secret.view().begin(), enc.shared_secret.view().end());
  }
  std::array<Bytes, kThreads> got;
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const auto ss = crypto::xwing::decapsulate(key.xwing_key(), ciphertexts[t]);
        got[t] = Bytes(ss.view().begin(), ss.view().end());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(Hex(got[t]), Hex(expected[t])) << t;
  }
}

}  // namespace
}  // namespace nemb::keyring
