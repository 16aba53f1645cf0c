#include "nemb-transparency/signed_note.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-crypto/wrap/sha2.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::transparency {
namespace {

using test::Hex;

constexpr std::string_view kBody =
    "example.com/log\n42\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";

Bytes blob(size_t signature_size, uint8_t fill = 0x5C) {
  Bytes out{0xDE, 0xAD, 0xBE, 0xEF};
  out.resize(kKeyIdSize + signature_size, fill);
  return out;
}

std::string line(std::string_view name, const Bytes& b) {
  return std::string(kSignatureLinePrefix) + std::string(name) + " " + base64_encode(b) + "\n";
}

std::string note_text(std::string_view body, const std::vector<std::string>& lines) {
  std::string out(body);
  out.push_back('\n');
  for (const std::string& l : lines) {
    out += l;
  }
  return out;
}

std::optional<TransparencyErrorKind> failure(std::string_view text) {
  const auto note = parse_note(text);
  if (note) {
    return std::nullopt;
  }
  return note.error().kind;
}

TEST(ParseNote, SplitsBodyAndSignatureLines) {
  const Bytes first = blob(3373);
  const Bytes second = blob(1, 0x01);
  const std::string text =
      note_text(kBody, {line("example.com/log", first), line("witness.example/w", second)});
  const auto note = parse_note(text);
  ASSERT_TRUE(note) << static_cast<int>(note.error().kind);
  EXPECT_EQ(note->body, kBody);
  ASSERT_EQ(note->signatures.size(), 2u);
  EXPECT_EQ(note->signatures[0].key_name, "example.com/log");
  EXPECT_EQ(Hex(note->signatures[0].key_id), Hex(Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(Hex(note->signatures[0].signature), Hex(ByteView(first).subspan(4)));
  EXPECT_EQ(note->signatures[1].key_name, "witness.example/w");
  EXPECT_EQ(Hex(note->signatures[1].signature), Hex(Bytes{0x01}));
  EXPECT_EQ(encode_note(*note), text);
}

// Only the last blank line separates: the body may hold blank lines of its own.
TEST(ParseNote, TheLastBlankLineEndsTheBody) {
  const std::string body = "first\n\nsecond\n";
  const std::string text = note_text(body, {line("k", blob(8))});
  const auto note = parse_note(text);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->body, body);
  EXPECT_EQ(note->signatures.size(), 1u);

  // A blank line between two signature lines moves the first of them into the body.
  const std::string split = note_text(kBody, {line("k", blob(8)), "\n", line("j", blob(8))});
  const auto moved = parse_note(split);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, note_text(kBody, {line("k", blob(8))}));
  ASSERT_EQ(moved->signatures.size(), 1u);
  EXPECT_EQ(moved->signatures[0].key_name, "j");
}

// Each example has one signature line, the one its record describes. Where the record gives the
// signer's verifier key ("<name>+<key ID in hex>+<Base64 of 0x01 ‖ Ed25519 public key>"), the key
// ID is the first four bytes of SHA-256(name ‖ LF ‖ 0x01 ‖ public key) and the signature the parser
// returned verifies over the body it returned: a body or signature cut or shifted by a byte would
// not.
TEST(ParseNote, ExamplesOfThePublishedFormat) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  size_t verified = 0;
  for (auto& v : test::read_vectors("signed_note_examples.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "origin", "tree_size", "root_hash"});
    const Bytes text = v.bytes("text");
    const auto note = parse_note(as_text(text));
    ASSERT_TRUE(note);
    EXPECT_EQ(Hex(as_bytes(note->body)), Hex(v.bytes("body")));
    ASSERT_EQ(note->signatures.size(), 1u);
    const SignatureEntry& entry = note->signatures[0];
    EXPECT_EQ(entry.key_name, v.text("key_name"));
    EXPECT_EQ(Hex(entry.key_id), Hex(v.bytes("key_id")));
    EXPECT_EQ(Hex(entry.signature), Hex(v.bytes("signature")));
    EXPECT_EQ(encode_note(*note), as_text(text));

    const std::string verifies = v.word("signature_verifies");
    if (verifies == "yes") {
      const std::string vkey = v.text("vkey");
      const Bytes public_key = v.bytes("vkey_public_key");
      ASSERT_EQ(public_key.size(), crypto::kEd25519PublicKeySize);
      Bytes typed_key{0x01};
      typed_key.insert(typed_key.end(), public_key.begin(), public_key.end());
      EXPECT_EQ(vkey,
                entry.key_name + "+" + Hex(entry.key_id).str() + "+" + base64_encode(typed_key));
      ByteWriter id_input;
      id_input.append(entry.key_name);
      id_input.append_u8('\n');
      id_input.append(typed_key);
      EXPECT_EQ(Hex(ByteView(crypto::sha256(id_input.view())).first(kKeyIdSize)),
                Hex(entry.key_id));
      ASSERT_EQ(entry.signature.size(), crypto::kEd25519SignatureSize);
      const FixedView<crypto::kEd25519PublicKeySize> key(public_key.data(), public_key.size());
      const FixedView<crypto::kEd25519SignatureSize> signature(entry.signature.data(),
                                                               entry.signature.size());
      EXPECT_TRUE(crypto::ed25519_verify_strict(key, as_bytes(note->body), signature));
      const std::string without_last_line_feed = note->body.substr(0, note->body.size() - 1);
      EXPECT_FALSE(crypto::ed25519_verify_strict(key, as_bytes(without_last_line_feed), signature));
      ++verified;
    } else {
      EXPECT_EQ(verifies, "unknown");
      EXPECT_FALSE(v.has("vkey"));
      EXPECT_FALSE(v.has("vkey_public_key"));
    }
    ++count;
  }
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(verified, 1u);
}

TEST(ParseNote, WholeTextRules) {
  const std::string good = note_text(kBody, {line("k", blob(8))});
  ASSERT_EQ(failure(good), std::nullopt);
  struct Case {
    const char* name;
    std::string text;
  };
  std::string with_cr = good;
  with_cr.insert(with_cr.find('\n'), "\r");
  std::string crlf;
  for (const char c : good) {
    if (c == '\n') {
      crlf += "\r";
    }
    crlf.push_back(c);
  }
  const Case cases[] = {
      {"empty", ""},
      {"single line feed", "\n"},
      {"only a blank line", "\n\n"},
      {"no final line feed", good.substr(0, good.size() - 1)},
      {"no blank line", std::string(kBody)},
      {"body without signature lines", std::string(kBody) + "\n"},
      {"carriage return", with_cr},
      {"carriage return line ends", crlf},
      {"tab", "a\tb\n" + good},
      {"NUL byte", std::string("a\0b\n", 4) + good},
      {"DEL",
       "a\x7F"
       "b\n" +
           good},
      {"C1 control U+0085",
       "a\xC2\x85"
       "b\n" +
           good},
      {"C1 control U+009F",
       "a\xC2\x9F"
       "b\n" +
           good},
      {"invalid UTF-8",
       "a\xFF"
       "b\n" +
           good},
      {"truncated UTF-8 sequence", "a\xC3\n" + good},
      {"surrogate", "a\xED\xA0\x80\n" + good},
      {"blank line inside the signature block", note_text(kBody, {line("k", blob(8)), "\n"})},
      {"trailing blank line", good + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.text), TransparencyErrorKind::Malformed);
  }
}

