#include "nemb-crypto/mlkem/poly_vec.h"

#include "nemb-crypto/mlkem/backend.h"
#include "nemb-crypto/mlkem/field.h"
#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768 {

static_assert(kK == 3, "the pointer lists below name three entries");

void poly_vec_ntt(PolyVec& v, const Backend& backend) {
  for (Poly& p : v.polys) {
    backend.ntt(p);
  }
}

void poly_vec_inv_ntt(PolyVec& v, const Backend& backend) {
  for (Poly& p : v.polys) {
    backend.inv_ntt(p);
  }
}

void poly_vec_add(PolyVec& r, const PolyVec& a) {
  for (size_t i = 0; i < kK; ++i) {
    poly_add(r.polys[i], a.polys[i]);
  }
}

void poly_vec_normalize(PolyVec& r, const Backend& backend) {
  for (Poly& p : r.polys) {
    backend.normalize(p);
  }
}

void make_mul_cache(MulCache& cache, const PolyVec& b_hat, const Backend& backend) {
  for (size_t j = 0; j < kK; ++j) {
    backend.mul_cache(cache.b_gamma[j], b_hat.polys[j]);
  }
}

void dot_ntt(Poly& r, const PolyVec& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
             const Backend& backend) {
  backend.dot(r, {&a_hat.polys[0], &a_hat.polys[1], &a_hat.polys[2]}, b_hat, b_cache);
}

void matrix_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
                    const Backend& backend) {
  for (size_t i = 0; i < kK; ++i) {
    dot_ntt(r.polys[i], a_hat.rows[i], b_hat, b_cache, backend);
  }
}

void matrix_transpose_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat,
                              const MulCache& b_cache, const Backend& backend) {
  for (size_t i = 0; i < kK; ++i) {
    // Row i of Â^T is column i of Â.
    backend.dot(r.polys[i],
                {&a_hat.rows[0].polys[i], &a_hat.rows[1].polys[i], &a_hat.rows[2].polys[i]}, b_hat,
                b_cache);
  }
}

void poly_vec_encode12(std::span<uint8_t, kPolyVecBytes> out, const PolyVec& v,
                       const Backend& backend) {
  for (size_t i = 0; i < kK; ++i) {
    backend.encode12(out.subspan(i * kPolyBytes).first<kPolyBytes>(), v.polys[i]);
  }
}

uint32_t poly_vec_decode12(PolyVec& v, FixedView<kPolyVecBytes> b, const Backend& backend) {
  uint32_t in_range = 1;
  for (size_t i = 0; i < kK; ++i) {
    in_range &= backend.decode12(v.polys[i], b.subspan(i * kPolyBytes).first<kPolyBytes>());
  }
  return in_range;
}

void poly_mul_cache(std::array<int16_t, kN>& cache, const Poly& b_hat) {
  for (size_t i = 0; i < kN / 2; ++i) {
    cache[2 * i] = b_hat.coeffs[2 * i];
    // fqmul with γ in Montgomery form gives b̂[2i + 1] · γ exactly, |·| < q.
    cache[2 * i + 1] = fqmul(b_hat.coeffs[2 * i + 1], tables::kGammas.v[i]);
  }
}

void poly_dot_ntt(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
                  const MulCache& b_cache) {
  // Raw pointers, as in ntt(): every index below is in range by the loop bounds.
  const int16_t* a[kK];
  const int16_t* b[kK];
  const int16_t* cache[kK];
  for (size_t j = 0; j < kK; ++j) {
    a[j] = a_hat[j]->coeffs.data();
    b[j] = b_hat.polys[j].coeffs.data();
    cache[j] = b_cache.b_gamma[j].data();
  }
  int16_t* const out = r.coeffs.data();
  for (size_t i = 0; i < kN / 2; ++i) {
    // BaseCaseMultiply (Algorithm 12), summed over j:
    //   c0 = Σ a0 b0 + a1 b1 γ,  c1 = Σ a0 b1 + a1 b0.
    // Each product is at most q^2, so the six terms stay below 6 q^2 < q · 2^15, the input
    // bound of montgomery_reduce.
    int32_t c0 = 0;
    int32_t c1 = 0;
    for (size_t j = 0; j < kK; ++j) {
      const int32_t a0 = a[j][2 * i];
      const int32_t a1 = a[j][2 * i + 1];
      const int32_t b0 = b[j][2 * i];
      const int32_t b1 = b[j][2 * i + 1];
      c0 += a0 * b0 + a1 * cache[j][2 * i + 1];
      c1 += a0 * b1 + a1 * b0;
    }
    out[2 * i] = montgomery_reduce(c0);
    out[2 * i + 1] = montgomery_reduce(c1);
  }
}

}  // namespace nemb::crypto::mlkem768
