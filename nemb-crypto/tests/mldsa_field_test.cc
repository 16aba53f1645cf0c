// ML-DSA-65 arithmetic in Z_q (field.h) against literal forms of its definitions, and the bound
// checks of the backends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/bounds.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/tests/mldsa_test_util.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test_util::mod_q;

// 2^32 mod q and its inverse, for checking Montgomery results.
const int64_t kR = (int64_t{1} << 32) % kQ;

TEST(MlDsaField, MontgomeryReduceAtItsRangeLimits) {
  std::mt19937_64 rng(1);
  const int64_t limit = (int64_t{1} << 31) * kQ - 1;
  std::vector<int64_t> inputs = {0, 1, -1, kQ, -kQ, limit, -limit};
  for (int i = 0; i < 10000; ++i) {
    inputs.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * limit + 1)) - limit);
  }
  for (const int64_t a : inputs) {
    const int32_t r = montgomery_reduce(a);
    EXPECT_LT(r, kQ) << a;
    EXPECT_GT(r, -kQ) << a;
    // r · 2^32 ≡ a (mod q)
    EXPECT_EQ(mod_q(mod_q(r) * kR), mod_q(a)) << a;
  }
}

TEST(MlDsaField, Reduce32FreezeAndCenter) {
  const int32_t limit = (1 << 30) + ((1 << 30) - (1 << 22) - 1);  // 2^31 − 2^22 − 1
  for (const int32_t a : {0, 1, -1, kQ - 1, kQ, -kQ, 2 * kQ, limit, -limit, 123456789}) {
    const int32_t r = reduce32(a);
    EXPECT_LE(std::abs(r), (1 << 22) + (1 << 21)) << a;
    EXPECT_EQ(mod_q(r), mod_q(a)) << a;
    EXPECT_EQ(freeze(a), mod_q(a)) << a;
  }
  EXPECT_EQ(center(0), 0);
  EXPECT_EQ(center((kQ - 1) / 2), (kQ - 1) / 2);
  EXPECT_EQ(center((kQ + 1) / 2), -(kQ - 1) / 2);
  EXPECT_EQ(center(kQ - 1), -1);
  EXPECT_EQ(abs_value(-5), 5);
  EXPECT_EQ(abs_value(7), 7);
}

#ifdef NEMB_CHECK_BOUNDS
// In builds with assertions every backend checks the ranges its contracts state (bounds.h): one
// past a bound, on either side of the call, faults on each variant.
TEST(MlDsaField, BackendsCheckTheirBounds) {
  for (const Isa isa : supported_isas()) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& backend = backend_for(isa);
    Poly a{};
    a[3] = -kQ;  // NTT input must lie in (-q, q)
    EXPECT_THROW(backend.ntt(a), InternalFault);
    Poly w1{};
    w1[0] = 16;  // w1 must lie in [0, 15]
    std::array<uint8_t, kPolyW1Size> packed;
    EXPECT_THROW(backend.pack_w1(packed, w1), InternalFault);
    w1[0] = 15;
    EXPECT_NO_THROW(backend.pack_w1(packed, w1));
  }
}
#endif

}  // namespace
}  // namespace nemb::crypto::mldsa65