// U+00A0 and above are valid in the text as a whole; only U+007F … U+009F are refused.
TEST(ParseNote, NonAsciiOutsideTheControlRangeIsValidText) {
  EXPECT_EQ(failure(note_text("\xC2\xA0 caf\xC3\xA9\n", {line("k", blob(8))})), std::nullopt);
  EXPECT_EQ(failure(note_text("\xC2\x80\n", {line("k", blob(8))})),
            TransparencyErrorKind::Malformed);
}

// The whole-text scan works on blocks of bytes; a forbidden character is found wherever it sits,
// and an allowed non-ASCII one is accepted wherever it sits.
TEST(ParseNote, CharacterRulesHoldAtEveryPosition) {
  std::string body;
  for (int i = 0; i < 5; ++i) {
    body += std::string(59, static_cast<char>('a' + i)) + "\n";
  }
  const std::string lines = "\n" + line("k", blob(8));
  ASSERT_EQ(failure(body + lines), std::nullopt);
  const std::string_view forbidden[] = {
      "\t", "\r", std::string_view("\0", 1), "\x7F", "\xC2\x85", "\xFF", "\xE2\x80"};
  for (size_t at = 0; at < body.size(); ++at) {
    SCOPED_TRACE(at);
    for (const std::string_view bad : forbidden) {
      std::string text = body;
      text.insert(at, bad);
      ASSERT_EQ(failure(text + lines), TransparencyErrorKind::Malformed) << Hex(as_bytes(bad));
    }
    std::string text = body;
    text.insert(at, "\xC2\xA0\xE2\x80\x94");
    ASSERT_EQ(failure(text + lines), std::nullopt);
  }
}

