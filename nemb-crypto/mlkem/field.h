// Arithmetic in Z_q, q = 3329, on int16 representatives: Montgomery and Barrett reductions, and
// the constant-time rounding divisions behind Compress_d (FIPS 203, Section 4.2.1).
#pragma once

#include <cstdint>

#include "nemb-crypto/bounds.h"
#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768 {

// kQInv is q^-1 mod 2^16 as a signed 16-bit value.
constexpr int32_t kQInv = -3327;
static_assert(((kQ * kQInv) & 0xffff) == 1);

// kMontgomeryR2 is 2^32 mod q: multiplying by it in Montgomery form yields x · 2^16.
constexpr int16_t kMontgomeryR2 = static_cast<int16_t>((uint64_t{1} << 32) % kQ);

// montgomery_reduce returns r ≡ a · 2^-16 (mod q) with -q < r < q, for
// -q · 2^15 ≤ a < q · 2^15.
inline int16_t montgomery_reduce(int32_t a) {
  check_value(a, -(int32_t{kQ} << 15), (int32_t{kQ} << 15) - 1,
              "montgomery_reduce: input out of range");
  // t = a · q^-1 mod 2^16, so a - t q is divisible by 2^16.
  const auto t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ) >> 16);
}

// fqmul returns r ≡ a · b · 2^-16 (mod q) with -q < r < q, for |a · b| ≤ q · 2^15.
inline int16_t fqmul(int16_t a, int16_t b) {
  return montgomery_reduce(static_cast<int32_t>(a) * b);
}

// barrett_reduce returns r ≡ a (mod q) with -(q - 1) / 2 ≤ r ≤ (q - 1) / 2, for every int16 a.
inline int16_t barrett_reduce(int16_t a) {
  constexpr int32_t kV = ((int32_t{1} << 26) + kQ / 2) / kQ;  // round(2^26 / q)
  const int32_t t = (kV * a + (int32_t{1} << 25)) >> 26;      // round(a / q)
  return static_cast<int16_t>(a - t * kQ);
}

// to_unsigned maps r with -q < r < q to the representative in [0, q), without a branch.
inline int16_t to_unsigned(int16_t r) {
  check_value(r, -kQ + 1, kQ - 1, "to_unsigned: input out of range");
  return static_cast<int16_t>(r + ((r >> 15) & kQ));
}

// divide_by_q returns floor(n / q) for 0 ≤ n < 2^23 by a multiplication and a shift, since a
// division instruction may take time that depends on n. The multiplier is ceil(2^35 / q); its
// error times n stays below 2^-12 < 1/q, so the floor is exact (and poly.cc checks every n the
// compression formulas produce).
constexpr uint32_t divide_by_q(uint32_t n) {
  check_value(n, 0, (int64_t{1} << 23) - 1, "divide_by_q: input out of range");
  constexpr uint64_t kM = ((uint64_t{1} << 35) + kQ - 1) / kQ;
  return static_cast<uint32_t>((n * kM) >> 35);
}

// compress returns Compress_d(x) = round((2^d / q) · x) mod 2^d for 0 ≤ x < q and d ≤ 11
// (FIPS 203, Section 4.2.1), in constant time.
template <unsigned kD>
constexpr uint16_t compress(uint16_t x) {
  static_assert(kD >= 1 && kD <= 11);
  check_value(x, 0, kQ - 1, "compress: input out of range");
  // round(2^d x / q) = floor((2^d x + (q - 1) / 2) / q): 2^d x / q is never a half-integer.
  const uint32_t n = (static_cast<uint32_t>(x) << kD) + static_cast<uint32_t>(kQ - 1) / 2;
  return static_cast<uint16_t>(divide_by_q(n) & ((uint32_t{1} << kD) - 1));
}

// decompress returns Decompress_d(y) = round((q / 2^d) · y) for 0 ≤ y < 2^d (FIPS 203,
// Section 4.2.1), rounding halves up: floor((q y + 2^(d-1)) / 2^d).
template <unsigned kD>
constexpr int16_t decompress(uint16_t y) {
  check_value(y, 0, (int64_t{1} << kD) - 1, "decompress: input out of range");
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (uint32_t{1} << (kD - 1))) >> kD);
}

}  // namespace nemb::crypto::mlkem768
