#include "nemb-keyring/armor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "testing/hex.h"

namespace nemb::keyring {
namespace {

using test::Hex;

RecipientPublicKey sample_key() {
  RecipientPublicKey key;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  return key;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out.append(separator);
    }
    out.append(lines[i]);
  }
  return out;
}

TEST(Armor, AllZeroKeyHasTheExactLayout) {
  RecipientPublicKey zero{};
  std::string expected = "nemb-public-key:";
  for (int i = 0; i < 25; ++i) {
    expected += "\n" + std::string(64, 'A');
  }
  expected += "\n" + std::string(22, 'A') + "==\n";
  EXPECT_EQ(armor_public_key(zero), expected);

  RecipientPublicKey ones;
  ones.fill(0xFF);
  const std::string armored = armor_public_key(ones);
  EXPECT_TRUE(armored.ends_with("\n" + std::string(20, '/') + "/w==\n"));
}

TEST(Armor, AnyKeyGivesTwentySixLinesAfterTheHeader) {
  const std::string armored = armor_public_key(sample_key());
  ASSERT_EQ(armored.size(), kArmorSize);
  EXPECT_EQ(kArmorSize, 1667u);
  const std::vector<std::string> lines = split_lines(armored);
  // header, 26 data lines, and the empty rest after the final line feed
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "nemb-public-key:");
  for (size_t i = 1; i <= 25; ++i) {
    EXPECT_EQ(lines[i].size(), 64u) << i;
  }
  EXPECT_EQ(lines[26].size(), 24u);
  EXPECT_TRUE(lines[26].ends_with("=="));
  EXPECT_EQ(lines[27], "");
  EXPECT_EQ(armored.find('\r'), std::string::npos);
}

struct DearmorCase {
  const char* name;
  std::string text;
  // Expected outcome: nullopt for success, else the error kind.
  std::optional<ArmorErrorKind> error;
  size_t given = 0;
};

TEST(Dearmor, AcceptsLenientLayoutAndRejectsBadContent) {
  const RecipientPublicKey key = sample_key();
  const std::string armored = armor_public_key(key);
  std::vector<std::string> lines = split_lines(armored);
  lines.pop_back();  // the empty rest after the final line feed
  const std::vector<std::string> data(lines.begin() + 1, lines.end());
  const std::string bare = base64_encode(key);

  auto with_line = [&](size_t at, std::string_view extra) {
    std::vector<std::string> l = lines;
    l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), std::string(extra));
    return join_lines(l, "\n") + "\n";
  };
  auto with_replaced = [&](size_t at, std::string text) {
    std::vector<std::string> l = lines;
    l[at] = std::move(text);
    return join_lines(l, "\n") + "\n";
  };
  auto with_header = [&](std::string header) { return with_replaced(0, std::move(header)); };

  std::string no_padding = armored;
  no_padding.erase(no_padding.size() - 3, 2);  // drop "==" before the final line feed
  std::string unused_bits = armored;
  // With "==" the last data character carries 4 unused bits; set the lowest one.
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char& last_data = unused_bits[unused_bits.size() - 4];
  last_data = alphabet[alphabet.find(last_data) | 1];

  const Bytes short_key(1215, 0x5A);
  const Bytes long_key(1217, 0x5A);

  const DearmorCase cases[] = {
      {"armor as written", armored, std::nullopt},
      {"CRLF line ends", join_lines(lines, "\r\n") + "\r\n", std::nullopt},
      {"header removed", join_lines(data, "\n") + "\n", std::nullopt},
      {"bare Base64 on one line", bare, std::nullopt},
      {"no final line feed", join_lines(lines, "\n"), std::nullopt},
      {"final CR without LF", join_lines(lines, "\n") + "\r", std::nullopt},
      {"blank line after the header", with_line(1, ""), std::nullopt},
      {"white line in the middle", with_line(9, " \t\v\f"), std::nullopt},
      {"U+00A0 and U+3000 line", with_line(20, utf8(0xA0) + utf8(0x3000)), std::nullopt},
      {"U+2028 line at the end", with_line(lines.size(), utf8(0x2028)), std::nullopt},
      {"white space before the first data line", with_replaced(1, " \t" + lines[1]), std::nullopt},
      {"white space after the last data line",
       with_replaced(lines.size() - 1, lines.back() + utf8(0x3000) + " "), std::nullopt},
      {"header line repeated at the end", with_line(lines.size(), "nemb-public-key:"),
       std::nullopt},
      {"header followed by text on its line", with_header("nemb-public-key: comment"),
       std::nullopt},
      {"white space at the start of a middle line", with_replaced(5, " " + lines[5]),
       ArmorErrorKind::MalformedBase64},
      {"U+00A0 at the end of a middle line", with_replaced(5, lines[5] + utf8(0xA0)),
       ArmorErrorKind::MalformedBase64},
      {"header in upper case", with_header("NEMB-PUBLIC-KEY:"), ArmorErrorKind::MalformedBase64},
      {"header in mixed case", with_header("Nemb-public-key:"), ArmorErrorKind::MalformedBase64},
      {"header preceded by a space", with_header(" nemb-public-key:"),
       ArmorErrorKind::MalformedBase64},
      {"header without its colon", with_header("nemb-public-key"), ArmorErrorKind::MalformedBase64},
      {"CR alone does not end a line", join_lines(data, "\r"), ArmorErrorKind::MalformedBase64},
      {"CR-separated text starting with the header", join_lines(lines, "\r"),
       ArmorErrorKind::InvalidLength, 0},
      {"padding missing", no_padding, ArmorErrorKind::MalformedBase64},
      {"nonzero unused bits", unused_bits, ArmorErrorKind::MalformedBase64},
      {"U+FEFF before the text", utf8(0xFEFF) + armored, ArmorErrorKind::MalformedBase64},
      {"U+FEFF after the text", armored + utf8(0xFEFF), ArmorErrorKind::MalformedBase64},
      {"U+001C after the text", armored + "\x1C", ArmorErrorKind::MalformedBase64},
      {"U+001F before the data", "\x1F" + bare, ArmorErrorKind::MalformedBase64},
      {"U+200B is not white space", bare + utf8(0x200B), ArmorErrorKind::MalformedBase64},
      {"NUL byte after the data", bare + std::string(1, '\0'), ArmorErrorKind::MalformedBase64},
      {"Base64 on the header line only", "nemb-public-key:" + bare + "\n",
       ArmorErrorKind::InvalidLength, 0},
      {"empty text", "", ArmorErrorKind::InvalidLength, 0},
      {"white space only", " \r\n\t\n" + utf8(0x3000), ArmorErrorKind::InvalidLength, 0},
      {"1215 bytes", "nemb-public-key:\n" + base64_encode(short_key) + "\n",
       ArmorErrorKind::InvalidLength, 1215},
      {"1217 bytes", base64_encode(long_key), ArmorErrorKind::InvalidLength, 1217},
  };
  for (const DearmorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = dearmor_public_key(c.text);
    if (!c.error) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(Hex(*result), Hex(key));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, *c.error);
      if (*c.error == ArmorErrorKind::InvalidLength) {
        EXPECT_EQ(result.error().given, c.given);
      }
    }
  }
}

