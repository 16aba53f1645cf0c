#include "nemb-sign/device_id.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::from_hex;
using test::Hex;

TEST(DeviceId, KnownAnswer) {
  // Computed independently: SHA-256("NEMB/0.6 device id" ‖ key), key[i] = 7i + 3 mod 256.
  HybridPublicKey key;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  EXPECT_EQ(Hex(device_id(FixedView<kHybridPublicKeySize>(key))),
            Hex(from_hex("ee8195d5bf290dbd7c46ec40da3aa300a4de71a343b9774afdd8aff71719aae4")));
}

TEST(DeviceId, OfAParsedKeyIsThatOfItsEncoding) {
  std::array<uint8_t, kSigningSeedSize> seed{};
  seed.fill(0x42);
  const HybridSigningKey key = derive_signing_key(SigningSeed(seed));
  const HybridPublicKey encoded = encode_verifying_key(key.verifying_key());
  const DeviceId of_encoding = device_id(FixedView<kHybridPublicKeySize>(encoded));
  EXPECT_EQ(Hex(device_id(key.verifying_key())), Hex(of_encoding));
  HybridPublicKey other = encoded;
  other[kHybridPublicKeySize - 1] ^= 1;
  EXPECT_NE(Hex(device_id(FixedView<kHybridPublicKeySize>(other))), Hex(of_encoding));
}

}  // namespace
}  // namespace nemb::sign
