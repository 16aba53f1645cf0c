// The pointwise and matrix products on AVX-512: the arithmetic of poly_avx2.cc (products
// accumulated in 64 bits and reduced once), sixteen coefficients at a time, so the results are the
// same integers.
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx512.h"
#include "nemb-crypto/mldsa/avx512_field.h"

namespace nemb::crypto::mldsa65::avx512 {
namespace {

// accumulate adds a_i · b_i to the 64-bit sums of the even and of the odd lanes.
inline void accumulate(Vec& even, Vec& odd, Vec a, Vec b) {
  even = _mm512_add_epi64(even, _mm512_mul_epi32(a, b));
  odd = _mm512_add_epi64(odd, _mm512_mul_epi32(odd_lanes(a), odd_lanes(b)));
}

// row_product sets out = Σ_s a_row[s] ∘ v[s] · 2^−32, less c ∘ t · 2^−32 when kSubtract.
template <bool kSubtract>
void row_product(Poly& out, const PolyVecL& a_row, const PolyVecL& v, const Poly* c,
                 const Poly* t) {
  for (size_t i = 0; i < kN; i += 16) {
    Vec even = _mm512_setzero_si512();
    Vec odd = _mm512_setzero_si512();
    if constexpr (kSubtract) {
      // −c_i · t_i: the products are subtracted from zero.
      const Vec ci = load(c->data() + i);
      const Vec ti = load(t->data() + i);
      even = _mm512_sub_epi64(even, _mm512_mul_epi32(ci, ti));
      odd = _mm512_sub_epi64(odd, _mm512_mul_epi32(odd_lanes(ci), odd_lanes(ti)));
    }
    for (size_t s = 0; s < kL; ++s) {
      accumulate(even, odd, load(a_row[s].data() + i), load(v[s].data() + i));
    }
    store(out.data() + i, reduce_products(even, odd));
  }
}

}  // namespace

void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
  for (size_t i = 0; i < kN; i += 16) {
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

}  // namespace nemb::crypto::mldsa65::avx512
