// The stream verifier against the strict verifier on the 914 CCTV vectors with every signature
// byte changed: about 120,000 verifications with each (label slow).
#include <gtest/gtest.h>

#include "nemb-crypto/tests/ed25519_test_util.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

TEST(Ed25519StreamVerifierSlow, AgreesOnEveryChangedCctvSignature) {
  NEMB_REQUIRE_VECTORS();
  for (const test_util::VectorFile& file : test_util::kEd25519VectorFiles) {
    if (file.many) {
      test_util::compare_verifiers(file, true);
    }
  }
}

}  // namespace
}  // namespace nemb::crypto
