#include "nemb-base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nemb {
namespace {

// encode_code_point is the textbook UTF-8 encoding (RFC 3629 Section 3), written independently of
// the validator. It encodes surrogates as well, so that the validator has something to reject.
Bytes encode_code_point(uint32_t cp) {
  if (cp < 0x80) {
    return {static_cast<uint8_t>(cp)};
  }
  if (cp < 0x800) {
    return {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  }
  if (cp < 0x10000) {
    return {static_cast<uint8_t>(0xE0 | (cp >> 12)),
            static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  }
  return {static_cast<uint8_t>(0xF0 | (cp >> 18)), static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<uint8_t>(0x80 | (cp & 0x3F))};
}

TEST(Utf8, Cases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"ascii with NUL", {'a', 0x00, 'b'}, true},
      {"DEL", {0x7F}, true},
      {"smallest two-byte", {0xC2, 0x80}, true},
      {"overlong NUL C0 80", {0xC0, 0x80}, false},
      {"overlong C1 BF", {0xC1, 0xBF}, false},
      {"largest two-byte", {0xDF, 0xBF}, true},
      {"overlong three-byte E0 9F BF", {0xE0, 0x9F, 0xBF}, false},
      {"smallest three-byte", {0xE0, 0xA0, 0x80}, true},
      {"last before surrogates", {0xED, 0x9F, 0xBF}, true},
      {"first high surrogate", {0xED, 0xA0, 0x80}, false},
      {"last low surrogate", {0xED, 0xBF, 0xBF}, false},
      {"first after surrogates", {0xEE, 0x80, 0x80}, true},
      {"U+FFFF", {0xEF, 0xBF, 0xBF}, true},
      {"overlong four-byte F0 8F BF BF", {0xF0, 0x8F, 0xBF, 0xBF}, false},
      {"smallest four-byte", {0xF0, 0x90, 0x80, 0x80}, true},
      {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"U+110000", {0xF4, 0x90, 0x80, 0x80}, false},
      {"lead F5", {0xF5, 0x80, 0x80, 0x80}, false},
      {"lead FF", {0xFF}, false},
      {"stray continuation", {'a', 0x80}, false},
      {"two-byte truncated at end", {'a', 0xC3}, false},
      {"three-byte truncated at end", {0xE2, 0x82}, false},
      {"four-byte truncated at end", {0xF0, 0x9F, 0x98}, false},
      {"ascii where continuation expected", {0xE2, 0x41, 0xAC}, false},
      {"lead where continuation expected", {0xC3, 0xC3, 0xA9}, false},
      {"continuation range resets after first byte", {0xE0, 0xA0, 0xA0}, true},
      {"mixed text", {'h', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// Every scalar value is accepted and every surrogate rejected, each on its own and embedded
// between ASCII bytes.
TEST(Utf8, EveryCodePoint) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    Bytes text = encode_code_point(cp);
    ASSERT_EQ(is_valid_utf8(text), !surrogate) << std::hex << cp;
    text.insert(text.begin(), 'x');
    text.push_back('y');
    ASSERT_EQ(is_valid_utf8(text), !surrogate) << std::hex << cp;
  }
}

// Counting the accepted strings of a fixed length over all byte values catches any lead or range
// that is too loose or too strict. Two bytes: 128 * 128 ASCII pairs plus the 1920 code points
// U+0080..U+07FF. Three bytes with a lead of 0xE0 or above: exactly the 61440 code points
// U+0800..U+FFFF that are not surrogates.
TEST(Utf8, ExhaustiveCounts) {
  size_t two = 0;
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t s[] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
      two += is_valid_utf8(s) ? 1 : 0;
    }
  }
  EXPECT_EQ(two, 128u * 128u + 1920u);

  size_t three = 0;
  for (unsigned a = 0xE0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned c = 0; c < 256; ++c) {
        const uint8_t s[] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                             static_cast<uint8_t>(c)};
        three += is_valid_utf8(s) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(three, 61440u);
}

}  // namespace
}  // namespace nemb
