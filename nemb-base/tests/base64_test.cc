#include "nemb-base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nemb-base/bytes.h"

namespace nemb {
namespace {

// RFC 4648, Section 10.
TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  struct Case {
    std::string_view plain;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plain));
    EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.encoded);
    EXPECT_EQ(base64_encoded_size(c.plain.size()), c.encoded.size());
    const auto decoded = base64_decode_strict(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(as_text(*decoded), c.plain);
  }
}

TEST(Base64, UsesTheStandardAlphabetForEveryValue) {
  // 0x00 0x10 0x83 0x10 0x51 0x87 ... spells out the alphabet in order.
  Bytes all;
  for (int i = 0; i < 64; i += 4) {
    const uint32_t bits =
        (uint32_t(i) << 18) | (uint32_t(i + 1) << 12) | (uint32_t(i + 2) << 6) | uint32_t(i + 3);
    all.push_back(static_cast<uint8_t>(bits >> 16));
    all.push_back(static_cast<uint8_t>(bits >> 8));
    all.push_back(static_cast<uint8_t>(bits));
  }
  const std::string text = base64_encode(all);
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  EXPECT_EQ(base64_decode_strict(text), all);
}

TEST(Base64, RejectsEveryNonCanonicalForm) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  const Case cases[] = {
      {"length not a multiple of four", "Zg="},
      {"padding missing", "Zg"},
      {"padding missing after full groups", "Zm9vYg"},
      {"one padding character too few", "Zm9vYg="},
      {"three padding characters", "Z==="},
      {"only padding", "===="},
      {"padding inside the text", "Zg==Zg=="},
      {"padding between data characters", "Z=g="},
      {"nonzero unused bits with ==", "Zh=="},
      {"nonzero unused bits with =", "Zm9="},
      {"url-safe minus", "Zm-v"},
      {"url-safe underscore", "Zm_v"},
      {"space inside", "Zm 9v"},
      {"leading space", " Zm9v"},
      {"trailing line feed", "Zm9v\n"},
      {"line feed between groups", "Zm9v\nYmFy"},
      {"NUL byte", std::string_view("Zm9\0", 4)},
      {"byte above 0x7F", "Zm9\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(base64_decode_strict(c.text).has_value());
  }
}

// Strictness means each byte string has exactly one accepted text: of the 64^2 texts "XY==" exactly
// 256 decode, and of the 64^3 texts "XYZ=" exactly 65536.
TEST(Base64, AcceptsExactlyOneTextPerValue) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t one_byte = 0;
  size_t two_bytes = 0;
  std::string text = "AA==";
  for (const char x : alphabet) {
    for (const char y : alphabet) {
      text[0] = x;
      text[1] = y;
      text[2] = '=';
      if (const auto d = base64_decode_strict(text)) {
        ASSERT_EQ(d->size(), 1u);
        EXPECT_EQ(base64_encode(*d), text);
        ++one_byte;
      }
      for (const char z : alphabet) {
        text[2] = z;
        if (const auto d = base64_decode_strict(text.substr(0, 3) + "=")) {
          ASSERT_EQ(d->size(), 2u);
          ++two_bytes;
        }
      }
    }
  }
  EXPECT_EQ(one_byte, 256u);
  EXPECT_EQ(two_bytes, 65536u);
}

TEST(Base64, RoundTripsEveryLengthUpToSeveralGroups) {
  Bytes data;
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size(), base64_encoded_size(n));
    EXPECT_EQ(base64_decode_strict(text), data);
    data.push_back(static_cast<uint8_t>(0xFF - 7 * n));
  }
}

}  // namespace
}  // namespace nemb
