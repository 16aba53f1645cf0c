// Ed25519 point decoding (RFC 8032, Section 5.1.3) and the small-order test of wrap/ed25519.h,
// and the double scalar multiplication of curve25519/edwards.h, on public data.
//
// The field arithmetic is constant time, but the decoding branches on the encoding (it refuses
// non-canonical values and non-squares as it meets them): public keys and the R half of
// signatures only.
#include <array>
#include <cstdint>
#include <optional>

#include "nemb-base/fault.h"
#include "nemb-crypto/curve25519/edwards.h"
#include "nemb-crypto/curve25519/field.h"
#include "nemb-crypto/wrap/ed25519.h"

namespace nemb::crypto {
namespace {

using curve25519::Fe;
using curve25519::fe_add;
using curve25519::fe_equal;
using curve25519::fe_from_bytes;
using curve25519::fe_from_bytes_vartime;
using curve25519::fe_invert;
using curve25519::fe_is_negative;
using curve25519::fe_is_zero;
using curve25519::fe_mul;
using curve25519::fe_neg;
using curve25519::fe_pow22523;
using curve25519::fe_square;
using curve25519::fe_sub;
using curve25519::fe_to_bytes;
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

// The base point B (RFC 8032, Section 5.1): y = 4/5, x positive.
constexpr std::array<uint8_t, 32> kBasePoint = {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

// ExtendedPoint holds extended homogeneous coordinates (X : Y : Z : T) with x = X / Z,
// y = Y / Z and x y = T / Z (RFC 8032, Section 5.1.4).
struct ExtendedPoint {
  Fe x;
  Fe y;
  Fe z;
  Fe t;
};

ExtendedPoint extended(const Point& p) { return ExtendedPoint{p.x, p.y, kOne, fe_mul(p.x, p.y)}; }

constexpr ExtendedPoint kNeutral{curve25519::kZero, kOne, kOne, curve25519::kZero};

// add_points is the addition of RFC 8032, Section 5.1.4 (a = −1), complete: it holds for every
// pair of curve points, equal ones and the neutral element included.
ExtendedPoint add_points(const ExtendedPoint& p, const ExtendedPoint& q, const Fe& d2) {
  const Fe a = fe_mul(fe_sub(p.y, p.x), fe_sub(q.y, q.x));
  const Fe b = fe_mul(fe_add(p.y, p.x), fe_add(q.y, q.x));
  const Fe c = fe_mul(fe_mul(p.t, d2), q.t);
  const Fe d = fe_mul(fe_add(p.z, p.z), q.z);
  const Fe e = fe_sub(b, a);
  const Fe f = fe_sub(d, c);
  const Fe g = fe_add(d, c);
  const Fe h = fe_add(b, a);
  return ExtendedPoint{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

// double_point is the doubling of RFC 8032, Section 5.1.4, valid for every curve point.
ExtendedPoint double_point(const ExtendedPoint& p) {
  const Fe a = fe_square(p.x);
  const Fe b = fe_square(p.y);
  const Fe c = fe_add(fe_square(p.z), fe_square(p.z));
  const Fe h = fe_add(a, b);
  const Fe e = fe_sub(h, fe_square(fe_add(p.x, p.y)));
  const Fe g = fe_sub(a, b);
  const Fe f = fe_add(c, g);
  return ExtendedPoint{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

// encode_point returns the encoding of RFC 8032, Section 5.1.2: y with the sign of x in the top
// bit.
std::array<uint8_t, 32> encode_point(const ExtendedPoint& p) {
  const Fe z_inverse = fe_invert(p.z);
  const Fe x = fe_mul(p.x, z_inverse);
  std::array<uint8_t, 32> out = fe_to_bytes(fe_mul(p.y, z_inverse));
  out[31] = static_cast<uint8_t>(out[31] | (fe_is_negative(x) << 7));
  return out;
}

bool scalar_bit(FixedView<32> scalar, size_t i) { return ((scalar[i / 8] >> (i % 8)) & 1) != 0; }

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

namespace curve25519 {

std::optional<std::array<uint8_t, 32>> ed25519_double_scalarmult_vartime(FixedView<32> s,
                                                                         FixedView<32> k,
                                                                         FixedView<32> a) {
  const auto a_point = decode_point_vartime(a);
  if (!a_point) {
    return std::nullopt;
  }
  const auto base = decode_point_vartime(kBasePoint);
  check(base.has_value(), "the base point does not decode");
  const Fe d = fe_from_bytes(kD);
  const Fe d2 = fe_add(d, d);
  // Shamir's trick over the bits of both scalars from the top, with B, −A and B − A at hand.
  const ExtendedPoint b_point = extended(*base);
  const ExtendedPoint minus_a = extended(Point{fe_neg(a_point->x), a_point->y});
  const ExtendedPoint b_minus_a = add_points(b_point, minus_a, d2);
  ExtendedPoint q = kNeutral;
  for (size_t i = 256; i-- > 0;) {
    q = double_point(q);
    const bool s_bit = scalar_bit(s, i);
    const bool k_bit = scalar_bit(k, i);
    if (s_bit && k_bit) {
      q = add_points(q, b_minus_a, d2);
    } else if (s_bit) {
      q = add_points(q, b_point, d2);
    } else if (k_bit) {
      q = add_points(q, minus_a, d2);
    }
  }
  return encode_point(q);
}

}  // namespace curve25519
}  // namespace nemb::crypto
