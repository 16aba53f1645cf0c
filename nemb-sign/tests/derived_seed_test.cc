#include "nemb-sign/derived_seed.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "nemb-base/fault.h"
#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::from_hex;
using test::Hex;

HybridSigningKey key_of(uint8_t fill) {
  std::array<uint8_t, kSigningSeedSize> seed{};
  seed.fill(fill);
  return derive_signing_key(SigningSeed(seed));
}

TEST(DerivedSeed, IsTheExpansionOfTheSigningSeed) {
  // HMAC-SHA-256(0x11 × 32, "NEMB/1.1 checkpoint ed25519" ‖ 0x01), from an independent HMAC.
  const HybridSigningKey key = key_of(0x11);
  const SecretArray<32> seed =
      expand_signing_seed(key, as_bytes(std::string_view("NEMB/1.1 checkpoint ed25519")));
  EXPECT_EQ(Hex(seed.view()),
            Hex(from_hex("131c9a10aef0ccb80f42cbe2c2cda4c6f125683ccbc4335696eae583b772ad87")));

  // Another label or another key gives another seed.
  const SecretArray<32> other_label =
      expand_signing_seed(key, as_bytes(std::string_view("NEMB/1.1 something else")));
  EXPECT_NE(Hex(seed.view()), Hex(other_label.view()));
  const SecretArray<32> other_key =
      expand_signing_seed(key_of(0x12), as_bytes(std::string_view("NEMB/1.1 checkpoint ed25519")));
  EXPECT_NE(Hex(seed.view()), Hex(other_key.view()));
}

TEST(DerivedSeed, RefusesTheLabelsOfTheKeysOwnHalves) {
  const HybridSigningKey key = key_of(0x11);
  EXPECT_THROW(static_cast<void>(expand_signing_seed(key, as_bytes(kEd25519SeedLabel))),
               InternalFault);
  EXPECT_THROW(static_cast<void>(expand_signing_seed(key, as_bytes(kMlDsa65SeedLabel))),
               InternalFault);
  // A label that only begins like one of them is another label.
  const std::string_view longer = "NEMB/0.5 identity ed25519 checkpoint";
  EXPECT_NO_THROW(static_cast<void>(expand_signing_seed(key, as_bytes(longer))));
}

}  // namespace
}  // namespace nemb::sign
