// The ML-DSA-65 tests that take minutes rather than seconds (label slow).
#include <gtest/gtest.h>

#include <cstddef>

#include "nemb-crypto/isa.h"
#include "nemb-crypto/tests/mldsa_test_util.h"
#include "testing/isa_test.h"
#include "testing/vector_file.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test::read_vectors;
using test::VectorCase;

class MlDsa65Slow : public testing::TestWithParam<Isa> {};

INSTANTIATE_TEST_SUITE_P(Isas, MlDsa65Slow, testing::ValuesIn(supported_isas()),
                         test::isa_test_name);

// The accumulated test's 10,000-iteration record (key generation, signing and verification ten
// thousand times); the 100-iteration record runs with the unit tests.
TEST_P(MlDsa65Slow, CctvAccumulated10000) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  for (VectorCase& v : read_vectors("mldsa65_cctv_accumulated.txt")) {
    SCOPED_TRACE(v.where());
    if (v.u64("iterations") != 10000) {
      v.skip();
      continue;
    }
    test_util::run_cctv_accumulated(v, GetParam());
    ++run;
  }
  EXPECT_EQ(run, 1u);
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
