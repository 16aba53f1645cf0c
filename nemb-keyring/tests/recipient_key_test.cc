#include "nemb-keyring/recipient_key.h"

#include <gtest/gtest.h>

#include "nemb-base/bytes.h"
#include "nemb-crypto/crypto_error.h"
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

}  // namespace
}  // namespace nemb::keyring
