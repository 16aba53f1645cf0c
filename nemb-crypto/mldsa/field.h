// Arithmetic in Z_q for ML-DSA-65 on signed 32-bit representatives. Every routine is free of
// branches and secret-dependent memory access; each states the range it accepts and returns.
#pragma once

#include <cstdint>

#include "nemb-crypto/bounds.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {

namespace detail {

// inverse_mod_2_32 returns a^−1 mod 2^32 for odd a (Newton iteration, each step doubles the
// number of correct low bits).
constexpr uint32_t inverse_mod_2_32(uint32_t a) {
  uint32_t x = a;  // correct to 3 bits, since a · a ≡ 1 (mod 8) for odd a
  for (int i = 0; i < 4; ++i) {
    x *= 2u - a * x;
  }
  return x;
}

// pow_mod returns base^exponent mod q.
constexpr uint32_t pow_mod(uint64_t base, uint64_t exponent) {
  uint64_t result = 1;
  base %= static_cast<uint64_t>(kQ);
  while (exponent != 0) {
    if ((exponent & 1) != 0) {
      result = result * base % static_cast<uint64_t>(kQ);
    }
    base = base * base % static_cast<uint64_t>(kQ);
    exponent >>= 1;
  }
  return static_cast<uint32_t>(result);
}

}  // namespace detail

// q^−1 mod 2^32, for Montgomery reduction with R = 2^32.
inline constexpr uint32_t kQInv = detail::inverse_mod_2_32(static_cast<uint32_t>(kQ));
static_assert(kQInv * static_cast<uint32_t>(kQ) == 1u);

// R mod q, with R = 2^32.
inline constexpr int32_t kMont = static_cast<int32_t>((uint64_t{1} << 32) % kQ);

// montgomery_reduce returns r ≡ a · 2^−32 (mod q) with −q < r < q, for |a| < 2^31 · q.
inline int32_t montgomery_reduce(int64_t a) {
  check_value(a, -(int64_t{kQ} << 31) + 1, (int64_t{kQ} << 31) - 1,
              "montgomery_reduce: input out of range");
  // t ≡ a · q^−1 (mod 2^32), so a − t · q is divisible by 2^32.
  const uint32_t t_bits = static_cast<uint32_t>(static_cast<uint64_t>(a)) * kQInv;
  const int32_t t = static_cast<int32_t>(t_bits);
  return static_cast<int32_t>((a - static_cast<int64_t>(t) * kQ) >> 32);
}

// reduce32 returns r ≡ a (mod q) with |r| ≤ 2^22 + 2^21 < q, for |a| < 2^31 − 2^22.
inline int32_t reduce32(int32_t a) {
  check_value(a, -(1 << 30) - ((1 << 30) - (1 << 22)) + 1, (1 << 30) + ((1 << 30) - (1 << 22)) - 1,
              "reduce32: input out of range");
  // t = round(a / 2^23); since q = 2^23 − 2^13 + 1, a − t·q = (a − t·2^23) + t·(2^13 − 1).
  const int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}

// caddq returns a + q if a is negative and a otherwise: [0, q) for −q < a < q.
inline int32_t caddq(int32_t a) {
  check_value(a, -kQ + 1, kQ - 1, "caddq: input out of range");
  return a + ((a >> 31) & kQ);
}

// freeze returns the representative of a in [0, q), for |a| < 2^31 − 2^22.
inline int32_t freeze(int32_t a) { return caddq(reduce32(a)); }

// center maps a in [0, q) to its representative in [−(q − 1)/2, (q − 1)/2] (a mod± q).
inline int32_t center(int32_t a) {
  check_value(a, 0, kQ - 1, "center: input out of range");
  constexpr int32_t kHalf = (kQ - 1) / 2;
  return a - (((kHalf - a) >> 31) & kQ);
}

// abs_value returns |a| for a > −2^31.
inline int32_t abs_value(int32_t a) {
  const int32_t mask = a >> 31;
  return (a ^ mask) - mask;
}

}  // namespace nemb::crypto::mldsa65
