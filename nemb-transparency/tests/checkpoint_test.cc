#include "nemb-transparency/checkpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/fault.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/tests/checkpoint_fixture.h"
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

// Checkpoints signed with the hybrid scheme, as a log would sign them.
class VerifyCheckpointTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kName = "example.com/nemb-log";

  static void SetUpTestSuite() {
    log_key_ = new sign::HybridSigningKey(derive(0x11));
    other_key_ = new sign::HybridSigningKey(derive(0x22));
  }
  static void TearDownTestSuite() {
    delete log_key_;
    delete other_key_;
  }

  static sign::HybridSigningKey derive(uint8_t fill) {
    std::array<uint8_t, sign::kSigningSeedSize> seed{};
    seed.fill(fill);
    return sign::derive_signing_key(sign::SigningSeed(seed));
  }

  static std::string body(std::string_view origin = kName) {
    return std::string(origin) + "\n4096\n" + std::string(kRoot) + "\n";
  }

  static KeyId id_of(std::string_view name, const sign::HybridSigningKey& key) {
    return compute_key_id(name, sign::encode_verifying_key(key.verifying_key()));
  }

  // line builds a signature line from its parts.
  static std::string line(std::string_view name, const KeyId& id, ByteView signature) {
    Bytes blob(id.begin(), id.end());
    blob.insert(blob.end(), signature.begin(), signature.end());
    return std::string(kSignatureLinePrefix) + std::string(name) + " " + base64_encode(blob) + "\n";
  }

  // signed_line is the line the log writes for `text_body`.
  static std::string signed_line(std::string_view text_body,
                                 const sign::HybridSigningKey& key = *log_key_,
                                 std::string_view name = kName) {
    const sign::HybridSignature signature =
        sign::sign(key, as_bytes(kCheckpointContext), as_bytes(text_body));
    return line(name, id_of(name, key), signature);
  }

  static std::string text(std::string_view text_body, const std::vector<std::string>& lines) {
    std::string out(text_body);
    out.push_back('\n');
    for (const std::string& l : lines) {
      out += l;
    }
    return out;
  }

  static std::optional<TransparencyErrorKind> failure(std::string_view checkpoint_text,
                                                      std::string_view key_name = kName) {
    const auto verified = verify_checkpoint(checkpoint_text, key_name, log_key_->verifying_key());
    if (verified) {
      return std::nullopt;
    }
    return verified.error().kind;
  }

  static sign::HybridSigningKey* log_key_;
  static sign::HybridSigningKey* other_key_;
};

sign::HybridSigningKey* VerifyCheckpointTest::log_key_ = nullptr;
sign::HybridSigningKey* VerifyCheckpointTest::other_key_ = nullptr;

TEST_F(VerifyCheckpointTest, ValidCheckpointGivesItsTreeHead) {
  const std::string b = body();
  const auto verified =
      verify_checkpoint(text(b, {signed_line(b)}), kName, log_key_->verifying_key());
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->origin, kName);
  EXPECT_EQ(verified->tree_size, 4096u);
  EXPECT_EQ(base64_encode(verified->root_hash), kRoot);
}

// Lines that are not by the expected key are skipped, whatever they hold.
TEST_F(VerifyCheckpointTest, LinesByOtherKeysAreSkipped) {
  const std::string b = body();
  const std::string good = signed_line(b);
  const Bytes garbage(7, 0x99);
  const KeyId log_id = id_of(kName, *log_key_);
  const KeyId other_id = id_of(kName, *other_key_);
  ASSERT_NE(log_id, other_id);
  const std::vector<std::string> others = {
      signed_line(b, *other_key_, "witness.example/w1"),
      line("witness.example/w2", log_id, garbage),
      line(kName, other_id, garbage),
      signed_line(b, *other_key_, kName),
      line("example.com/NEMB-log", log_id, garbage),
  };
  for (size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failure(text(b, {others[i], good})), std::nullopt);
    EXPECT_EQ(failure(text(b, {good, others[i]})), std::nullopt);
  }
  std::vector<std::string> all = others;
  all.push_back(good);
  EXPECT_EQ(failure(text(b, all)), std::nullopt);
  all.pop_back();
  EXPECT_EQ(failure(text(b, all)), TransparencyErrorKind::MissingSignature);
}

