// Running a test once per instruction set this machine supports (portable, AVX2, AVX-512).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nemb-crypto/isa.h"

namespace nemb::test {

// isa_test_name names each instance of a test parameterised by Isa after the instruction set:
//   INSTANTIATE_TEST_SUITE_P(Isas, Suite, ::testing::ValuesIn(crypto::supported_isas()),
//                            isa_test_name);
inline std::string isa_test_name(const ::testing::TestParamInfo<crypto::Isa>& param) {
  return crypto::isa_name(param.param);
}

}  // namespace nemb::test
