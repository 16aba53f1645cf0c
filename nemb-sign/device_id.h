// Device ids: the 32-byte name of a hybrid public key, the labelled SHA-256 of its encoding.
//
//   device id = SHA-256("NEMB/0.6 device id" ‖ the 1984-byte hybrid public key encoding)
//
// An identity log names its devices by it, a decryption may name the sender it expects by it, and
// it is the signing fingerprint that people compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::sign {

constexpr size_t kDeviceIdSize = 32;
// The prefix of the hashed bytes (ASCII, no terminator, no length).
constexpr std::string_view kDeviceIdLabel = "NEMB/0.6 device id";

using DeviceId = std::array<uint8_t, kDeviceIdSize>;

// device_id returns SHA-256("NEMB/0.6 device id" ‖ public_key), for the encoding of a hybrid
// public key; the key is not parsed.
DeviceId device_id(FixedView<kHybridPublicKeySize> public_key);

// device_id returns the device id of a parsed key's encoding.
DeviceId device_id(const HybridVerifyingKey& public_key);

}  // namespace nemb::sign
