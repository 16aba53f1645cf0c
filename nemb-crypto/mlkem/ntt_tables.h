// The constants of ML-KEM's NTT (FIPS 203, Section 4.3 and Appendix A), derived at compile
// time. Internal to nemb-crypto/mlkem: shared by the portable code and the AVX2 kernels, so it
// holds only constant data in plain arrays (no function is ever emitted from it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768::tables {

// ζ = 17 is the primitive 256th root of unity mod q that FIPS 203 uses.
constexpr int32_t kZeta = 17;
// q^-1 mod 2^16 as a signed 16-bit value.
constexpr int16_t kQInv16 = -3327;
// 2^32 mod q: multiplying by it in Montgomery form yields x · 2^16.
constexpr int16_t kR2 = static_cast<int16_t>((uint64_t{1} << 32) % kQ);

constexpr unsigned bit_rev7(unsigned i) {
  unsigned r = 0;
  for (unsigned b = 0; b < 7; ++b) {
    r |= ((i >> b) & 1) << (6 - b);
  }
  return r;
}

constexpr int32_t pow_mod_q(int32_t base, unsigned e) {
  int32_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r = r * base % kQ;
  }
  return r;
}

// to_montgomery_centered returns x · 2^16 mod q as the representative in [-(q-1)/2, (q-1)/2].
constexpr int16_t to_montgomery_centered(int32_t x) {
  int32_t r = static_cast<int32_t>((static_cast<int64_t>(x) << 16) % kQ);
  if (r > kQ / 2) {
    r -= kQ;
  }
  return static_cast<int16_t>(r);
}

struct Table128 {
  int16_t v[128];
};

// kZetas[i] is ζ^BitRev7(i) mod q in Montgomery form (FIPS 203, Appendix A, first table).
constexpr Table128 make_zetas() {
  Table128 out{};
  for (unsigned i = 0; i < 128; ++i) {
    out.v[i] = to_montgomery_centered(pow_mod_q(kZeta, bit_rev7(i)));
  }
  return out;
}
inline constexpr Table128 kZetas = make_zetas();

// kGammas[i] is ζ^(2 BitRev7(i) + 1) mod q (the constants of MultiplyNTTs, FIPS 203,
// Algorithm 11) in Montgomery form, for i = 0..127.
constexpr Table128 make_gammas() {
  Table128 out{};
  for (unsigned i = 0; i < kN / 2; ++i) {
    out.v[i] = to_montgomery_centered(pow_mod_q(kZeta, 2 * bit_rev7(i) + 1));
  }
  return out;
}
inline constexpr Table128 kGammas = make_gammas();

// The final factor of NTT^-1 is 128^-1 = 3303 mod q; applied with fqmul (which divides by 2^16)
// to an input that already carries 2^-16, the constant must be 2^32 / 128 mod q.
constexpr int16_t kInvNttFactor = static_cast<int16_t>(static_cast<int64_t>(kR2) * 3303 % kQ);
static_assert(128 * 3303 % kQ == 1);

}  // namespace nemb::crypto::mlkem768::tables
