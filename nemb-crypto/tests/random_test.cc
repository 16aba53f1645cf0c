#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/random/random_source.h"
#include "testing/fixed_random.h"

namespace nemb::crypto {
namespace {

// A request above getentropy's 256-byte limit must still fill every byte.
TEST(OsRandom, FillsBuffersLargerThanOneRequest) {
  OsRandom random;
  for (const size_t size : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    std::vector<uint8_t> a(size, 0), b(size, 0);
    ASSERT_TRUE(random.fill(a));
    ASSERT_TRUE(random.fill(b));
    if (size >= 16) {
      EXPECT_NE(a, b) << size;
      // The tail beyond the first 256 bytes is written too.
      const std::vector<uint8_t> zero(size - size / 2, 0);
      EXPECT_NE(std::vector<uint8_t>(a.begin() + static_cast<long>(size / 2), a.end()), zero);
    }
  }
}

TEST(CryptoError, Messages) {
  EXPECT_EQ(message(CryptoError::authentication_failed()), "cryptographic authentication failed");
  EXPECT_EQ(message(CryptoError::degenerate_public_key()), "recipient public key is degenerate");
  EXPECT_EQ(message(CryptoError::invalid_parameter()), "invalid cryptographic parameter");
  EXPECT_EQ(message(CryptoError::randomness_failed("No data available")),
            "operating-system randomness failed: No data available");
  EXPECT_EQ(message(CryptoError::hpke_failed("bad key")), "HPKE operation failed: bad key");
  EXPECT_EQ(message(CryptoError::invalid_length("recipient seed", 32, 31)),
            "invalid recipient seed length: expected 32, got 31");
}

TEST(FailingRandom, FailsAfterTheGivenNumberOfCalls) {
  test::FailingRandom random(1);
  std::array<uint8_t, 8> out{};
  EXPECT_TRUE(random.fill(out));
  const auto second = random.fill(out);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CryptoErrorKind::RandomnessFailed);
}

}  // namespace
}  // namespace nemb::crypto
