// Coefficient-wise operations and the matrix products on AVX2 (see poly.cc and poly_vec.cc for
// the portable code). The products are accumulated in 64 bits and reduced once, as poly_vec.cc
// does, so the results are the same integers.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

// accumulate adds a_i · b_i to the 64-bit sums of the even and of the odd lanes.
inline void accumulate(__m256i& even, __m256i& odd, __m256i a, __m256i b) {
  even = _mm256_add_epi64(even, _mm256_mul_epi32(a, b));
  odd = _mm256_add_epi64(odd, _mm256_mul_epi32(odd_lanes(a), odd_lanes(b)));
}

// row_product sets out = Σ_s a_row[s] ∘ v[s] · 2^−32, starting the sums from `even` and `odd`
// for each register.
template <bool kSubtract>
void row_product(Poly& out, const PolyVecL& a_row, const PolyVecL& v, const Poly* c,
                 const Poly* t) {
  for (size_t i = 0; i < kN; i += 8) {
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    if constexpr (kSubtract) {
      // −c_i · t_i: the products are subtracted from zero.
      const __m256i ci = load(c->data() + i);
      const __m256i ti = load(t->data() + i);
      even = _mm256_sub_epi64(even, _mm256_mul_epi32(ci, ti));
      odd = _mm256_sub_epi64(odd, _mm256_mul_epi32(odd_lanes(ci), odd_lanes(ti)));
    }
    for (size_t s = 0; s < kL; ++s) {
      accumulate(even, odd, load(a_row[s].data() + i), load(v[s].data() + i));
    }
    store(out.data() + i, reduce_products(even, odd));
  }
}

}  // namespace

void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
  for (size_t i = 0; i < kN; i += 8) {
    store(out.data() + i, montgomery_multiply(load(a.data() + i), load(b.data() + i)));
  }
}

void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat) {
  // Five products below 11q² each sum to less than 55q² < 2^52 < 2^31 · q.
  for (size_t r = 0; r < kK; ++r) {
    row_product<false>(out_hat[r], a_hat[r], v_hat, nullptr, nullptr);
  }
}

void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                         const Poly& c_hat, const PolyVecK& t_hat) {
  // Six products below 11q² sum to less than 66q² < 2^53 < 2^31 · q.
  for (size_t r = 0; r < kK; ++r) {
    row_product<true>(out_hat[r], a_hat[r], v_hat, &c_hat, &t_hat[r]);
  }
}

void reduce32(Poly& a) {
  for (size_t i = 0; i < kN; i += 8) {
    store(a.data() + i, reduce32_lanes(load(a.data() + i)));
  }
}

void add_centered(Poly& z, const Poly& y) {
  for (size_t i = 0; i < kN; i += 8) {
    store(z.data() + i, _mm256_add_epi32(center_lanes(load(z.data() + i)), load(y.data() + i)));
  }
}

void center(Poly& a) {
  for (size_t i = 0; i < kN; i += 8) {
    store(a.data() + i, center_lanes(load(a.data() + i)));
  }
}

uint32_t exceeds(const Poly& a, int32_t bound) {
  // |a_i| > bound − 1 in any lane sets that lane of `any`.
  const __m256i limit = broadcast(bound - 1);
  __m256i any = _mm256_setzero_si256();
  for (size_t i = 0; i < kN; i += 8) {
    any = _mm256_or_si256(any, _mm256_cmpgt_epi32(_mm256_abs_epi32(load(a.data() + i)), limit));
  }
  // testz returns 1 when every bit of `any` is 0.
  return static_cast<uint32_t>(1 - _mm256_testz_si256(any, any));
}

}  // namespace nemb::crypto::mldsa65::avx2
