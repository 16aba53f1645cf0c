// Vectors of polynomials (length l or k) and the k × l matrix Â, with the operations ML-DSA
// applies to them (FIPS 204, Section 2.5).
#pragma once

#include <array>
#include <cstdint>

#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"

namespace nemb::crypto::mldsa65 {

using PolyVecL = std::array<Poly, kL>;
using PolyVecK = std::array<Poly, kK>;
// Matrix holds Â by rows: a_hat[r][s] = Â[r, s].
using Matrix = std::array<PolyVecL, kK>;

// ntt_vec applies ntt to every polynomial (input |a| < q, output |a| < 9q).
template <size_t N>
void ntt_vec(std::array<Poly, N>& v);
// inv_ntt_to_mont_vec applies inv_ntt_to_mont to every polynomial (input and output |a| < q).
template <size_t N>
void inv_ntt_to_mont_vec(std::array<Poly, N>& v);
// center_vec applies poly_center to every polynomial.
template <size_t N>
void center_vec(std::array<Poly, N>& v);
// exceeds_vec returns 1 if some coefficient has |a_i| ≥ bound, else 0, without a branch.
template <size_t N>
uint32_t exceeds_vec(const std::array<Poly, N>& v, int32_t bound);

// matrix_multiply sets out_hat = Â ∘ v_hat · 2^−32 (|out_i| < q): each entry is accumulated in
// 64 bits and reduced once. Input |Â| < q, |v_hat| < 11q (an NTT output of either backend).
void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat);

// matrix_multiply_sub sets out_hat = (Â ∘ v_hat − c_hat ∘ t_hat) · 2^−32 (|out_i| < q), as
// verification needs it. Input |Â|, |t_hat| < q; |v_hat|, |c_hat| < 11q.
void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                         const Poly& c_hat, const PolyVecK& t_hat);

// scale_vec sets out_i = c_hat ∘ v_hat_i · 2^−32 (|out_i| < q). Input |c_hat|, |v_hat| < 11q,
// one of them below q.
template <size_t N>
void scale_vec(std::array<Poly, N>& out, const Poly& c_hat, const std::array<Poly, N>& v_hat);

}  // namespace nemb::crypto::mldsa65
