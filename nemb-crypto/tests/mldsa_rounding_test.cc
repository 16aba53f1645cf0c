// The ML-DSA-65 rounding functions (rounding.h) against the literal Algorithms 35 to 40 of
// FIPS 204.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/rounding.h"
#include "nemb-crypto/tests/mldsa_test_util.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test_util::mod_pm;
using test_util::mod_q;

// Exhaustive over [0, q): the constant-time Decompose against the literal Algorithm 36.
TEST(MlDsaRounding, DecomposeMatchesDefinitionEverywhere) {
  for (int32_t r = 0; r < kQ; ++r) {
    int32_t r0 = mod_pm(r, 2 * kGamma2);
    int32_t r1 = 0;
    if (r - r0 == kQ - 1) {
      r0 -= 1;
    } else {
      r1 = (r - r0) / (2 * kGamma2);
    }
    const RoundedPair got = decompose(r);
    if (got.r1 != r1 || got.r0 != r0) {
      FAIL() << "r = " << r << ": got (" << got.r1 << ", " << got.r0 << "), want (" << r1 << ", "
             << r0 << ")";
    }
  }
}

TEST(MlDsaRounding, Power2RoundMatchesDefinitionEverywhere) {
  for (int32_t r = 0; r < kQ; ++r) {
    const int32_t r0 = mod_pm(r, 1 << kD);
    const RoundedPair got = power2round(r);
    if (got.r0 != r0 || got.r1 != (r - r0) >> kD) {
      FAIL() << "r = " << r;
    }
  }
}

// FIPS 204, Lemma 2 (Section 2.4 / 7.4): UseHint(MakeHint(z, r), r) = HighBits(r + z) for
// ||z||∞ ≤ γ2. Checked around every boundary of the rounding and at random points.
TEST(MlDsaRounding, UseHintRecoversHighBits) {
  std::mt19937_64 rng(4);
  std::vector<int32_t> rs = {0,       1,           kQ - 1,           kQ - 2,
                             kGamma2, kGamma2 + 1, kQ - 1 - kGamma2, kQ - kGamma2};
  for (int32_t m = 1; m < 16; ++m) {
    for (int32_t d = -2; d <= 2; ++d) {
      rs.push_back(m * 2 * kGamma2 + kGamma2 + d);
      rs.push_back(m * 2 * kGamma2 + d);
    }
  }
  for (int i = 0; i < 2000; ++i) {
    rs.push_back(static_cast<int32_t>(rng() % kQ));
  }
  const std::vector<int32_t> zs = {0, 1, -1, kGamma2, -kGamma2, kGamma2 - 1, -kGamma2 + 1, 7};
  for (const int32_t r : rs) {
    for (int32_t z : zs) {
      for (int k = 0; k < 2; ++k) {
        const int32_t r_plus_z = static_cast<int32_t>(mod_q(int64_t{r} + z));
        const int32_t h = make_hint(r_plus_z, r);
        EXPECT_EQ(h, high_bits(r) != high_bits(r_plus_z) ? 1 : 0);
        EXPECT_EQ(use_hint(h, r), high_bits(r_plus_z)) << r << " " << z;
        z = static_cast<int32_t>(rng() % (2 * kGamma2 + 1)) - kGamma2;
      }
    }
  }
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
