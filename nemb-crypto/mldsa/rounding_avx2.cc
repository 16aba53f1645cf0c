// Power2Round, Decompose, MakeHint and UseHint over whole polynomials on AVX2 (see rounding.cc
// for the portable code, whose values these are).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

struct Decomposed {
  __m256i r1;
  __m256i r0;
};

// decompose is Decompose (FIPS 204, Algorithm 36) for r in [0, q), as decompose() in
// rounding.cc: r1′ = ⌊(r + γ2 − 1) / 2γ2⌋, r1 = r1′ mod 16, r0 = r − r1′ · 2γ2 − ⌊r1′ / 16⌋.
//
// The division: 2γ2 = 1023 · 2^9, so r1′ = ⌊y / 1023⌋ with y = ⌊(r + γ2 − 1) / 2^9⌋ < 2^15, and
// ⌊y / 1023⌋ = ⌊y · 32801 / 2^25⌋ for such y: 32801 = ⌈2^25 / 1023⌉ overshoots 2^25 / 1023 by
// δ/1023 with δ = 32801 · 1023 − 2^25 = 991, so y · 32801 / 2^25 exceeds y / 1023 by
// y · δ / (1023 · 2^25) < 1/1023 (as y · δ < 2^25), less than the distance from y / 1023 to the
// next integer above it. The product stays below 2^31.
inline Decomposed decompose(__m256i r) {
  const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(r, broadcast(kGamma2 - 1)), 9);
  const __m256i r1_prime = _mm256_srli_epi32(_mm256_mullo_epi32(y, broadcast_opaque(32801)), 25);
  const __m256i wrap = _mm256_srli_epi32(r1_prime, 4);
  const __m256i r1 = _mm256_and_si256(r1_prime, broadcast(15));
  const __m256i r0 = _mm256_sub_epi32(
      _mm256_sub_epi32(r, _mm256_mullo_epi32(r1_prime, broadcast_opaque(2 * kGamma2))), wrap);
  return {r1, r0};
}

// high_bits_of is the r1 part of decompose alone.
inline __m256i high_bits_of(__m256i r) {
  const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(r, broadcast(kGamma2 - 1)), 9);
  const __m256i r1_prime = _mm256_srli_epi32(_mm256_mullo_epi32(y, broadcast_opaque(32801)), 25);
  return _mm256_and_si256(r1_prime, broadcast(15));
}

// sum_lanes returns the sum of the eight lanes.
inline uint32_t sum_lanes(__m256i a) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace

void high_bits(Poly& w1, Poly& w) {
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i r = caddq_lanes(load(w.data() + i));
    store(w.data() + i, r);
    store(w1.data() + i, high_bits_of(r));
  }
}

uint32_t subtract_low_bits(Poly& w, const Poly& cs2) {
  // |r0| > γ2 − β − 1 in any lane sets that lane of `bad`.
  const __m256i limit = broadcast(kGamma2 - kBeta - 1);
  __m256i bad = _mm256_setzero_si256();
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i r = freeze_lanes(_mm256_sub_epi32(load(w.data() + i), load(cs2.data() + i)));
    store(w.data() + i, r);
    bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(_mm256_abs_epi32(decompose(r).r0), limit));
  }
  return static_cast<uint32_t>(1 - _mm256_testz_si256(bad, bad));
}

uint32_t make_hint(Poly& h, const Poly& w, const Poly& ct0) {
  const __m256i one = broadcast(1);
  __m256i count = _mm256_setzero_si256();
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i r = load(w.data() + i);
    const __m256i r_plus_z = freeze_lanes(_mm256_add_epi32(r, load(ct0.data() + i)));
    // 1 where the high bits differ: the comparison gives −1 where they agree.
    const __m256i hint =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(high_bits_of(r), high_bits_of(r_plus_z)), one);
    store(h.data() + i, hint);
    count = _mm256_add_epi32(count, hint);
  }
  return sum_lanes(count);
}

void use_hint(Poly& w1, const Poly& h, const Poly& w) {
  for (size_t i = 0; i < kN; i += 8) {
    const Decomposed d = decompose(caddq_lanes(load(w.data() + i)));
    // step = h · (+1 if r0 > 0, else −1)
    const __m256i up = _mm256_cmpgt_epi32(d.r0, _mm256_setzero_si256());
    const __m256i direction = _mm256_sub_epi32(_mm256_and_si256(up, broadcast(2)), broadcast(1));
    const __m256i step = _mm256_mullo_epi32(load(h.data() + i), direction);
    store(w1.data() + i, _mm256_and_si256(_mm256_add_epi32(d.r1, step), broadcast(15)));
  }
}

void power2round(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i r = freeze_lanes(_mm256_add_epi32(load(t.data() + i), load(s2.data() + i)));
    // r1 = ⌊(r + 2^12 − 1) / 2^13⌋, r0 = r − r1 · 2^13
    const __m256i r1 = _mm256_srai_epi32(_mm256_add_epi32(r, broadcast((1 << (kD - 1)) - 1)), kD);
    store(t1.data() + i, r1);
    store(t0.data() + i, _mm256_sub_epi32(r, _mm256_slli_epi32(r1, kD)));
  }
}

}  // namespace nemb::crypto::mldsa65::avx2
