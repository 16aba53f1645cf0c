#include "nemb-crypto/wrap/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-crypto/crypto_error.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::Hex;

Hex nfc_of(std::string_view text) {
  const auto normal = nfc(text);
  EXPECT_TRUE(normal.ok());
  return normal.ok() ? Hex(*normal) : Hex(ByteView());
}

Hex nfd_of(std::string_view text) {
  const auto normal = nfd(text);
  EXPECT_TRUE(normal.ok());
  return normal.ok() ? Hex(*normal) : Hex(ByteView());
}

Hex hex_of(std::string_view text) { return Hex(as_bytes(text)); }

TEST(Unicode, NormalFormsOfSelectedText) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view nfc;
    std::string_view nfd;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"empty", ""sv, ""sv, ""sv},
      {"ASCII", "correct horse"sv, "correct horse"sv, "correct horse"sv},
      {"precomposed e acute", "caf\xc3\xa9"sv, "caf\xc3\xa9"sv, "cafe\xcc\x81"sv},
      {"e and combining acute", "cafe\xcc\x81"sv, "caf\xc3\xa9"sv, "cafe\xcc\x81"sv},
      // U+212B ANGSTROM SIGN is a singleton: both forms replace it.
      {"angstrom sign", "\xe2\x84\xab"sv, "\xc3\x85"sv, "A\xcc\x8a"sv},
      // Combining marks are put in canonical order: dot below (class 220) before dot above (230).
      {"mark order", "q\xcc\x87\xcc\xa3"sv, "q\xcc\xa3\xcc\x87"sv, "q\xcc\xa3\xcc\x87"sv},
      // Hangul syllables decompose and compose algorithmically: U+D55C = U+1112 U+1161 U+11AB.
      {"Hangul syllable", "\xed\x95\x9c"sv, "\xed\x95\x9c"sv,
       "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"sv},
      {"Hangul jamo", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"sv, "\xed\x95\x9c"sv,
       "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"sv},
      // Compatibility mappings are not applied: U+FB01 LATIN SMALL LIGATURE FI and U+2460
      // CIRCLED DIGIT ONE stay as they are.
      {"ligature", "\xef\xac\x81"sv, "\xef\xac\x81"sv, "\xef\xac\x81"sv},
      {"circled digit", "\xe2\x91\xa0"sv, "\xe2\x91\xa0"sv, "\xe2\x91\xa0"sv},
      // The length is explicit: a NUL is a character like any other, not the end.
      {"NUL inside", "a\0e\xcc\x81"sv, "a\0\xc3\xa9"sv, "a\0e\xcc\x81"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nfc_of(c.text), hex_of(c.nfc));
    EXPECT_EQ(nfd_of(c.text), hex_of(c.nfd));
  }
}

TEST(Unicode, RefusesInvalidUtf8) {
  for (const std::string_view text :
       {std::string_view("\xff"), std::string_view("a\xc3"), std::string_view("\xed\xa0\x80")}) {
    const auto composed = nfc(text);
    ASSERT_FALSE(composed.ok());
    EXPECT_EQ(composed.error().kind, CryptoErrorKind::InvalidParameter);
    const auto decomposed = nfd(text);
    ASSERT_FALSE(decomposed.ok());
    EXPECT_EQ(decomposed.error().kind, CryptoErrorKind::InvalidParameter);
  }
}

// Every line of the Unicode 15.0 conformance file, the Unicode version of the linked utf8proc:
// c2 = NFC(c1) = NFC(c2) = NFC(c3) and c3 = NFD(c1) = NFD(c2) = NFD(c3); and for the compatibility
// forms c4 (NFKC) and c5 (NFKD), which a passphrase never takes but may be typed as:
// c4 = NFC(c4) = NFC(c5) and c5 = NFD(c4) = NFD(c5).
TEST(Unicode, NormalizationConformance) {
  NEMB_REQUIRE_VECTORS();
  struct Form {
    const char* name;
    const Bytes* source;
    const Bytes* nfc;
    const Bytes* nfd;
  };
  size_t count = 0;
  for (auto& v : test::read_vectors("unicode_normalization_test_15_0.txt")) {
    v.ignore({"part", "line"});
    const Bytes c1 = v.bytes("c1");
    const Bytes c2 = v.bytes("c2");
    const Bytes c3 = v.bytes("c3");
    const Bytes c4 = v.bytes("c4");
    const Bytes c5 = v.bytes("c5");
    const Form forms[] = {
        {"c1", &c1, &c2, &c3}, {"c2", &c2, &c2, &c3}, {"c3", &c3, &c2, &c3},
        {"c4", &c4, &c4, &c5}, {"c5", &c5, &c4, &c5},
    };
    for (const Form& form : forms) {
      const std::string_view text = as_text(*form.source);
      const Hex composed = nfc_of(text);
      const Hex decomposed = nfd_of(text);
      // Tracing every record would dominate the run time; the location is added on failure.
      if (!(composed == Hex(*form.nfc)) || !(decomposed == Hex(*form.nfd))) {
        ADD_FAILURE() << v.where() << ": " << form.name << " " << Hex(*form.source) << " NFC "
                      << composed << " (expected " << Hex(*form.nfc) << ") NFD " << decomposed
                      << " (expected " << Hex(*form.nfd) << ")";
      }
    }
    ++count;
  }
  EXPECT_GT(count, 19000u);
}

}  // namespace
}  // namespace nemb::crypto
