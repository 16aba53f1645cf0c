// Ed25519 point decoding (RFC 8032 Section 5.1.3) and the small-order test, on public data.
//
// Everything here runs in variable time and must only see public values (public keys and the R
// half of signatures). Field elements of GF(2^255 - 19) are five 51-bit limbs.
#include <array>
#include <cstdint>
#include <optional>

#include "nemb-base/endian.h"
#include "nemb-crypto/wrap/ed25519.h"

namespace nemb::crypto {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// Fe is a field element h = v[0] + v[1] 2^51 + v[2] 2^102 + v[3] 2^153 + v[4] 2^204. Every
// operation takes and returns "carried" elements, whose limbs are all below 2^52.
struct Fe {
  std::array<uint64_t, 5> v;
};

// fe_carry_vartime brings limbs below 2^58 back to carried form, keeping h mod p: one carry pass,
// whose carry out of the top limb (below 2^7) is worth 2^255 = 19 mod p. Afterwards v[0] is
// below 2^51 + 19 * 2^7 and the other limbs below 2^51. If the input was carried, the top carry
// is at most 2, so h < 2^255 + 38 < 2p.
Fe fe_carry_vartime(Fe h) {
  for (size_t i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[0] += 19 * (h.v[4] >> 51);
  h.v[4] &= kMask51;
  return h;
}

Fe fe_add_vartime(const Fe& a, const Fe& b) {
  Fe h;
  for (size_t i = 0; i < 5; ++i) {
    h.v[i] = a.v[i] + b.v[i];
  }
  return fe_carry_vartime(h);
}

// fe_sub_vartime returns a - b, computed as a + 4p - b so that no limb goes negative (b's limbs
// are below 2^52, 4p's limbs are at least 2^53 - 76).
Fe fe_sub_vartime(const Fe& a, const Fe& b) {
  constexpr uint64_t kFourP0 = 4 * ((uint64_t{1} << 51) - 19);
  constexpr uint64_t kFourPi = 4 * ((uint64_t{1} << 51) - 1);
  Fe h;
  h.v[0] = a.v[0] + kFourP0 - b.v[0];
  for (size_t i = 1; i < 5; ++i) {
    h.v[i] = a.v[i] + kFourPi - b.v[i];
  }
  return fe_carry_vartime(h);
}

// fe_from_columns_vartime carries five 128-bit column sums, each below 2^111, into a carried
// element. c[4] ends below 2^108, so its carry is below 2^57 and 19 times it fits in v[0]; moving
// v[0]'s excess into v[1] leaves v[1] below 2^51 + 2^11.
Fe fe_from_columns_vartime(Uint128 c[5]) {
  for (size_t i = 0; i < 4; ++i) {
    c[i + 1] += c[i] >> 51;
    c[i] &= kMask51;
  }
  Fe h;
  for (size_t i = 0; i < 5; ++i) {
    h.v[i] = static_cast<uint64_t>(c[i] & kMask51);
  }
  h.v[0] += 19 * static_cast<uint64_t>(c[4] >> 51);
  h.v[1] += h.v[0] >> 51;
  h.v[0] &= kMask51;
  return h;
}

// fe_mul_vartime returns a * b mod p. Inputs are carried (limbs below 2^52), so each of the five
// column sums stays below 5 * 19 * 2^104 < 2^111.
Fe fe_mul_vartime(const Fe& a, const Fe& b) {
  const auto& x = a.v;
  const auto& y = b.v;
  // Products x_i y_j with i + j >= 5 wrap around with the factor 2^255 = 19.
  const uint64_t y1_19 = 19 * y[1];
  const uint64_t y2_19 = 19 * y[2];
  const uint64_t y3_19 = 19 * y[3];
  const uint64_t y4_19 = 19 * y[4];
  Uint128 c[5];
  c[0] = Uint128{x[0]} * y[0] + Uint128{x[1]} * y4_19 + Uint128{x[2]} * y3_19 +
         Uint128{x[3]} * y2_19 + Uint128{x[4]} * y1_19;
  c[1] = Uint128{x[0]} * y[1] + Uint128{x[1]} * y[0] + Uint128{x[2]} * y4_19 +
         Uint128{x[3]} * y3_19 + Uint128{x[4]} * y2_19;
  c[2] = Uint128{x[0]} * y[2] + Uint128{x[1]} * y[1] + Uint128{x[2]} * y[0] +
         Uint128{x[3]} * y4_19 + Uint128{x[4]} * y3_19;
  c[3] = Uint128{x[0]} * y[3] + Uint128{x[1]} * y[2] + Uint128{x[2]} * y[1] + Uint128{x[3]} * y[0] +
         Uint128{x[4]} * y4_19;
  c[4] = Uint128{x[0]} * y[4] + Uint128{x[1]} * y[3] + Uint128{x[2]} * y[2] + Uint128{x[3]} * y[1] +
         Uint128{x[4]} * y[0];
  return fe_from_columns_vartime(c);
}

// fe_sq_vartime returns a^2 mod p: the columns of fe_mul_vartime(a, a) with each pair of equal
// cross products computed once and doubled. The column sums stay below 2^111 as there.
Fe fe_sq_vartime(const Fe& a) {
  const auto& x = a.v;
  const uint64_t x0_2 = 2 * x[0];
  const uint64_t x1_2 = 2 * x[1];
  const uint64_t x2_2 = 2 * x[2];
  const uint64_t x3_2 = 2 * x[3];
  const uint64_t x3_19 = 19 * x[3];
  const uint64_t x4_19 = 19 * x[4];
  Uint128 c[5];
  c[0] = Uint128{x[0]} * x[0] + Uint128{x1_2} * x4_19 + Uint128{x2_2} * x3_19;
  c[1] = Uint128{x0_2} * x[1] + Uint128{x2_2} * x4_19 + Uint128{x[3]} * x3_19;
  c[2] = Uint128{x0_2} * x[2] + Uint128{x[1]} * x[1] + Uint128{x3_2} * x4_19;
  c[3] = Uint128{x0_2} * x[3] + Uint128{x1_2} * x[2] + Uint128{x[4]} * x4_19;
  c[4] = Uint128{x0_2} * x[4] + Uint128{x1_2} * x[3] + Uint128{x[2]} * x[2];
  return fe_from_columns_vartime(c);
}

// fe_sq_n_vartime returns a^(2^n).
Fe fe_sq_n_vartime(Fe a, int n) {
  for (int i = 0; i < n; ++i) {
    a = fe_sq_vartime(a);
  }
  return a;
}

// fe_from_bytes_vartime reads the low 255 bits of a little-endian encoding. It returns nothing
// when that value is not below p, so every accepted encoding is the canonical one.
std::optional<Fe> fe_from_bytes_vartime(FixedView<32> s) {
  // y >= p exactly when bits 5..254 are all ones and the lowest byte is at least 0xed.
  bool top_all_ones = (s[31] & 0x7f) == 0x7f;
  for (size_t i = 1; i < 31 && top_all_ones; ++i) {
    top_all_ones = s[i] == 0xff;
  }
  if (top_all_ones && s[0] >= 0xed) {
    return std::nullopt;
  }
  const uint64_t w0 = load_le64(s.data());
  const uint64_t w1 = load_le64(s.data() + 8);
  const uint64_t w2 = load_le64(s.data() + 16);
  const uint64_t w3 = load_le64(s.data() + 24) & 0x7fffffffffffffff;
  Fe h;
  h.v[0] = w0 & kMask51;
  h.v[1] = ((w0 >> 51) | (w1 << 13)) & kMask51;
  h.v[2] = ((w1 >> 38) | (w2 << 26)) & kMask51;
  h.v[3] = ((w2 >> 25) | (w3 << 39)) & kMask51;
  h.v[4] = w3 >> 12;
  return h;
}

// fe_reduce_vartime returns the limbs of the unique representative in [0, p).
Fe fe_reduce_vartime(Fe h) {
  // After one carry pass h < 2p, so one conditional subtraction of p suffices. The carry chain
  // below computes q = floor((h + 19) / 2^255), which is 1 exactly when h >= p.
  h = fe_carry_vartime(h);
  uint64_t q = (h.v[0] + 19) >> 51;
  for (size_t i = 1; i < 5; ++i) {
    q = (h.v[i] + q) >> 51;
  }
  h.v[0] += 19 * q;
  for (size_t i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[4] &= kMask51;  // drops the 2^255 that stands for the subtracted p
  return h;
}

bool fe_is_zero_vartime(const Fe& a) {
  const Fe r = fe_reduce_vartime(a);
  return (r.v[0] | r.v[1] | r.v[2] | r.v[3] | r.v[4]) == 0;
}

bool fe_equal_vartime(const Fe& a, const Fe& b) { return fe_is_zero_vartime(fe_sub_vartime(a, b)); }

// fe_is_odd_vartime returns the lowest bit of the reduced value (the "sign" of RFC 8032).
bool fe_is_odd_vartime(const Fe& a) { return (fe_reduce_vartime(a).v[0] & 1) != 0; }

Fe fe_neg_vartime(const Fe& a) { return fe_sub_vartime(Fe{{0, 0, 0, 0, 0}}, a); }

// fe_pow22523_vartime returns a^((p - 5) / 8) = a^(2^252 - 3), by an addition chain of 251
// squarings and 11 multiplications.
Fe fe_pow22523_vartime(const Fe& a) {
  const Fe a2 = fe_sq_vartime(a);                                    // 2
  const Fe a9 = fe_mul_vartime(fe_sq_n_vartime(a2, 2), a);           // 9
  const Fe a11 = fe_mul_vartime(a9, a2);                             // 11
  const Fe e5 = fe_mul_vartime(fe_sq_vartime(a11), a9);              // 2^5 - 1
  const Fe e10 = fe_mul_vartime(fe_sq_n_vartime(e5, 5), e5);         // 2^10 - 1
  const Fe e20 = fe_mul_vartime(fe_sq_n_vartime(e10, 10), e10);      // 2^20 - 1
  const Fe e40 = fe_mul_vartime(fe_sq_n_vartime(e20, 20), e20);      // 2^40 - 1
  const Fe e50 = fe_mul_vartime(fe_sq_n_vartime(e40, 10), e10);      // 2^50 - 1
  const Fe e100 = fe_mul_vartime(fe_sq_n_vartime(e50, 50), e50);     // 2^100 - 1
  const Fe e200 = fe_mul_vartime(fe_sq_n_vartime(e100, 100), e100);  // 2^200 - 1
  const Fe e250 = fe_mul_vartime(fe_sq_n_vartime(e200, 50), e50);    // 2^250 - 1
  return fe_mul_vartime(fe_sq_n_vartime(e250, 2), a);                // 2^252 - 3
}

// fe_from_le_constant reads one of the reduced constants below.
Fe fe_from_le_constant(const std::array<uint8_t, 32>& bytes) {
  return fe_from_bytes_vartime(FixedView<32>(bytes)).value();
}

// d = -121665 / 121666 mod p, the curve constant of edwards25519 (RFC 8032 Section 5.1).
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

// decode_point_vartime implements RFC 8032 Section 5.1.3, refusing y >= p.
std::optional<Point> decode_point_vartime(FixedView<32> encoding) {
  // 1. y is the low 255 bits; x_0 is the top bit.
  const bool x0 = (encoding[31] & 0x80) != 0;
  const auto y = fe_from_bytes_vartime(encoding);
  if (!y) {
    return std::nullopt;
  }
  // 2. x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; candidate x = u v^3 (u v^7)^((p-5)/8).
  const Fe one{{1, 0, 0, 0, 0}};
  const Fe y2 = fe_sq_vartime(*y);
  const Fe u = fe_sub_vartime(y2, one);
  const Fe v = fe_add_vartime(fe_mul_vartime(fe_from_le_constant(kD), y2), one);
  const Fe v3 = fe_mul_vartime(fe_sq_vartime(v), v);
  const Fe v7 = fe_mul_vartime(fe_sq_vartime(v3), v);
  Fe x = fe_mul_vartime(fe_mul_vartime(u, v3), fe_pow22523_vartime(fe_mul_vartime(u, v7)));
  // 3. If v x^2 = u, x is a square root; if v x^2 = -u, x sqrt(-1) is; otherwise there is none.
  const Fe vx2 = fe_mul_vartime(v, fe_sq_vartime(x));
  if (!fe_equal_vartime(vx2, u)) {
    if (!fe_equal_vartime(vx2, fe_neg_vartime(u))) {
      return std::nullopt;
    }
    x = fe_mul_vartime(x, fe_from_le_constant(kSqrtM1));
  }
  // 4. x = 0 has no negative, so a set sign bit is refused; otherwise pick the root by its sign.
  if (fe_is_zero_vartime(x) && x0) {
    return std::nullopt;
  }
  if (fe_is_odd_vartime(x) != x0) {
    x = fe_neg_vartime(x);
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
  Fe z{{1, 0, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    const Fe a = fe_sq_vartime(x);
    const Fe b = fe_sq_vartime(y);
    const Fe c = fe_add_vartime(fe_sq_vartime(z), fe_sq_vartime(z));
    const Fe h = fe_add_vartime(a, b);
    const Fe e = fe_sub_vartime(h, fe_sq_vartime(fe_add_vartime(x, y)));
    const Fe g = fe_sub_vartime(a, b);
    const Fe f = fe_add_vartime(c, g);
    x = fe_mul_vartime(e, f);
    y = fe_mul_vartime(g, h);
    z = fe_mul_vartime(f, g);
  }
  return fe_is_zero_vartime(x);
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
