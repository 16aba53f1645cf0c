// The AVX2 implementations of the Backend entries (backend.h), in the *_avx2.cc files. Those
// files are compiled with -mavx2; nothing here may be called unless the processor supports AVX2,
// which backend_for() checks. Each function has the contract of its Backend entry and returns
// the same values as the portable code (for inv_ntt_to_mont, congruent ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"

namespace nemb::crypto::mldsa65::avx2 {

// ntt_avx2.cc
void ntt(Poly& poly);
void inv_ntt_to_mont(Poly& poly);

// poly_avx2.cc
void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b);
void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat);
void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                         const Poly& c_hat, const PolyVecK& t_hat);
void reduce32(Poly& a);
void add_centered(Poly& z, const Poly& y);
void center(Poly& a);
uint32_t exceeds(const Poly& a, int32_t bound);

// rounding_avx2.cc
void high_bits(Poly& w1, Poly& w);
uint32_t subtract_low_bits(Poly& w, const Poly& cs2);
uint32_t make_hint(Poly& h, const Poly& w, const Poly& ct0);
void use_hint(Poly& w1, const Poly& h, const Poly& w);
void power2round(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);

// sampling_avx2.cc
size_t rej_ntt(std::span<int32_t> out, ByteView bytes);
size_t rej_eta(std::span<int32_t> out, ByteView bytes);
void ball_from_maps(Poly& c, const BallMap& nonzero, const BallMap& negative);

// packing_avx2.cc
void unpack_z(Poly& z, FixedView<kPolyZSize> in);
void pack_z(std::span<uint8_t, kPolyZSize> out, const Poly& z);
void pack_w1(std::span<uint8_t, kPolyW1Size> out, const Poly& w1);
void pack_t1(std::span<uint8_t, kPolyT1Size> out, const Poly& t1);
void unpack_t1(Poly& t1, FixedView<kPolyT1Size> in);

}  // namespace nemb::crypto::mldsa65::avx2
