#include "nemb-sign/message_signature.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "testing/hex.h"

namespace nemb::sign {
namespace {

const HybridSigningKey& test_key() {
  static const HybridSigningKey key = derive_signing_key(SigningSeed(std::array<uint8_t, 32>{9}));
  return key;
}

TEST(ReservedContext, PrefixRule) {
  struct Case {
    std::string context;
    bool reserved;
  };
  const Case cases[] = {
      {"", false},
      {"NEMB", false},
      {"NEMB/", true},
      {"NEMB/0.5 challenge", true},
      {"NEMB/1.0 checkpoint", true},
      {"nemb/", false},
      {"NeMB/x", false},
      {"NEMB\\", false},
      {"xNEMB/", false},
      {" NEMB/", false},
      {std::string("NEMB/\0", 6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    EXPECT_EQ(is_reserved_context(as_bytes(c.context)), c.reserved);
  }
}

TEST(SignMessage, RefusesReservedContextsOnly) {
  const auto refused = sign_message(test_key(), as_bytes("NEMB/0.5 challenge"), as_bytes("m"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, SignErrorKind::ReservedContext);

  const auto signed_ok = sign_message(test_key(), as_bytes("app/1"), as_bytes("m"));
  ASSERT_TRUE(signed_ok.ok());
  EXPECT_EQ(test::Hex(*signed_ok), test::Hex(sign(test_key(), as_bytes("app/1"), as_bytes("m"))));
  EXPECT_TRUE(
      verify(test_key().verifying_key(), as_bytes("app/1"), as_bytes("m"), *signed_ok).ok());
}

}  // namespace
}  // namespace nemb::sign
