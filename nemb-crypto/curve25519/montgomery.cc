#include "nemb-crypto/curve25519/montgomery.h"

#include "nemb-crypto/curve25519/field.h"

namespace nemb::crypto::curve25519 {

std::array<uint8_t, 32> montgomery_u_from_edwards(FixedView<32> edwards_point) {
  // y: the low 255 bits (bit 255 is the sign of x). The point becomes a public key, so nothing
  // here needs wiping.
  const Fe y = fe_from_bytes(edwards_point);
  return fe_to_bytes(fe_mul(fe_add(kOne, y), fe_invert(fe_sub(kOne, y))));
}

}  // namespace nemb::crypto::curve25519
