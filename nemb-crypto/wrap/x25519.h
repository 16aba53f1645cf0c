// X25519 (RFC 7748).
#pragma once

#include <array>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"

namespace nemb::crypto {

constexpr size_t kX25519Size = 32;

// x25519_public_key returns X25519(scalar, 9), the public key of a 32-byte secret scalar.
std::array<uint8_t, kX25519Size> x25519_public_key(FixedView<kX25519Size> scalar);

// x25519 returns X25519(scalar, point) exactly as RFC 7748 Section 5 defines it, including the
// all-zero output for a point of small order (callers that must refuse it check for it).
SecretArray<kX25519Size> x25519(FixedView<kX25519Size> scalar, FixedView<kX25519Size> point);

}  // namespace nemb::crypto
