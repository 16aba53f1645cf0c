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

// x25519_with_public is x25519(scalar, point) for a caller that already holds the scalar's public
// key, own_public = x25519_public_key(scalar) (a recipient's stored key pair). libcrypto computes
// the public key of every private key it loads unless it is given, so this saves one scalar
// multiplication.
SecretArray<kX25519Size> x25519_with_public(FixedView<kX25519Size> scalar,
                                            FixedView<kX25519Size> own_public,
                                            FixedView<kX25519Size> point);

// X25519Exchange is an ephemeral sender's half of a key exchange.
struct X25519Exchange {
  std::array<uint8_t, kX25519Size> public_key;  // x25519_public_key(scalar)
  SecretArray<kX25519Size> shared;              // x25519(scalar, point)
};

// x25519_exchange returns both x25519_public_key(scalar) and x25519(scalar, point) for the cost of
// the two multiplications (the calls made separately cost three).
X25519Exchange x25519_exchange(FixedView<kX25519Size> scalar, FixedView<kX25519Size> point);

// x25519_scalarmult and x25519_scalarmult_base compute X25519(scalar, point) and
// X25519(scalar, 9) like x25519 and x25519_public_key, but through libsodium (crypto_scalarmult,
// crypto_scalarmult_base), which works on the raw bytes with no key objects to build: the
// fastest way to one multiplication here. An input of small order gives the all-zero output.
SecretArray<kX25519Size> x25519_scalarmult(FixedView<kX25519Size> scalar,
                                           FixedView<kX25519Size> point);
std::array<uint8_t, kX25519Size> x25519_scalarmult_base(FixedView<kX25519Size> scalar);

}  // namespace nemb::crypto
