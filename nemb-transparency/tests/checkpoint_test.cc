#include "nemb-transparency/checkpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/base64.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::transparency {
namespace {

using test::Hex;

// 32 bytes 00 01 … 1F.
constexpr std::string_view kRoot = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

std::string signature_line(std::string_view name) {
  Bytes blob(kKeyIdSize + 16, 0x42);
  return std::string(kSignatureLinePrefix) + std::string(name) + " " + base64_encode(blob) + "\n";
}

std::string checkpoint_text(std::string_view origin, std::string_view size, std::string_view root,
                            std::string_view extra_body = "") {
  return std::string(origin) + "\n" + std::string(size) + "\n" + std::string(root) + "\n" +
         std::string(extra_body) + "\n" + signature_line("example.com/log");
}

std::optional<TransparencyErrorKind> failure(std::string_view text) {
  const auto parsed = parse_signed_checkpoint(text);
  if (parsed) {
    return std::nullopt;
  }
  return parsed.error().kind;
}

TEST(ParseSignedCheckpoint, ReadsTheThreeBodyLines) {
  const std::string text = checkpoint_text("example.com/log", "1234567", kRoot);
  const auto parsed = parse_signed_checkpoint(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->checkpoint.origin, "example.com/log");
  EXPECT_EQ(parsed->checkpoint.tree_size, 1234567u);
  Bytes expected_root(32);
  for (size_t i = 0; i < expected_root.size(); ++i) {
    expected_root[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(Hex(parsed->checkpoint.root_hash), Hex(expected_root));
  EXPECT_EQ(parsed->note.body, "example.com/log\n1234567\n" + std::string(kRoot) + "\n");
  EXPECT_EQ(encode_checkpoint_body(parsed->checkpoint), parsed->note.body);
}

TEST(ParseSignedCheckpoint, ExampleOfThePublishedFormat) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : test::read_vectors("signed_note_examples.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "body", "key_name", "key_id", "signature", "vkey", "vkey_public_key",
              "signature_verifies"});
    const Bytes text = v.bytes("text");
    const auto parsed = parse_signed_checkpoint(as_text(text));
    if (!v.has("origin")) {
      // Free-form notes are no checkpoints.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().kind, TransparencyErrorKind::Malformed);
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->checkpoint.origin, v.text("origin"));
    EXPECT_EQ(parsed->checkpoint.tree_size, v.u64("tree_size"));
    EXPECT_EQ(Hex(parsed->checkpoint.root_hash), Hex(v.bytes("root_hash")));
  }
}

TEST(ParseSignedCheckpoint, TreeSizeForms) {
  struct Case {
    std::string_view size;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"+5", std::nullopt},
      {"+0", std::nullopt},
      {"-1", std::nullopt},
      {"05", std::nullopt},
      {"00", std::nullopt},
      {"5 ", std::nullopt},
      {" 5", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      // ARABIC-INDIC DIGIT THREE.
      {"\xD9\xA3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size));
    const auto parsed = parse_signed_checkpoint(checkpoint_text("example.com/log", c.size, kRoot));
    ASSERT_EQ(parsed.ok(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(parsed->checkpoint.tree_size, *c.value);
    } else {
      EXPECT_EQ(parsed.error().kind, TransparencyErrorKind::Malformed);
    }
  }
}

TEST(ParseSignedCheckpoint, RootHashForms) {
  const std::string root31 = base64_encode(Bytes(31, 7));
  const std::string root33 = base64_encode(Bytes(33, 7));
  ASSERT_EQ(root31.size(), 44u);
  ASSERT_EQ(root33.size(), 44u);
  std::string unused_bits(kRoot);
  unused_bits[42] = '9';  // "Hh8=" becomes "Hh9=": the same 32 bytes, non-zero unused bits.
  const std::string cases[] = {
      root31,
      root33,
      std::string(kRoot.substr(0, 43)),
      std::string(kRoot) + "=",
      std::string(kRoot.substr(0, 43)) + "A",
      unused_bits,
      " " + std::string(kRoot),
      std::string(kRoot) + " ",
      std::string(kRoot.substr(0, 20)) + "\xC3\xA9" + std::string(kRoot.substr(21)),
      "",
  };
  ASSERT_EQ(failure(checkpoint_text("o", "1", kRoot)), std::nullopt);
  for (const std::string& root : cases) {
    SCOPED_TRACE(root);
    EXPECT_EQ(failure(checkpoint_text("o", "1", root)), TransparencyErrorKind::Malformed);
  }
}

TEST(ParseSignedCheckpoint, OriginForms) {
  struct Case {
    std::string origin;
    bool ok;
  };
  const Case cases[] = {
      {"o", true},
      {std::string(256, 'o'), true},
      {"Example.COM/Log~1", true},
      {std::string(257, 'o'), false},
      {"", false},
      {"a b", false},
      {"a+b", false},
      {"caf\xC3\xA9", false},
      {"log\t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(failure(checkpoint_text(c.origin, "1", kRoot)),
              c.ok ? std::nullopt : std::optional(TransparencyErrorKind::Malformed));
  }
}

TEST(ParseSignedCheckpoint, ExactlyThreeBodyLines) {
  const std::string body = "example.com/log\n5\n" + std::string(kRoot) + "\n";
  const std::string line = signature_line("example.com/log");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"extension line", checkpoint_text("example.com/log", "5", kRoot, "extension\n")},
      {"two lines", "example.com/log\n5\n\n" + line},
      {"blank line before the separator", body + "\n\n" + line},
      {"blank line between signature lines", body + "\n" + line + "\n" + line},
      {"blank line inside the body", "example.com/log\n\n5\n" + std::string(kRoot) + "\n\n" + line},
      {"last line without line feed", body + "\n" + line.substr(0, line.size() - 1)},
      {"carriage returns", "example.com/log\r\n5\r\n" + std::string(kRoot) + "\r\n\r\n" + line},
  };
  ASSERT_EQ(failure(body + "\n" + line), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.text), TransparencyErrorKind::Malformed);
  }
}

TEST(ParseCheckpointBody, RoundTripsThroughTheEncoder) {
  Checkpoint checkpoint;
  checkpoint.origin = "log.example/a";
  checkpoint.tree_size = UINT64_MAX;
  checkpoint.root_hash.fill(0xFF);
  const std::string body = encode_checkpoint_body(checkpoint);
  EXPECT_EQ(body,
            "log.example/a\n18446744073709551615\n" + base64_encode(checkpoint.root_hash) + "\n");
  const auto parsed = parse_checkpoint_body(body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->origin, checkpoint.origin);
  EXPECT_EQ(parsed->tree_size, checkpoint.tree_size);
  EXPECT_EQ(Hex(parsed->root_hash), Hex(checkpoint.root_hash));
  // The body must end with its line feed.
  EXPECT_FALSE(parse_checkpoint_body(body.substr(0, body.size() - 1)));
}

// The key ID hashes name ‖ LF ‖ 0xFF ‖ "NEMB/1.0 nemb-sign" ‖ public key; expected value computed
// with an independent SHA-256.
TEST(ComputeKeyId, KnownAnswer) {
  Bytes key(1984);
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i % 251);
  }
  EXPECT_EQ(Hex(compute_key_id("example.com/log", key)), Hex(Bytes{0x4c, 0x64, 0x9c, 0x78}));
  EXPECT_NE(Hex(compute_key_id("example.com/Log", key)), Hex(Bytes{0x4c, 0x64, 0x9c, 0x78}));
}

}  // namespace
}  // namespace nemb::transparency