// Every line by the expected key must verify, not only the first.
TEST_F(VerifyCheckpointTest, EveryLineByTheExpectedKeyMustVerify) {
  const std::string b = body();
  const std::string good = signed_line(b);
  const KeyId id = id_of(kName, *log_key_);
  const sign::HybridSignature valid =
      sign::sign(*log_key_, as_bytes(kCheckpointContext), as_bytes(b));
  sign::HybridSignature flipped_ed25519 = valid;
  flipped_ed25519[5] ^= 1;
  sign::HybridSignature flipped_mldsa = valid;
  flipped_mldsa[3000] ^= 0x40;
  const sign::HybridSignature by_other_key =
      sign::sign(*other_key_, as_bytes(kCheckpointContext), as_bytes(b));
  const sign::HybridSignature other_context =
      sign::sign(*log_key_, as_bytes("NEMB/1.0 checkpoinT"), as_bytes(b));
  const sign::HybridSignature with_separator =
      sign::sign(*log_key_, as_bytes(kCheckpointContext), as_bytes(b + "\n"));
  const sign::HybridSignature other_body =
      sign::sign(*log_key_, as_bytes(kCheckpointContext), as_bytes(body("example.com/other")));
  const Bytes short_signature(valid.begin(), valid.end() - 1);
  Bytes long_signature(valid.begin(), valid.end());
  long_signature.push_back(0);
  const Bytes one_byte{0x01};
  struct Case {
    const char* name;
    std::string bad_line;
  };
  const Case cases[] = {
      {"Ed25519 half changed", line(kName, id, flipped_ed25519)},
      {"ML-DSA-65 half changed", line(kName, id, flipped_mldsa)},
      {"signed by another key", line(kName, id, by_other_key)},
      {"signed under another context", line(kName, id, other_context)},
      {"signed over the body and the blank line", line(kName, id, with_separator)},
      {"signed over another body", line(kName, id, other_body)},
      {"3372 bytes", line(kName, id, short_signature)},
      {"3374 bytes", line(kName, id, long_signature)},
      {"1 byte", line(kName, id, one_byte)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(text(b, {c.bad_line})), TransparencyErrorKind::BadSignature);
    EXPECT_EQ(failure(text(b, {good, c.bad_line})), TransparencyErrorKind::BadSignature);
    EXPECT_EQ(failure(text(b, {c.bad_line, good})), TransparencyErrorKind::BadSignature);
  }
  EXPECT_EQ(failure(text(b, {good, good})), std::nullopt);
}

TEST_F(VerifyCheckpointTest, OriginMustEqualTheKeyName) {
  const std::string b = body();
  const std::string t = text(b, {signed_line(b)});
  for (const std::string_view name :
       {"example.com/NEMB-log", "example.com/nemb-lo", "example.com/nemb-log2", "a b", ""}) {
    SCOPED_TRACE(name);
    const auto verified = verify_checkpoint(t, name, log_key_->verifying_key());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, TransparencyErrorKind::OriginMismatch);
    EXPECT_EQ(verified.error().origin, kName);
  }
  // A line by the expected key under another name does not help.
  const std::string other_origin = body("example.com/other");
  EXPECT_EQ(failure(text(other_origin, {signed_line(other_origin)})),
            TransparencyErrorKind::OriginMismatch);
}

// The text is checked in full before any signature, so a malformed, badly signed text is
// Malformed.
TEST_F(VerifyCheckpointTest, MalformedTextIsDecidedFirst) {
  const std::string plus_body = std::string(kName) + "\n+4096\n" + std::string(kRoot) + "\n";
  EXPECT_EQ(failure(text(plus_body, {signed_line(plus_body)})), TransparencyErrorKind::Malformed);
  const std::string b = body();
  EXPECT_EQ(failure(text(b, {signed_line(b)}) + "\n"), TransparencyErrorKind::Malformed);
  EXPECT_EQ(failure(text(b, {line(kName, id_of(kName, *log_key_), Bytes{})})),
            TransparencyErrorKind::Malformed);
  // Malformed wins over a wrong origin too.
  EXPECT_EQ(failure(text(plus_body, {signed_line(plus_body)}), "another-name"),
            TransparencyErrorKind::Malformed);
}

// The fixture that the C interface tests use is exactly what this log key signs.
TEST_F(VerifyCheckpointTest, FixtureIsWhatTheLogSigns) {
  const sign::HybridSigningKey key = derive(test::kCheckpointFixtureSeedByte);
  EXPECT_EQ(Hex(sign::encode_verifying_key(key.verifying_key())),
            Hex(test::from_hex(test::kCheckpointFixturePublicKeyHex)));
  const std::string b(test::kCheckpointFixtureBody);
  EXPECT_EQ(text(b, {signed_line(b, key, test::kCheckpointFixtureKeyName)}),
            test::kCheckpointFixtureText);
  const auto verified = verify_checkpoint(test::kCheckpointFixtureText,
                                          test::kCheckpointFixtureKeyName, key.verifying_key());
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->tree_size, test::kCheckpointFixtureTreeSize);
}

TEST_F(VerifyCheckpointTest, ThirtyTwoLinesByTheExpectedKey) {
  const std::string b = body();
  std::vector<std::string> lines(32, signed_line(b));
  EXPECT_EQ(failure(text(b, lines)), std::nullopt);
  lines.push_back(lines.front());
  EXPECT_EQ(failure(text(b, lines)), TransparencyErrorKind::Malformed);
}

// A checkpoint padded with lines by other keys to the size limit still verifies.
TEST_F(VerifyCheckpointTest, TextOfExactlyTheSizeLimit) {
  const std::string b = body();
  const std::string good = signed_line(b);
  std::string t = text(b, {good});
  const KeyId other_id = id_of("w", *other_key_);
  // Other-key lines with 6000-byte blobs (8000 Base64 characters) until little is left.
  const std::string filler = line("w", other_id, Bytes(6000 - kKeyIdSize, 0x77));
  while (kMaxNoteSize - t.size() > 2 * filler.size()) {
    t += filler;
  }
  const size_t rest = kMaxNoteSize - t.size();
  const size_t b64_size = (rest - 4 - 1 - 1 - 1) / 4 * 4;
  const size_t name_size = rest - 4 - 1 - b64_size - 1;
  t += line(std::string(name_size, 'n'), other_id, Bytes(b64_size / 4 * 3 - kKeyIdSize, 0x66));
  ASSERT_EQ(t.size(), kMaxNoteSize);
  EXPECT_EQ(failure(t), std::nullopt);
}

}  // namespace
}  // namespace nemb::transparency