// Every one of the 25 White_Space code points is trimmed, both as a line of its own and at the
// ends of the text; the code points next to them in the tables are not.
TEST(Dearmor, TrimsExactlyTheWhiteSpaceCodePoints) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t not_white[] = {0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0x180E, 0x200B, 0x2060, 0xFEFF};
  const RecipientPublicKey key = sample_key();
  const std::string armored = armor_public_key(key);
  const std::string bare = base64_encode(key);
  for (const char32_t c : white) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    const std::string s = utf8(c);
    for (const std::string& text : {s + "\n" + armored + s + "\n" + s, s + bare + s + s,
                                    armored.substr(0, 17) + s + s + "\n" + armored.substr(17)}) {
      const auto result = dearmor_public_key(text);
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(Hex(*result), Hex(key));
    }
  }
  for (const char32_t c : not_white) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    const std::string s = utf8(c);
    for (const std::string& text : {s + bare, bare + s, armored + s + "\n"}) {
      const auto result = dearmor_public_key(text);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, ArmorErrorKind::MalformedBase64);
    }
  }
}

TEST(Dearmor, AcceptsAnyLineLength) {
  const RecipientPublicKey key = sample_key();
  const std::string bare = base64_encode(key);
  for (const size_t width : {1u, 4u, 63u, 65u, 76u, 1000u}) {
    SCOPED_TRACE(width);
    std::string text;
    for (size_t i = 0; i < bare.size(); i += width) {
      text += bare.substr(i, width) + "\r\n";
    }
    const auto result = dearmor_public_key(text);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(Hex(*result), Hex(key));
  }
}

// --- Checked armor ---

// The formats of these tests: a recipient key (whose checksum is its fingerprint), a fixed-size
// kind of another label, and a kind of variable size.
const ArmorFormat kFormats[] = {
    {kArmorHeader, kRecipientFingerprintLabel, kRecipientPublicKeySize, kRecipientPublicKeySize},
    {kSignatureArmorHeader, kArmorChecksumLabel, 100, 100},
    {kChallengeArmorHeader, kArmorChecksumLabel, 56, 4096},
};
constexpr size_t kRecipient = 0;
constexpr size_t kSignature = 1;
constexpr size_t kChallenge = 2;

