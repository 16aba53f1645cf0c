// Single polynomials of R_q (FIPS 204, Section 2.3) and the coefficient-wise operations on them.
// None of them branches on or indexes by coefficient values.
#pragma once

#include <cstdint>

#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {

// Poly holds 256 coefficients, either of a polynomial or of its NTT; names with a _hat suffix
// hold the NTT domain.
using Poly = Coeffs;

// poly_add sets out = a + b coefficient-wise (no reduction).
void poly_add(Poly& out, const Poly& a, const Poly& b);
// poly_sub sets out = a − b coefficient-wise (no reduction).
void poly_sub(Poly& out, const Poly& a, const Poly& b);
// poly_pointwise_montgomery sets out_i = a_i · b_i · 2^−32 mod q with |out_i| < q, for
// |a_i · b_i| < 2^31 · q.
void poly_pointwise_montgomery(Poly& out, const Poly& a, const Poly& b);
// poly_reduce32 maps every coefficient to |a_i| < q (see reduce32).
void poly_reduce32(Poly& a);
// poly_freeze maps every coefficient to [0, q), for |a_i| < 2^31 − 2^22.
void poly_freeze(Poly& a);
// poly_center maps every coefficient from (−q, q) to its representative mod± q.
void poly_center(Poly& a);
// poly_add_centered sets z_i = (z_i mod± q) + y_i, for |z_i| < q.
void poly_add_centered(Poly& z, const Poly& y);
// poly_shift_left_d sets a_i = a_i · 2^d, for 0 ≤ a_i < 2^10 (t1 · 2^d < q).
void poly_shift_left_d(Poly& a);
// poly_exceeds returns 1 if some |a_i| ≥ bound and 0 otherwise, without a branch, for centred
// coefficients (|a_i| < 2^31) and 0 < bound.
uint32_t poly_exceeds(const Poly& a, int32_t bound);

}  // namespace nemb::crypto::mldsa65
