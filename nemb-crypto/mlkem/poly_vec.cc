#include "nemb-crypto/mlkem/poly_vec.h"

#include "nemb-crypto/mlkem/field.h"
#include "nemb-crypto/mlkem/kernels_avx2.h"
#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768 {

void poly_vec_ntt(PolyVec& v, Isa isa) {
  for (Poly& p : v.polys) {
    poly_ntt(p, isa);
  }
}

void poly_vec_inv_ntt(PolyVec& v, Isa isa) {
  for (Poly& p : v.polys) {
    poly_inv_ntt(p, isa);
  }
}

void poly_vec_add(PolyVec& r, const PolyVec& a) {
  for (size_t i = 0; i < kK; ++i) {
    poly_add(r.polys[i], a.polys[i]);
  }
}

void poly_vec_normalize(PolyVec& r, Isa isa) {
  for (Poly& p : r.polys) {
    poly_normalize(p, isa);
  }
}

void make_mul_cache(MulCache& cache, const PolyVec& b_hat, Isa isa) {
  for (size_t j = 0; j < kK; ++j) {
    if (isa == Isa::kAvx2) {
      avx2::mul_cache(cache.b_gamma[j].data(), b_hat.polys[j].coeffs.data());
      continue;
    }
    for (size_t i = 0; i < kN / 2; ++i) {
      cache.b_gamma[j][2 * i] = b_hat.polys[j].coeffs[2 * i];
      // fqmul with γ in Montgomery form gives b̂[2i + 1] · γ exactly, |·| < q.
      cache.b_gamma[j][2 * i + 1] = fqmul(b_hat.polys[j].coeffs[2 * i + 1], tables::kGammas.v[i]);
    }
  }
}

namespace {

// dot_ntt_of takes the k entries of â by pointer, so that a matrix column needs no copy.
void dot_ntt_of(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
                const MulCache& b_cache, Isa isa) {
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
  if (isa == Isa::kAvx2) {
    avx2::dot3(out, a, b, cache);
    return;
  }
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

}  // namespace

static_assert(kK == 3, "the pointer lists below name three entries");

void dot_ntt(Poly& r, const PolyVec& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
             Isa isa) {
  dot_ntt_of(r, {&a_hat.polys[0], &a_hat.polys[1], &a_hat.polys[2]}, b_hat, b_cache, isa);
}

void matrix_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat, const MulCache& b_cache,
                    Isa isa) {
  for (size_t i = 0; i < kK; ++i) {
    dot_ntt(r.polys[i], a_hat.rows[i], b_hat, b_cache, isa);
  }
}

void matrix_transpose_mul_ntt(PolyVec& r, const Matrix& a_hat, const PolyVec& b_hat,
                              const MulCache& b_cache, Isa isa) {
  for (size_t i = 0; i < kK; ++i) {
    // Row i of Â^T is column i of Â.
    dot_ntt_of(r.polys[i],
               {&a_hat.rows[0].polys[i], &a_hat.rows[1].polys[i], &a_hat.rows[2].polys[i]}, b_hat,
               b_cache, isa);
  }
}

void poly_vec_encode12(std::span<uint8_t, kPolyVecBytes> out, const PolyVec& v, Isa isa) {
  for (size_t i = 0; i < kK; ++i) {
    byte_encode12(out.subspan(i * kPolyBytes).first<kPolyBytes>(), v.polys[i], isa);
  }
}

uint32_t poly_vec_decode12(PolyVec& v, FixedView<kPolyVecBytes> b, Isa isa) {
  uint32_t in_range = 1;
  for (size_t i = 0; i < kK; ++i) {
    in_range &= byte_decode12(v.polys[i], b.subspan(i * kPolyBytes).first<kPolyBytes>(), isa);
  }
  return in_range;
}

}  // namespace nemb::crypto::mlkem768
