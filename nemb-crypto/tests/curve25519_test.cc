#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "nemb-crypto/curve25519/field.h"
#include "testing/hex.h"

namespace nemb::crypto::curve25519 {
namespace {

using test::from_hex;
using test::Hex;

// le parses 64 hex digits written most significant byte first, as numbers are usually written,
// into the little-endian encoding.
std::array<uint8_t, 32> le(const std::string& big_endian_hex) {
  const Bytes b = from_hex(big_endian_hex);
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < 32; ++i) {
    out[i] = b[31 - i];
  }
  return out;
}

const std::string kP = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";

// The canonical encoding at the edges of [0, p): values read as they are (up to 2^255 - 1) come
// out reduced, and fe_from_bytes_vartime refuses exactly the non-canonical ones.
TEST(Curve25519Field, EncodingIsCanonicalAtTheEdges) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    bool canonical;
  };
  const std::string zero(64, '0');
  const Case cases[] = {
      {"zero", zero, zero, true},
      {"p - 1", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec",
       "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec", true},
      {"p", kP, zero, false},
      {"p + 1", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffee",
       "0000000000000000000000000000000000000000000000000000000000000001", false},
      {"2^255 - 1", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "0000000000000000000000000000000000000000000000000000000000000012", false},
      {"2^255 - 1 with bit 255", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "0000000000000000000000000000000000000000000000000000000000000012", false},
      {"2^254 + 2^51 - 1", "4000000000000000000000000000000000000000000000000007ffffffffffff",
       "4000000000000000000000000000000000000000000000000007ffffffffffff", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<uint8_t, 32> in = le(c.in);
    EXPECT_EQ(Hex(fe_to_bytes(fe_from_bytes(in))), Hex(le(c.out)));
    EXPECT_EQ(fe_from_bytes_vartime(in).has_value(), c.canonical);
    EXPECT_EQ(fe_is_zero(fe_from_bytes(in)), c.out == zero ? 1u : 0u);
  }
}

// Sums, differences and products of values near p reduce correctly, and z · z^-1 = 1.
TEST(Curve25519Field, ArithmeticAndInversion) {
  const Fe p_minus_1 =
      fe_from_bytes(le("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec"));
  const Fe two = fe_add(kOne, kOne);
  // (p - 1)^2 = 1, (p - 1) + 2 = 1, 1 - 2 = p - 1, -(p - 1) = 1.
  EXPECT_EQ(Hex(fe_to_bytes(fe_square(p_minus_1))), Hex(fe_to_bytes(kOne)));
  EXPECT_EQ(Hex(fe_to_bytes(fe_mul(p_minus_1, p_minus_1))), Hex(fe_to_bytes(kOne)));
  EXPECT_EQ(Hex(fe_to_bytes(fe_add(p_minus_1, two))), Hex(fe_to_bytes(kOne)));
  EXPECT_EQ(Hex(fe_to_bytes(fe_sub(kOne, two))), Hex(fe_to_bytes(p_minus_1)));
  EXPECT_EQ(Hex(fe_to_bytes(fe_neg(p_minus_1))), Hex(fe_to_bytes(kOne)));
  EXPECT_EQ(fe_is_negative(p_minus_1), 0u);
  EXPECT_EQ(fe_is_negative(kOne), 1u);

  Fe z = fe_from_bytes(le("1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef"));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Hex(fe_to_bytes(fe_mul(z, fe_invert(z)))), Hex(fe_to_bytes(kOne))) << i;
    z = fe_add(fe_square(z), two);
  }
  EXPECT_EQ(fe_is_zero(fe_invert(kZero)), 1u);
}

// fe_pow22523 raises to (p - 5) / 8: the eighth power of its result times a^5 is a^p = a.
TEST(Curve25519Field, Pow22523IsTheRightExponent) {
  Fe a = fe_from_bytes(le("0ddba11c0ffee0000000000000000000000000000000000000000000000000ff"));
  for (int i = 0; i < 4; ++i) {
    const Fe e = fe_pow22523(a);
    const Fe a5 = fe_mul(fe_square(fe_square(a)), a);
    const Fe lhs = fe_mul(fe_square(fe_square(fe_square(e))), a5);
    EXPECT_EQ(Hex(fe_to_bytes(lhs)), Hex(fe_to_bytes(a))) << i;
    a = fe_mul(a, fe_add(a, kOne));
  }
}

}  // namespace
}  // namespace nemb::crypto::curve25519
