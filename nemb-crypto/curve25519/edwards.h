// Group arithmetic on edwards25519 for verifying Ed25519 signatures whose message is hashed
// outside libsodium. Internal to nemb-crypto.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"

namespace nemb::crypto::curve25519 {

// ed25519_double_scalarmult_vartime returns the encoding (RFC 8032, Section 5.1.2) of
// [s]B − [k]A, where B is the base point and A the point that `a` encodes, or nothing when `a`
// does not decode (the rules of ed25519_is_valid_point_encoding). The scalars are 32-byte
// little-endian values, any below 2^256. A may be any curve point, of small or mixed order
// included: the additions and doublings use the complete formulas of RFC 8032, Section 5.1.4,
// and compute in the whole group, not only its prime-order subgroup. Variable time (it branches
// on the scalars' bits and the decoding): public values only, as in verification.
std::optional<std::array<uint8_t, 32>> ed25519_double_scalarmult_vartime(FixedView<32> s,
                                                                         FixedView<32> k,
                                                                         FixedView<32> a);

}  // namespace nemb::crypto::curve25519
