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

struct Backend;  // backend.h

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

// The functions below run the entries of `backend` on each polynomial; every backend gives the
// same result.

// poly_vec_ntt applies backend.ntt to each entry. Input: |v[i]| < q. Output: |v̂[i]| ≤ (q-1)/2.
void poly_vec_ntt(PolyVec& v, const Backend& backend);
// poly_vec_inv_ntt applies backend.inv_ntt to each entry (see its ranges).
void poly_vec_inv_ntt(PolyVec& v, const Backend& backend);
// poly_vec_add applies poly_add and poly_vec_normalize backend.normalize to each entry.
void poly_vec_add(PolyVec& r, const PolyVec& a);
void poly_vec_normalize(PolyVec& r, const Backend& backend);

// make_mul_cache fills the cache of b̂. Input: |b̂[i]| < q.
void make_mul_cache(MulCache& cache, const PolyVec& b_hat, const Backend& backend);

// dot_ntt sets r = Σ_j â[j] ∘ b̂[j] · 2^-16, the inner product of MultiplyNTTs (FIPS 203,
// Algorithm 11) with one Montgomery reduction per coefficient: the six products of each
// coefficient are summed in 32 bits first. Input: |â[i]|, |b̂[i]| ≤ q, and the cache of b̂.
// Output: |r[i]| < q.
void dot_ntt(Poly& r, const PolyVec& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
             const Backend& backend);

// matrix_mul_ntt sets r = Â ∘ b̂ · 2^-16 and matrix_transpose_mul_ntt sets r = Â^T ∘ b̂ · 2^-16
// (same ranges as dot_ntt).
void matrix_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
                    const Backend& backend);
void matrix_transpose_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat,
                              const MulCache& b_cache, const Backend& backend);

// poly_vec_encode12 writes ByteEncode_12 of each entry; poly_vec_decode12 decodes them and
// returns 1 if every value was below q, else 0 (see Backend::decode12).
void poly_vec_encode12(std::span<uint8_t, kPolyVecBytes> out, const PolyVec& v,
                       const Backend& backend);
uint32_t poly_vec_decode12(PolyVec& v, FixedView<kPolyVecBytes> b, const Backend& backend);

// The portable entries of Backend for the products, with the contracts given there.
void poly_mul_cache(std::array<int16_t, kN>& cache, const Poly& b_hat);
void poly_dot_ntt(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
                  const MulCache& b_cache);

}  // namespace nemb::crypto::mlkem768
