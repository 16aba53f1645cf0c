// The number-theoretic transform of ML-KEM (FIPS 203, Section 4.3).
#pragma once

#include <array>
#include <cstdint>

#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768 {

// ntt computes NTT(f) (FIPS 203, Algorithm 9) in place on the coefficients f. Input: |f[i]| < q.
// Output: |f̂[i]| < 8q (each of the seven layers adds less than q); callers reduce it.
void ntt(std::array<int16_t, kN>& coeffs);

// inv_ntt computes NTT^-1(f̂) (FIPS 203, Algorithm 10) in place for an input that carries the
// factor 2^-16 that Montgomery products leave (see multiply_ntts_accumulate), and returns the
// exact result: it multiplies by 2^16 / 128 instead of 1 / 128. Input: |f̂[i]| < 2^14.
// Output: |f[i]| < q.
void inv_ntt(std::array<int16_t, kN>& coeffs);

}  // namespace nemb::crypto::mlkem768