Bytes sample_bytes(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 29 + seed);
  }
  return out;
}

// The layout for a recipient key: its fingerprint on the header line, then the lines of the
// unchecked armor; dearmor_public_key reads it unchanged.
TEST(CheckedArmor, RecipientKeyCarriesItsFingerprint) {
  const RecipientPublicKey key = sample_key();
  const std::string checked = armor_checked(kFormats[kRecipient], key);
  const std::string unchecked = armor_public_key(key);
  const std::string header =
      "nemb-public-key: " + fingerprint_text(recipient_fingerprint(key)) + "\n";
  EXPECT_EQ(checked, header + unchecked.substr(kArmorHeader.size() + 1));
  EXPECT_EQ(checked.size(), checked_armor_size(kArmorHeader.size(), key.size()));
  EXPECT_EQ(checked.size(), 1747u);
  const auto old_reader = dearmor_public_key(checked);
  ASSERT_TRUE(old_reader.ok());
  EXPECT_EQ(Hex(*old_reader), Hex(key));
  // And the checked reader takes the unchecked armor, as unchecked.
  const auto read = dearmor_checked(unchecked, kFormats, kRecipient);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(Hex(read->data), Hex(key));
  EXPECT_FALSE(read->checked);
}

TEST(CheckedArmor, RoundTripsAtEverySizeOfAKind) {
  for (const size_t size : {size_t{56}, size_t{57}, size_t{58}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(size);
    const Bytes data = sample_bytes(size, 3);
    const std::string text = armor_checked(kFormats[kChallenge], data);
    EXPECT_EQ(text.size(), checked_armor_size(kChallengeArmorHeader.size(), size));
    const auto read = dearmor_checked(text, kFormats, kChallenge);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(Hex(read->data), Hex(data));
    EXPECT_TRUE(read->checked);
  }
  EXPECT_THROW(static_cast<void>(armor_checked(kFormats[kChallenge], sample_bytes(55, 0))),
               InternalFault);
  EXPECT_THROW(static_cast<void>(armor_checked(kFormats[kSignature], sample_bytes(101, 0))),
               InternalFault);
}

// What people do to a text on its way: line ends, blank lines, lines joined by spaces, e-mail
// quoting and wrapping, lost headers. Each still reads, checked when the checksum came along.
TEST(CheckedArmor, ReadsWhatPeoplePaste) {
  const Bytes data = sample_bytes(100, 9);
  const std::string text = armor_checked(kFormats[kSignature], data);
  std::vector<std::string> lines = split_lines(text);
  lines.pop_back();
  const std::vector<std::string> content(lines.begin() + 1, lines.end());
  const auto quoted = [&](std::string_view marker) {
    std::vector<std::string> l;
    for (const std::string& line : lines) {
      l.push_back(std::string(marker) + line);
    }
    return join_lines(l, "\n") + "\n";
  };
  // The header line wrapped after its eighth checksum group, as a mail client wraps at 72.
  const size_t eighth = lines[0].find(' ', kSignatureArmorHeader.size() + 1 + 8 * 5 - 1);
  std::vector<std::string> wrapped = lines;
  wrapped[0] = lines[0].substr(0, eighth);
  wrapped.insert(wrapped.begin() + 1, lines[0].substr(eighth + 1));
  std::string upper = text;
  std::transform(upper.begin() + static_cast<std::ptrdiff_t>(kSignatureArmorHeader.size()),
                 upper.begin() + static_cast<std::ptrdiff_t>(lines[0].size()),
                 upper.begin() + static_cast<std::ptrdiff_t>(kSignatureArmorHeader.size()),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
  struct Case {
    const char* name;
    std::string text;
    bool checked;
  };
  const Case cases[] = {
      {"as written", text, true},
      {"CRLF line ends", join_lines(lines, "\r\n") + "\r\n", true},
      {"blank and white lines between", join_lines(lines, "\n\n \t\n"), true},
      {"all lines joined by spaces", join_lines(lines, " "), true},
      {"joined by tabs and U+00A0", join_lines(lines, "\t" + utf8(0xA0)), true},
      {"quoted with \"> \"", quoted("> "), true},
      {"quoted twice", quoted("> > "), true},
      {"quoted with \">>\"", quoted(">>"), true},
      {"indented and quoted", quoted("  >\t"), true},
      {"header line wrapped", join_lines(wrapped, "\n"), true},
      {"checksum in upper case", upper, true},
      {"white space around the text", utf8(0x3000) + "\n " + text + " \r\n", true},
      {"header without a checksum",
       std::string(kSignatureArmorHeader) + "\n" + join_lines(content, "\n"), false},
      {"no header", join_lines(content, "\n"), false},
      {"bare Base64", base64_encode(data), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = dearmor_checked(c.text, kFormats, kSignature);
    ASSERT_TRUE(read.ok()) << static_cast<int>(read.error().kind);
    EXPECT_EQ(Hex(read->data), Hex(data));
    EXPECT_EQ(read->checked, c.checked);
  }
}

TEST(CheckedArmor, RefusesDamageWithItsReason) {
  using enum CheckedArmorErrorKind;
  const Bytes data = sample_bytes(100, 9);
  const std::string text = armor_checked(kFormats[kSignature], data);
  const size_t body = text.find('\n') + 1;
  std::vector<std::string> lines = split_lines(text);
  lines.pop_back();
  const auto replaced = [&](size_t at, size_t count, std::string_view with) {
    std::string t = text;
    t.replace(at, count, with);
    return t;
  };
  const auto without_line = [&](size_t at) {
    std::vector<std::string> l = lines;
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(at));
    return join_lines(l, "\n");
  };
  const char swapped = text[body] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string text;
    CheckedArmorErrorKind kind;
    size_t detail = 0;
  };
  const Case cases[] = {
      {"a content character changed", replaced(body, 1, std::string(1, swapped)), ChecksumMismatch},
      {"a checksum digit changed",
       replaced(kSignatureArmorHeader.size() + 1, 1,
                text[kSignatureArmorHeader.size() + 1] == '0' ? "1" : "0"),
       ChecksumMismatch},
      {"a content line lost", without_line(1), ChecksumMismatch},
      {"the content lost", lines[0], ChecksumMismatch},
      {"a checksum group lost", replaced(kSignatureArmorHeader.size() + 1, 5, ""),
       MalformedChecksum},
      {"checksum cut short", lines[0].substr(0, lines[0].size() - 10), MalformedChecksum},
      {"a character that is not Base64", replaced(body + 3, 1, "*"), NotBase64},
      {"a quote marker inside a line", replaced(body + 3, 0, ">"), NotBase64},
      {"two armors", text + text, NotBase64},
      {"an unknown header", replaced(0, kSignatureArmorHeader.size(), "nemb-signatures:"),
       UnknownHeader},
      {"a header in upper case", replaced(0, 4, "NEMB"), NotBase64},
      {"a recipient key's header", replaced(0, kSignatureArmorHeader.size(), kArmorHeader),
       OtherKind, kRecipient},
      {"a challenge's header", replaced(0, kSignatureArmorHeader.size(), kChallengeArmorHeader),
       OtherKind, kChallenge},
      {"no header, 99 bytes", base64_encode(sample_bytes(99, 1)), WrongLength, 99},
      {"header without checksum, 101 bytes",
       std::string(kSignatureArmorHeader) + "\n" + base64_encode(sample_bytes(101, 1)), WrongLength,
       101},
      {"empty text", "", WrongLength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = dearmor_checked(c.text, kFormats, kSignature);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, c.kind);
    if (c.kind == WrongLength) {
      EXPECT_EQ(read.error().given, c.detail);
    }
    if (c.kind == OtherKind) {
      EXPECT_EQ(read.error().other, c.detail);
    }
  }
}

// One changed character anywhere in a recipient key's armor, to any other Base64 character, is
// refused: the damage that once produced a container nobody could open.
TEST(CheckedArmor, EveryChangedCharacterIsRefused) {
  const RecipientPublicKey key = sample_key();
  const std::string text = armor_checked(kFormats[kRecipient], key);
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t refused = 0;
  for (size_t i = kArmorHeader.size() + 1; i < text.size(); ++i) {
    const size_t at = alphabet.find(text[i]);
    const bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    if (i < text.find('\n') ? !hex : at == std::string_view::npos) {
      continue;  // a space or line feed of the layout
    }
    std::string changed = text;
    changed[i] = i < text.find('\n') ? (text[i] == '7' ? '8' : '7')
                                     : alphabet[(at + 1 + i % 63) % alphabet.size()];
    const auto read = dearmor_checked(changed, kFormats, kRecipient);
    ASSERT_FALSE(read.ok()) << "character " << i;
    EXPECT_TRUE(read.error().kind == CheckedArmorErrorKind::ChecksumMismatch ||
                read.error().kind == CheckedArmorErrorKind::NotBase64)
        << "character " << i;
    ++refused;
  }
  // The 64 checksum digits and the 1624 Base64 characters but the two "=".
  EXPECT_EQ(refused, 64u + 1624u - 2u);
}

}  // namespace
}  // namespace nemb::keyring
