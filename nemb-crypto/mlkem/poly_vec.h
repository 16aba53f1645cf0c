// Vectors of k polynomials and the k × k matrix Â, with the NTT-domain products of K-PKE
// (FIPS 203, Section 2.4.7 and Algorithm 11).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/mlkem/params.h"
#include "nemb-crypto/mlkem/poly.h"

namespace nemb::crypto::mlkem768 {

struct PolyVec {
  std::array<Poly, kK> polys;
};

// Matrix holds Â row by row: rows[i].polys[j] = Â[i, j].
struct Matrix {
  std::array<PolyVec, kK> rows;
};

// MulCache holds, for one NTT-domain vector b̂, the pairs (b̂[2i], b̂[2i + 1] · γ_i) with
// γ_i = ζ^(2 BitRev7(i) + 1), the factors of the first output of BaseCaseMultiply (FIPS 203,
// Algorithm 12), computed once and reused for every row the vector is multiplied with.
struct MulCache {
  std::array<std::array<int16_t, kN>, kK> b_gamma;
};

// poly_vec_ntt applies poly_ntt to each entry. Input: |v[i]| < q. Output: |v̂[i]| ≤ (q-1)/2.
// As in poly.h, isa picks the portable code or the AVX2 kernels; both give the same result.
void poly_vec_ntt(PolyVec& v, Isa isa);
// poly_vec_inv_ntt applies poly_inv_ntt to each entry (see its ranges).
void poly_vec_inv_ntt(PolyVec& v, Isa isa);
// poly_vec_add and poly_vec_normalize apply poly_add and poly_normalize to each entry.
void poly_vec_add(PolyVec& r, const PolyVec& a);
void poly_vec_normalize(PolyVec& r, Isa isa);

// make_mul_cache fills the cache of b̂. Input: |b̂[i]| < q.
void make_mul_cache(MulCache& cache, const PolyVec& b_hat, Isa isa);

// dot_ntt sets r = Σ_j â[j] ∘ b̂[j] · 2^-16, the inner product of MultiplyNTTs (FIPS 203,
// Algorithm 11) with one Montgomery reduction per coefficient: the six products of each
// coefficient are summed in 32 bits first. Input: |â[i]|, |b̂[i]| ≤ q, and the cache of b̂.
// Output: |r[i]| < q.
void dot_ntt(Poly& r, const PolyVec& a_hat, const PolyVec& b_hat, const MulCache& b_cache, Isa isa);

// matrix_mul_ntt sets r = Â ∘ b̂ · 2^-16 and matrix_transpose_mul_ntt sets r = Â^T ∘ b̂ · 2^-16
// (same ranges as dot_ntt).
void matrix_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
                    Isa isa);
void matrix_transpose_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat,
                              const MulCache& b_cache, Isa isa);

// poly_vec_encode12 writes ByteEncode_12 of each entry; poly_vec_decode12 decodes them and
// returns 1 if every value was below q, else 0 (see byte_decode12).
void poly_vec_encode12(std::span<uint8_t, kPolyVecBytes> out, const PolyVec& v, Isa isa);
uint32_t poly_vec_decode12(PolyVec& v, FixedView<kPolyVecBytes> b, Isa isa);

}  // namespace nemb::crypto::mlkem768
