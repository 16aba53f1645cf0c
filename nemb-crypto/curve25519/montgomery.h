// The conversion from edwards25519 to Curve25519 behind the fixed-base X25519 (libsodium's
// Edwards base-point multiplication is about twice as fast as its Montgomery ladder from u = 9).
// Internal to nemb-crypto.
#pragma once

#include <array>
#include <cstdint>

#include "nemb-base/bytes.h"

namespace nemb::crypto::curve25519 {

// montgomery_u_from_edwards returns the X25519 u-coordinate u = (1 + y) / (1 - y) (RFC 7748,
// Section 4.1) of the Ed25519 point whose encoding (RFC 8032, Section 5.1.2) is given: y is the
// low 255 bits, and must be below p and different from 1 (the point is not the identity). It
// runs in the same time for every input (the point is the product of a secret scalar).
std::array<uint8_t, 32> montgomery_u_from_edwards(FixedView<32> edwards_point);

}  // namespace nemb::crypto::curve25519
