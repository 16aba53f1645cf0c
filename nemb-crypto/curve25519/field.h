// Arithmetic in GF(p), p = 2^255 - 19, the field of Curve25519 and edwards25519 (RFC 7748,
// RFC 8032). Internal to nemb-crypto: the Montgomery conversion behind the fixed-base X25519
// (montgomery.h) and the Ed25519 point checks (edwards_point.cc) share it.
//
// Every function here takes the same time for every value, except those whose name ends in
// _vartime, which branch on their input and may only see public values. The arithmetic (add,
// sub, neg, mul, square, invert, pow22523) and the encoding (to_bytes, is_zero, is_negative) are
// constant time; fe_from_bytes_vartime, which refuses non-canonical encodings, is not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"

namespace nemb::crypto::curve25519 {

__extension__ typedef unsigned __int128 Uint128;

constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// Fe is h = v[0] + v[1] 2^51 + v[2] 2^102 + v[3] 2^153 + v[4] 2^204 mod p. The operations take
// and return "carried" elements, whose limbs are all below 2^52.
struct Fe {
  std::array<uint64_t, 5> v;
};

constexpr Fe kZero{{0, 0, 0, 0, 0}};
constexpr Fe kOne{{1, 0, 0, 0, 0}};

// fe_carry brings limbs below 2^58 back to carried form, keeping h mod p: one carry pass, whose
// carry out of the top limb (below 2^7) is worth 2^255 = 19 mod p. Afterwards v[0] is below
// 2^51 + 19 · 2^7 and the other limbs below 2^51. If the input was carried, the top carry is at
// most 2, so h < 2^255 + 38 < 2p.
inline Fe fe_carry(Fe h) {
  for (size_t i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[0] += 19 * (h.v[4] >> 51);
  h.v[4] &= kMask51;
  return h;
}

inline Fe fe_add(const Fe& a, const Fe& b) {
  Fe h;
  for (size_t i = 0; i < 5; ++i) {
    h.v[i] = a.v[i] + b.v[i];
  }
  return fe_carry(h);
}

// fe_sub returns a - b, computed as a + 4p - b so that no limb goes negative (b's limbs are
// below 2^52, 4p's limbs are at least 2^53 - 76).
inline Fe fe_sub(const Fe& a, const Fe& b) {
  constexpr uint64_t kFourP0 = 4 * ((uint64_t{1} << 51) - 19);
  constexpr uint64_t kFourPi = 4 * ((uint64_t{1} << 51) - 1);
  Fe h;
  h.v[0] = a.v[0] + kFourP0 - b.v[0];
  for (size_t i = 1; i < 5; ++i) {
    h.v[i] = a.v[i] + kFourPi - b.v[i];
  }
  return fe_carry(h);
}

inline Fe fe_neg(const Fe& a) { return fe_sub(kZero, a); }

// fe_from_columns carries five 128-bit column sums, c[0..3] below 2^111 and c[4] below 2^107,
// into a carried element. c[4] ends below 2^108, so its carry is below 2^57 and 19 times it fits
// in v[0]; moving v[0]'s excess into v[1] leaves v[1] below 2^51 + 2^11.
inline Fe fe_from_columns(Uint128 (&c)[5]) {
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

// fe_mul returns a · b mod p. With carried inputs each column sum stays below
// 5 · 19 · 2^104 < 2^111 (the top column has no factor 19: below 5 · 2^104 < 2^107).
inline Fe fe_mul(const Fe& a, const Fe& b) {
  const auto& x = a.v;
  const auto& y = b.v;
  // Products x_i y_j with i + j ≥ 5 wrap around with the factor 2^255 = 19.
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
  return fe_from_columns(c);
}

// fe_square returns a^2 mod p: the columns of fe_mul(a, a) with each pair of equal cross
// products computed once and doubled. The column bounds are those of fe_mul.
inline Fe fe_square(const Fe& a) {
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
  return fe_from_columns(c);
}

// fe_square_n returns a^(2^n); n is a public count.
inline Fe fe_square_n(Fe a, int n) {
  for (int i = 0; i < n; ++i) {
    a = fe_square(a);
  }
  return a;
}

// fe_invert returns z^(p - 2) = 1 / z for z ≠ 0 (and 0 for z = 0), by a fixed chain of 254
// squarings and 11 multiplications. Constant time.
Fe fe_invert(const Fe& z);

// fe_pow22523 returns a^((p - 5) / 8) = a^(2^252 - 3), the exponentiation of square-root
// candidates, by a fixed chain of 251 squarings and 11 multiplications. Constant time.
Fe fe_pow22523(const Fe& a);

// fe_from_bytes reads the low 255 bits of a little-endian encoding as they are (a value up to
// 2^255 - 1, so possibly not reduced). Constant time.
Fe fe_from_bytes(FixedView<32> s);

// fe_from_bytes_vartime reads the low 255 bits like fe_from_bytes, but returns nothing when they
// are not below p, so that every accepted encoding is the canonical one. Variable time: public
// values only.
std::optional<Fe> fe_from_bytes_vartime(FixedView<32> s);

// fe_to_bytes returns the little-endian encoding of the representative in [0, p). Constant time.
std::array<uint8_t, 32> fe_to_bytes(const Fe& a);

// fe_is_zero returns 1 if h ≡ 0 mod p, else 0; fe_is_negative returns the lowest bit of the
// representative in [0, p) (the "sign" of RFC 8032). Both are constant time (the caller may of
// course branch on the result).
uint64_t fe_is_zero(const Fe& h);
uint64_t fe_is_negative(const Fe& h);

// fe_equal returns 1 if a ≡ b mod p, else 0. Constant time.
inline uint64_t fe_equal(const Fe& a, const Fe& b) { return fe_is_zero(fe_sub(a, b)); }

}  // namespace nemb::crypto::curve25519
