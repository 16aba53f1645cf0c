#include "nemb-crypto/mldsa/poly_vec.h"

#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/ntt.h"

namespace nemb::crypto::mldsa65 {

template <size_t N>
void ntt_vec(std::array<Poly, N>& v) {
  for (Poly& p : v) {
    ntt(p);
  }
}

template <size_t N>
void inv_ntt_to_mont_vec(std::array<Poly, N>& v) {
  for (Poly& p : v) {
    inv_ntt_to_mont(p);
  }
}

template <size_t N>
void center_vec(std::array<Poly, N>& v) {
  for (Poly& p : v) {
    poly_center(p);
  }
}

template <size_t N>
uint32_t exceeds_vec(const std::array<Poly, N>& v, int32_t bound) {
  uint32_t any = 0;
  for (const Poly& p : v) {
    any |= poly_exceeds(p, bound);
  }
  return any;
}

template <size_t N>
void scale_vec(std::array<Poly, N>& out, const Poly& c_hat, const std::array<Poly, N>& v_hat) {
  for (size_t i = 0; i < N; ++i) {
    poly_pointwise_montgomery(out[i], c_hat, v_hat[i]);
  }
}

void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat) {
  // Five products below 11q² each sum to less than 55q² < 2^52 < 2^31 · q.
  for (size_t r = 0; r < kK; ++r) {
    for (size_t i = 0; i < kN; ++i) {
      int64_t acc = 0;
      for (size_t s = 0; s < kL; ++s) {
        acc += static_cast<int64_t>(a_hat[r][s][i]) * v_hat[s][i];
      }
      out_hat[r][i] = montgomery_reduce(acc);
    }
  }
}

void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                         const Poly& c_hat, const PolyVecK& t_hat) {
  // Six products below 11q² sum to less than 66q² < 2^53 < 2^31 · q.
  for (size_t r = 0; r < kK; ++r) {
    for (size_t i = 0; i < kN; ++i) {
      int64_t acc = -static_cast<int64_t>(c_hat[i]) * t_hat[r][i];
      for (size_t s = 0; s < kL; ++s) {
        acc += static_cast<int64_t>(a_hat[r][s][i]) * v_hat[s][i];
      }
      out_hat[r][i] = montgomery_reduce(acc);
    }
  }
}

template void ntt_vec<kL>(PolyVecL&);
template void ntt_vec<kK>(PolyVecK&);
template void inv_ntt_to_mont_vec<kL>(PolyVecL&);
template void inv_ntt_to_mont_vec<kK>(PolyVecK&);
template void center_vec<kL>(PolyVecL&);
template void center_vec<kK>(PolyVecK&);
template uint32_t exceeds_vec<kL>(const PolyVecL&, int32_t);
template uint32_t exceeds_vec<kK>(const PolyVecK&, int32_t);
template void scale_vec<kL>(PolyVecL&, const Poly&, const PolyVecL&);
template void scale_vec<kK>(PolyVecK&, const Poly&, const PolyVecK&);

}  // namespace nemb::crypto::mldsa65
