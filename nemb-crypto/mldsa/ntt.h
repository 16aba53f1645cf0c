// The number-theoretic transform of R_q (FIPS 204, Section 7.5), in place, with Montgomery
// multiplication.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {

namespace detail {

// bit_reverse8 reverses the 8 bits of m.
constexpr size_t bit_reverse8(size_t m) {
  size_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = (r << 1) | ((m >> i) & 1);
  }
  return r;
}

// make_zetas_mont computes ζ^brv8(m) (FIPS 204, Appendix B) at compile time from ζ = 1753, moved
// into the Montgomery domain so that montgomery_reduce(zeta · a) = ζ^brv8(m) · a, and centred.
constexpr std::array<int32_t, kN> make_zetas_mont() {
  std::array<int32_t, kN> zetas{};
  for (size_t m = 0; m < kN; ++m) {
    const uint64_t z = pow_mod(static_cast<uint64_t>(kZeta), bit_reverse8(m));
    int64_t mont = static_cast<int64_t>((z << 32) % static_cast<uint64_t>(kQ));
    if (mont > (kQ - 1) / 2) {
      mont -= kQ;
    }
    zetas[m] = static_cast<int32_t>(mont);
  }
  return zetas;
}

}  // namespace detail

// kZetasMont[m] is ζ^brv8(m) · 2^32 mod q, centred: the table of FIPS 204, Appendix B, in
// Montgomery form. The forward transform uses entries 1 to 255 in order, the inverse transform
// their negatives in reverse order.
inline constexpr std::array<int32_t, kN> kZetasMont = detail::make_zetas_mont();

// ζ^256 = −1 and ζ^512 = 1: ζ is a primitive 512th root of unity.
static_assert(detail::pow_mod(kZeta, 256) == static_cast<uint32_t>(kQ - 1));

// kInvNttScale is 2^64 / 256 mod q: applied with montgomery_reduce after the inverse butterflies,
// it divides by 256 and multiplies by 2^32.
inline constexpr int32_t kInvNttScale = static_cast<int32_t>(detail::pow_mod(2, 56));

// ntt replaces a with its NTT (FIPS 204, Algorithm 41), in the bit-reversed order of the
// standard. Input |a_i| < q; output |a_i| < 9q.
void ntt(Coeffs& a);

// inv_ntt_to_mont replaces a with NTT^−1(a) · 2^32 mod q (FIPS 204, Algorithm 42, scaled by the
// Montgomery factor). The factor cancels the 2^−32 of a preceding pointwise Montgomery product, so
// inv_ntt_to_mont(pointwise_montgomery(NTT(x), NTT(y))) = x·y. Input |a_i| < q; output |a_i| < q.
void inv_ntt_to_mont(Coeffs& a);

// zeta_mont returns ζ^brv8(m) · 2^32 mod q, centred: entry m of the table of FIPS 204,
// Appendix B, in Montgomery form. For tests.
int32_t zeta_mont(size_t m);

}  // namespace nemb::crypto::mldsa65
