// Arithmetic in Z_q on sixteen signed 32-bit lanes of an AVX-512 register, for the *_avx512.cc
// files only. Every helper has internal linkage, so no copy compiled for AVX-512 can stand in for
// code that other files call. Each helper gives the same lane values as its AVX2 counterpart in
// avx2_field.h, for the same input range.
#pragma once

#include <cstdint>

#include "nemb-crypto/avx512_intrinsics.h"
#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65::avx512 {
namespace {

using Vec = __m512i;

// The odd 32-bit lanes, which hold the high halves of 64-bit lanes.
constexpr __mmask16 kOddLanes = 0xaaaa;

inline Vec broadcast(int32_t x) { return _mm512_set1_epi32(x); }

// broadcast_opaque is broadcast hidden from the optimiser, for factors of _mm512_mullo_epi32 (see
// avx2_field.h).
inline Vec broadcast_opaque(int32_t x) {
  Vec v = _mm512_set1_epi32(x);
  __asm__("" : "+v"(v));
  return v;
}

inline Vec load(const int32_t* p) { return _mm512_loadu_si512(p); }
inline void store(int32_t* p, Vec x) { _mm512_storeu_si512(p, x); }

// odd_lanes moves lanes 1, 3, …, 15 into the low halves of the 64-bit lanes, where
// _mm512_mul_epi32 reads its operands.
inline Vec odd_lanes(Vec a) { return _mm512_srli_epi64(a, 32); }

// reduce_products is montgomery_reduce on two sets of eight 64-bit values, the products of the
// even lanes and of the odd lanes, each |p| < 2^31 · q: it returns the sixteen results r with
// |r| < q, in lane order.
inline Vec reduce_products(Vec p_even, Vec p_odd) {
  const Vec q = broadcast(kQ);
  const Vec q_inv = broadcast(static_cast<int32_t>(kQInv));
  // t ≡ p · q^−1 (mod 2^32) in the low half; t · q agrees with p in the low 32 bits, so the
  // high half of p − t · q is (p − t · q) / 2^32.
  const Vec t_even = _mm512_mul_epi32(_mm512_mul_epu32(p_even, q_inv), q);
  const Vec t_odd = _mm512_mul_epi32(_mm512_mul_epu32(p_odd, q_inv), q);
  const Vec r_even = odd_lanes(_mm512_sub_epi64(p_even, t_even));
  const Vec r_odd = _mm512_sub_epi64(p_odd, t_odd);
  return _mm512_mask_mov_epi32(r_even, kOddLanes, r_odd);
}

// montgomery_multiply returns a_i · b_i · 2^−32 mod q with |r_i| < q, for |a_i · b_i| < 2^31 · q,
// exactly as montgomery_reduce(int64_t{a_i} · b_i).
inline Vec montgomery_multiply(Vec a, Vec b) {
  return reduce_products(_mm512_mul_epi32(a, b), _mm512_mul_epi32(odd_lanes(a), odd_lanes(b)));
}

// Multiplier holds a vector of factors b and b · q^−1 mod 2^32 lane by lane (see avx2_field.h).
struct Multiplier {
  Vec b;
  Vec b_q_inv;
};

// multiply returns montgomery_reduce(int64_t{a_i} · b_i) for |a_i · b_i| < 2^31 · q.
inline Vec multiply(Vec a, const Multiplier& m) {
  const Vec q = broadcast(kQ);
  const Vec t = _mm512_mullo_epi32(a, m.b_q_inv);
  const Vec p_even = _mm512_mul_epi32(a, m.b);
  const Vec p_odd = _mm512_mul_epi32(odd_lanes(a), odd_lanes(m.b));
  const Vec t_even = _mm512_mul_epi32(t, q);
  const Vec t_odd = _mm512_mul_epi32(odd_lanes(t), q);
  const Vec r_even = odd_lanes(_mm512_sub_epi64(p_even, t_even));
  const Vec r_odd = _mm512_sub_epi64(p_odd, t_odd);
  return _mm512_mask_mov_epi32(r_even, kOddLanes, r_odd);
}

}  // namespace
}  // namespace nemb::crypto::mldsa65::avx512
