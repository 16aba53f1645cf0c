// The AVX-512 implementations of some Backend entries (backend.h), in the *_avx512.cc files, which
// are compiled with AVX-512 F, BW, DQ and VL; nothing here may be called unless the processor
// supports them, which backend_for() checks. Each function has the contract of its Backend entry
// and returns the same values as the AVX2 code (for the transforms, the same representatives: the
// arithmetic is the same, sixteen lanes at a time instead of eight). The other entries of the
// AVX-512 table are the AVX2 ones.
#pragma once

#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"

namespace nemb::crypto::mldsa65::avx512 {

// ntt_avx512.cc
void ntt(Poly& poly);
void inv_ntt_to_mont(Poly& poly);

// poly_avx512.cc
void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b);
void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat);
void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                         const Poly& c_hat, const PolyVecK& t_hat);

}  // namespace nemb::crypto::mldsa65::avx512
