// Arithmetic in Z_q on eight signed 32-bit lanes of an AVX2 register, for the *_avx2.cc files
// only (they are compiled with -mavx2). Every helper has internal linkage, so no copy compiled
// for AVX2 can stand in for code that other files call. Each helper gives the same lane values
// as its scalar counterpart in field.h, for the same input range.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

inline __m256i broadcast(int32_t x) { return _mm256_set1_epi32(x); }

// broadcast_opaque is broadcast hidden from the optimiser, for factors of _mm256_mullo_epi32:
// told that a product has a constant factor, the compiler replaces the one multiplication by
// shifts and additions, which costs more on processors with a fast vpmulld.
inline __m256i broadcast_opaque(int32_t x) {
  __m256i v = _mm256_set1_epi32(x);
  __asm__("" : "+x"(v));
  return v;
}

inline __m256i load(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store(int32_t* p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }

// odd_lanes moves lanes 1, 3, 5, 7 into the low halves of the four 64-bit lanes, where
// _mm256_mul_epi32 reads its operands.
inline __m256i odd_lanes(__m256i a) { return _mm256_srli_epi64(a, 32); }

// reduce_products is montgomery_reduce on two sets of four 64-bit values, the products of the even
// lanes and of the odd lanes, each |p| < 2^31 · q: it returns the eight results r with |r| < q,
// in lane order.
inline __m256i reduce_products(__m256i p_even, __m256i p_odd) {
  const __m256i q = broadcast(kQ);
  const __m256i q_inv = broadcast(static_cast<int32_t>(kQInv));
  // t ≡ p · q^−1 (mod 2^32) in the low half; t · q agrees with p in the low 32 bits, so the
  // high half of p − t · q is (p − t · q) / 2^32.
  const __m256i t_even = _mm256_mul_epi32(_mm256_mul_epu32(p_even, q_inv), q);
  const __m256i t_odd = _mm256_mul_epi32(_mm256_mul_epu32(p_odd, q_inv), q);
  const __m256i r_even = odd_lanes(_mm256_sub_epi64(p_even, t_even));
  const __m256i r_odd = _mm256_sub_epi64(p_odd, t_odd);
  return _mm256_blend_epi32(r_even, r_odd, 0xaa);
}

// montgomery_multiply returns a_i · b_i · 2^−32 mod q with |r_i| < q, for |a_i · b_i| < 2^31 · q,
// exactly as montgomery_reduce(int64_t{a_i} · b_i).
inline __m256i montgomery_multiply(__m256i a, __m256i b) {
  return reduce_products(_mm256_mul_epi32(a, b), _mm256_mul_epi32(odd_lanes(a), odd_lanes(b)));
}

// Multiplier holds a vector of factors b and b · q^−1 mod 2^32 lane by lane, so that a product
// with a takes one multiplication less per half (the t of reduce_products comes from a directly).
struct Multiplier {
  __m256i b;
  __m256i b_q_inv;
};

// multiply returns montgomery_reduce(int64_t{a_i} · b_i) for |a_i · b_i| < 2^31 · q, like
// montgomery_multiply.
inline __m256i multiply(__m256i a, const Multiplier& m) {
  const __m256i q = broadcast(kQ);
  // t = a · b · q^−1 mod 2^32: the low 32 bits of a · (b · q^−1), in all eight lanes at once.
  const __m256i t = _mm256_mullo_epi32(a, m.b_q_inv);
  const __m256i p_even = _mm256_mul_epi32(a, m.b);
  const __m256i p_odd = _mm256_mul_epi32(odd_lanes(a), odd_lanes(m.b));
  const __m256i t_even = _mm256_mul_epi32(t, q);
  const __m256i t_odd = _mm256_mul_epi32(odd_lanes(t), q);
  const __m256i r_even = odd_lanes(_mm256_sub_epi64(p_even, t_even));
  const __m256i r_odd = _mm256_sub_epi64(p_odd, t_odd);
  return _mm256_blend_epi32(r_even, r_odd, 0xaa);
}

// reduce32_lanes returns reduce32(a_i) lane by lane: |r| ≤ 2^22 + 2^21, for |a_i| < 2^31 − 2^22.
inline __m256i reduce32_lanes(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, broadcast(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, broadcast_opaque(kQ)));
}

// caddq_lanes returns a_i + q where a_i < 0: [0, q) for −q < a_i < q.
inline __m256i caddq_lanes(__m256i a) {
  return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), broadcast(kQ)));
}

// freeze_lanes returns a_i mod q in [0, q), for |a_i| < 2^31 − 2^22.
inline __m256i freeze_lanes(__m256i a) { return caddq_lanes(reduce32_lanes(a)); }

// center_lanes returns a_i mod± q, for −q < a_i < q.
inline __m256i center_lanes(__m256i a) {
  const __m256i r = caddq_lanes(a);
  const __m256i above = _mm256_cmpgt_epi32(r, broadcast((kQ - 1) / 2));
  return _mm256_sub_epi32(r, _mm256_and_si256(above, broadcast(kQ)));
}

}  // namespace
}  // namespace nemb::crypto::mldsa65::avx2
