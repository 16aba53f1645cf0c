// Rounding of coefficients (FIPS 204, Section 7.4): Power2Round, Decompose, HighBits, LowBits,
// MakeHint and UseHint. All of them are free of branches and secret-dependent memory access.
#pragma once

#include <cstdint>

#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"

namespace nemb::crypto::mldsa65 {

// RoundedPair is (r1, r0) with r = r1 · α + r0.
struct RoundedPair {
  int32_t r1;
  int32_t r0;
};

// power2round implements Power2Round (FIPS 204, Algorithm 35) for r in [0, q): r1 in [0, 2^10),
// r0 = r mod± 2^13 in (−2^12, 2^12].
RoundedPair power2round(int32_t r);

// decompose implements Decompose (FIPS 204, Algorithm 36) with α = 2γ2, for r in [0, q):
// r1 in [0, 15], r0 in (−γ2, γ2], except that r0 = −γ2 where the standard's special case
// (r − r0 = q − 1) sets r1 = 0 and decrements r0.
RoundedPair decompose(int32_t r);

// high_bits and low_bits are HighBits and LowBits (FIPS 204, Algorithms 37 and 38), for r in
// [0, q).
int32_t high_bits(int32_t r);
int32_t low_bits(int32_t r);

// make_hint implements MakeHint(z, r) (FIPS 204, Algorithm 39) as HighBits(r) ≠ HighBits(r + z)
// for r and r + z given as their representatives in [0, q): it returns 1 or 0.
int32_t make_hint(int32_t r_plus_z, int32_t r);

// use_hint implements UseHint (FIPS 204, Algorithm 40) for h in {0, 1} and r in [0, q); the
// result is in [0, 15].
int32_t use_hint(int32_t h, int32_t r);

// The same functions over whole polynomials, with the reductions around them that signing,
// verification and key generation need (the portable entries of backend.h, whose contracts they
// follow).

// poly_high_bits sets w_i = w_i mod q in [0, q) and w1_i = HighBits(w_i), for |w_i| < q.
void poly_high_bits(Poly& w1, Poly& w);
// poly_subtract_low_bits sets w_i = (w_i − cs2_i) mod q in [0, q) and returns 1 if some
// |LowBits(w_i)| ≥ γ2 − β, else 0, for w_i in [0, q) and |cs2_i| < q.
uint32_t poly_subtract_low_bits(Poly& w, const Poly& cs2);
// poly_make_hint sets h_i = [HighBits(w_i) ≠ HighBits((w_i + ct0_i) mod q)] for w_i in [0, q)
// and |ct0_i| < q, and returns the number of ones.
uint32_t poly_make_hint(Poly& h, const Poly& w, const Poly& ct0);
// poly_use_hint sets w1_i = UseHint(h_i, w_i mod q), for h_i in {0, 1} and |w_i| < q.
void poly_use_hint(Poly& w1, const Poly& h, const Poly& w);
// poly_power2round sets (t1_i, t0_i) = Power2Round((t_i + s2_i) mod q), for |t_i| < q and
// |s2_i| ≤ η.
void poly_power2round(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);

}  // namespace nemb::crypto::mldsa65
