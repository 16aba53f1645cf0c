// The number-theoretic transform of R_q (FIPS 204, Section 7.5), in place, with Montgomery
// multiplication.
#pragma once

#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {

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
