// The ML-DSA-65 NTT (ntt.h) and the products built on it, against the schoolbook product in
// Z_q[X]/(X^256 + 1).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>

#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"
#include "nemb-crypto/tests/mldsa_test_util.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test_util::mod_q;
using test_util::random_poly;

// First entries of the zetas table of FIPS 204, Appendix B.
TEST(MlDsaNtt, ZetaTableMatchesAppendixB) {
  const std::array<int32_t, 4> expected = {1, 4808194, 3765607, 3761513};
  for (size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(freeze(montgomery_reduce(zeta_mont(m))), expected[m]) << m;
  }
}

// negacyclic_product is the schoolbook product in Z_q[X]/(X^256 + 1).
Poly negacyclic_product(const Poly& a, const Poly& b) {
  std::array<int64_t, kN> acc{};
  for (size_t i = 0; i < kN; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      const int64_t p = static_cast<int64_t>(a[i]) * b[j] % kQ;
      if (i + j < kN) {
        acc[i + j] += p;
      } else {
        acc[i + j - kN] -= p;
      }
    }
  }
  Poly out{};
  for (size_t i = 0; i < kN; ++i) {
    out[i] = static_cast<int32_t>(mod_q(acc[i]));
  }
  return out;
}

// The NTT route (forward, pointwise Montgomery product, inverse with the Montgomery factor) must
// give the schoolbook product, for inputs at the ranges the signing code uses.
TEST(MlDsaNtt, ProductMatchesSchoolbook) {
  std::mt19937_64 rng(2);
  const std::array<std::pair<int32_t, int32_t>, 3> bounds = {
      {{kQ - 1, kQ - 1}, {kGamma1, 1}, {(1 << 12), kEta}}};
  for (const auto& [bound_a, bound_b] : bounds) {
    const Poly a = random_poly(rng, bound_a);
    const Poly b = random_poly(rng, bound_b);
    Poly a_hat = a;
    Poly b_hat = b;
    ntt(a_hat);
    ntt(b_hat);
    for (const int32_t x : a_hat) {
      ASSERT_LT(std::abs(x), 9 * kQ);
    }
    Poly c{};
    poly_pointwise_montgomery(c, a_hat, b_hat);
    inv_ntt_to_mont(c);
    for (const int32_t x : c) {
      ASSERT_LT(std::abs(x), kQ);
    }
    poly_freeze(c);
    EXPECT_EQ(c, negacyclic_product(a, b)) << bound_a << " " << bound_b;
  }
}

// The matrix product accumulates five products per entry before reducing.
TEST(MlDsaNtt, MatrixMultiplyMatchesSchoolbook) {
  std::mt19937_64 rng(3);
  Matrix a_hat{};
  PolyVecL v{};
  for (auto& row : a_hat) {
    for (Poly& p : row) {
      for (int32_t& x : p) {
        x = static_cast<int32_t>(rng() % kQ);  // ExpandA output, already in the NTT domain
      }
    }
  }
  for (Poly& p : v) {
    p = random_poly(rng, kGamma1);
  }
  PolyVecL v_hat = v;
  ntt_vec(v_hat);
  PolyVecK t_hat{};
  matrix_multiply(t_hat, a_hat, v_hat);
  inv_ntt_to_mont_vec(t_hat);
  for (size_t r = 0; r < 2; ++r) {  // two rows keep the schoolbook cost down
    std::array<int64_t, kN> expected{};
    for (size_t s = 0; s < kL; ++s) {
      Poly a = a_hat[r][s];
      // a_hat is an NTT-domain value; its polynomial is inv_ntt(a_hat) (scaled back by 2^−32).
      inv_ntt_to_mont(a);
      for (int32_t& x : a) {
        x = montgomery_reduce(x);
      }
      const Poly prod = negacyclic_product(a, v[s]);
      for (size_t i = 0; i < kN; ++i) {
        expected[i] += prod[i];
      }
    }
    Poly got = t_hat[r];
    poly_freeze(got);
    for (size_t i = 0; i < kN; ++i) {
      ASSERT_EQ(got[i], mod_q(expected[i])) << r << " " << i;
    }
  }
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