TEST(ParseNote, SignatureLineRules) {
  const std::string name256(256, 'n');
  const std::string name257(257, 'n');
  const std::string b64 = base64_encode(blob(8));
  const std::string padded = base64_encode(blob(9));
  ASSERT_TRUE(padded.ends_with("=="));
  struct Case {
    const char* name;
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {"well formed", line("k", blob(8)), true},
      {"one signature byte", line("k", blob(1)), true},
      {"name of 256 bytes", line(name256, blob(8)), true},
      {"every printable name byte but plus",
       line("!\"#$%&'()*,-./0123456789:;<=>?@AZ[\\]^_`az{|}~", blob(8)), true},
      {"blob of four bytes", line("k", blob(0)), false},
      {"empty blob", "\xE2\x80\x94 k \n", false},
      {"name of 257 bytes", line(name257, blob(8)), false},
      {"empty name", "\xE2\x80\x94  " + b64 + "\n", false},
      {"plus in the name", line("a+b", blob(8)), false},
      {"non-ASCII name", line("caf\xC3\xA9", blob(8)), false},
      {"no space after the name", "\xE2\x80\x94 k\n", false},
      {"no space after the dash", "\xE2\x80\x94k " + b64 + "\n", false},
      {"two spaces before the blob", "\xE2\x80\x94 k  " + b64 + "\n", false},
      {"space after the blob", "\xE2\x80\x94 k " + b64 + " \n", false},
      {"hyphen instead of the em dash", "- k " + b64 + "\n", false},
      {"en dash instead of the em dash", "\xE2\x80\x93 k " + b64 + "\n", false},
      {"dash only", "\xE2\x80\x94\n", false},
      {"unpadded Base64", "\xE2\x80\x94 k " + padded.substr(0, padded.find('=')) + "\n", false},
      {"padding cut short", "\xE2\x80\x94 k " + padded.substr(0, padded.size() - 1) + "\n", false},
      {"URL-safe Base64", line("k", blob(8, 0xFB)).replace(10, 1, "-"), false},
      {"non-zero unused bits", "\xE2\x80\x94 k 3q2+7w1=\n", false},
      {"text before the dash", " \xE2\x80\x94 k " + b64 + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = note_text(kBody, {c.line});
    EXPECT_EQ(failure(text), c.ok ? std::nullopt : std::optional(TransparencyErrorKind::Malformed));
    // A bad line after a good one is just as fatal.
    const std::string after = note_text(kBody, {line("k", blob(8)), c.line});
    EXPECT_EQ(failure(after),
              c.ok ? std::nullopt : std::optional(TransparencyErrorKind::Malformed));
  }
}

TEST(ParseNote, AtMostThirtyTwoSignatureLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < 32; ++i) {
    lines.push_back(line("k" + std::to_string(i), blob(8)));
  }
  const auto note = parse_note(note_text(kBody, lines));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->signatures.size(), kMaxSignatureLines);
  lines.push_back(line("k32", blob(8)));
  EXPECT_EQ(failure(note_text(kBody, lines)), TransparencyErrorKind::Malformed);
}

// A note padded with signature lines by other keys to exactly `size` bytes.
std::string note_of_size(size_t size) {
  std::vector<std::string> lines;
  std::string text = note_text(kBody, {});
  // Lines of 3 × 2000 decoded bytes (8000 Base64 characters) until the remainder is small.
  const Bytes filler = blob(2000 * 3 - kKeyIdSize);
  const std::string filler_line = line("filler", filler);
  while (size - text.size() > 2 * filler_line.size()) {
    text += filler_line;
  }
  // One line whose Base64 fills the rest but for a name of 1 to 4 bytes.
  const size_t rest = size - text.size();
  const size_t b64_size = (rest - 4 - 1 - 1 - 1) / 4 * 4;
  const size_t name_size = rest - 4 - 1 - b64_size - 1;
  text += line(std::string(name_size, 'n'), blob(b64_size / 4 * 3 - kKeyIdSize));
  EXPECT_EQ(text.size(), size);
  return text;
}

TEST(ParseNote, SizeLimitIsInclusive) {
  EXPECT_EQ(failure(note_of_size(kMaxNoteSize)), std::nullopt);
  EXPECT_EQ(failure(note_of_size(kMaxNoteSize + 1)), TransparencyErrorKind::Malformed);
}

TEST(EncodeNote, RoundTripsThroughParseNote) {
  Note note;
  note.body = "anything\nat all\n";
  for (size_t size : {1u, 2u, 3u, 4u, 3373u}) {
    SignatureEntry entry;
    entry.key_name = "key-" + std::to_string(size);
    entry.key_id = {1, 2, 3, static_cast<uint8_t>(size)};
    entry.signature = Bytes(size, static_cast<uint8_t>(size));
    note.signatures.push_back(entry);
  }
  const std::string text = encode_note(note);
  const auto parsed = parse_note(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->body, note.body);
  ASSERT_EQ(parsed->signatures.size(), note.signatures.size());
  for (size_t i = 0; i < note.signatures.size(); ++i) {
    EXPECT_EQ(parsed->signatures[i].key_name, note.signatures[i].key_name);
    EXPECT_EQ(Hex(parsed->signatures[i].key_id), Hex(note.signatures[i].key_id));
    EXPECT_EQ(Hex(parsed->signatures[i].signature), Hex(note.signatures[i].signature));
  }
}

TEST(IsValidKeyName, LengthAndByteRange) {
  EXPECT_TRUE(is_valid_key_name("a"));
  EXPECT_TRUE(is_valid_key_name(std::string(256, '~')));
  EXPECT_FALSE(is_valid_key_name(""));
  EXPECT_FALSE(is_valid_key_name(std::string(257, 'a')));
  for (const char* bad : {"a b", "a+b", "+", "a\x7F", "a\x20", "a\x1F", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_valid_key_name(bad));
  }
}

}  // namespace
}  // namespace nemb::transparency
