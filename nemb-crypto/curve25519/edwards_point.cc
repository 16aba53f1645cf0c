// Ed25519 point decoding (RFC 8032, Section 5.1.3) and the small-order test of wrap/ed25519.h, on
// public data.
//
// The field arithmetic is constant time, but the decoding branches on the encoding (it refuses
// non-canonical values and non-squares as it meets them): public keys and the R half of
// signatures only.
#include <array>
#include <cstdint>
#include <optional>

#include "nemb-crypto/curve25519/field.h"
#include "nemb-crypto/wrap/ed25519.h"

namespace nemb::crypto {
namespace {

using curve25519::Fe;
using curve25519::fe_add;
using curve25519::fe_equal;
using curve25519::fe_from_bytes;
using curve25519::fe_from_bytes_vartime;
using curve25519::fe_is_negative;
using curve25519::fe_is_zero;
using curve25519::fe_mul;
using curve25519::fe_neg;
using curve25519::fe_pow22523;
using curve25519::fe_square;
using curve25519::fe_sub;
using curve25519::kOne;

// d = -121665 / 121666 mod p, the curve constant of edwards25519 (RFC 8032, Section 5.1).
constexpr std::array<uint8_t, 32> kD = {
    0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
    0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};

// sqrt(-1) = 2^((p - 1) / 4) mod p.
constexpr std::array<uint8_t, 32> kSqrtM1 = {
    0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f,
    0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};

// Point holds affine coordinates (x, y) of a point on -x^2 + y^2 = 1 + d x^2 y^2.
struct Point {
  Fe x;
  Fe y;
};

// decode_point_vartime implements RFC 8032 Section 5.1.3, refusing y ≥ p.
std::optional<Point> decode_point_vartime(FixedView<32> encoding) {
  // 1. y is the low 255 bits; x_0 is the top bit.
  const bool x0 = (encoding[31] & 0x80) != 0;
  const auto y = fe_from_bytes_vartime(encoding);
  if (!y) {
    return std::nullopt;
  }
  // 2. x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; candidate x = u v^3 (u v^7)^((p-5)/8).
  const Fe y2 = fe_square(*y);
  const Fe u = fe_sub(y2, kOne);
  const Fe v = fe_add(fe_mul(fe_from_bytes(kD), y2), kOne);
  const Fe v3 = fe_mul(fe_square(v), v);
  const Fe v7 = fe_mul(fe_square(v3), v);
  Fe x = fe_mul(fe_mul(u, v3), fe_pow22523(fe_mul(u, v7)));
  // 3. If v x^2 = u, x is a square root; if v x^2 = -u, x sqrt(-1) is; otherwise there is none.
  const Fe vx2 = fe_mul(v, fe_square(x));
  if (fe_equal(vx2, u) == 0) {
    if (fe_equal(vx2, fe_neg(u)) == 0) {
      return std::nullopt;
    }
    x = fe_mul(x, fe_from_bytes(kSqrtM1));
  }
  // 4. x = 0 has no negative, so a set sign bit is refused; otherwise pick the root by its sign.
  if (fe_is_zero(x) != 0 && x0) {
    return std::nullopt;
  }
  if ((fe_is_negative(x) != 0) != x0) {
    x = fe_neg(x);
  }
  return Point{x, *y};
}

// has_small_order_vartime returns whether [8]P is the neutral element. It doubles three times in
// projective coordinates (RFC 8032 Section 5.1.4, doubling with a = -1, T unused) and checks
// X = 0: the points with x = 0 are (0, 1) and (0, -1), and [8]P cannot be (0, -1), which has
// order 2, since P would then have order 16, more than the cofactor allows.
bool has_small_order_vartime(const Point& p) {
  Fe x = p.x;
  Fe y = p.y;
  Fe z = kOne;
  for (int i = 0; i < 3; ++i) {
    const Fe a = fe_square(x);
    const Fe b = fe_square(y);
    const Fe c = fe_add(fe_square(z), fe_square(z));
    const Fe h = fe_add(a, b);
    const Fe e = fe_sub(h, fe_square(fe_add(x, y)));
    const Fe g = fe_sub(a, b);
    const Fe f = fe_add(c, g);
    x = fe_mul(e, f);
    y = fe_mul(g, h);
    z = fe_mul(f, g);
  }
  return fe_is_zero(x) != 0;
}

}  // namespace

bool ed25519_is_valid_point_encoding(FixedView<kEd25519PublicKeySize> encoding) {
  return decode_point_vartime(encoding).has_value();
}

Ed25519PointClass ed25519_classify_point(FixedView<kEd25519PublicKeySize> encoding) {
  const auto point = decode_point_vartime(encoding);
  if (!point) {
    return Ed25519PointClass::NotAPoint;
  }
  return has_small_order_vartime(*point) ? Ed25519PointClass::SmallOrder : Ed25519PointClass::Other;
}

}  // namespace nemb::crypto
