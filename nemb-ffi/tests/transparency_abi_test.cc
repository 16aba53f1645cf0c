// The transparency exports as a C caller sees them: argument rules, result codes, and the RFC 6962
// / RFC 9162 proof vectors run through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "nemb-transparency/tests/checkpoint_fixture.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMaxSize = UINT64_MAX;

Bytes hash_filled(uint8_t value) { return Bytes(32, value); }

constexpr NembDetail kStaleDetail{9999, 12345};

// The detail of the last proof checked by inclusion() or consistency().
NembDetail last_detail = kStaleDetail;

// inclusion and consistency check a proof with the export and with its detailed form, which must
// give the same code; its detail is kept in last_detail.
int32_t inclusion(const Bytes& leaf, uint64_t index, uint64_t size, const Bytes& proof,
                  const Bytes& root) {
  const int32_t code = nemb_transparency_verify_inclusion(
      leaf.data(), leaf.size(), index, size, proof.data(), proof.size(), root.data(), root.size());
  last_detail = kStaleDetail;
  EXPECT_EQ(nemb_transparency_verify_inclusion_detailed(leaf.data(), leaf.size(), index, size,
                                                        proof.data(), proof.size(), root.data(),
                                                        root.size(), &last_detail),
            code);
  return code;
}

int32_t consistency(uint64_t old_size, uint64_t new_size, const Bytes& proof, const Bytes& a,
                    const Bytes& b) {
  const int32_t code = nemb_transparency_verify_consistency(
      old_size, new_size, proof.data(), proof.size(), a.data(), a.size(), b.data(), b.size());
  last_detail = kStaleDetail;
  EXPECT_EQ(nemb_transparency_verify_consistency_detailed(old_size, new_size, proof.data(),
                                                          proof.size(), a.data(), a.size(),
                                                          b.data(), b.size(), &last_detail),
            code);
  return code;
}

// expect_reason checks last_detail: NEMB_REASON_NONE for NEMB_OK, and for a refusal the reason
// the vectors' code implies where it is a single one.
void expect_reason(uint32_t reason, uint64_t position = 0) {
  EXPECT_EQ(last_detail.reason, reason) << nemb_reason_message(last_detail.reason);
  EXPECT_EQ(last_detail.position, position);
}

int32_t code_of(const std::string& expected) {
  if (expected == "ok") {
    return NEMB_OK;
  }
  if (expected == "auth-fail") {
    return NEMB_ERR_AUTHENTICATION;
  }
  EXPECT_EQ(expected, "arg-error");
  return NEMB_ERR_INVALID_ARGUMENT;
}

TEST(TransparencyExports, InclusionVectors) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : nemb::test::read_vectors("merkle_inclusion.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t index = v.u64("leaf_index");
    const uint64_t size = v.u64("tree_size");
    const Bytes leaf = v.bytes("leaf_hash");
    const Bytes root = v.bytes("root");
    const Bytes proof = v.bytes("proof");
    const int32_t code = code_of(v.word("expected"));
    EXPECT_EQ(inclusion(leaf, index, size, proof, root), code);
    if (code == NEMB_OK) {
      expect_reason(NEMB_REASON_NONE);
    } else if (code == NEMB_ERR_AUTHENTICATION) {
      // An index beyond the tree is the one refusal with a reason of its own.
      if (index >= size) {
        expect_reason(NEMB_REASON_PROOF_INDEX, index);
      } else {
        expect_reason(NEMB_REASON_PROOF_MISMATCH);
      }
    } else {
      expect_reason(NEMB_REASON_ARGUMENT);
    }
  }
}

TEST(TransparencyExports, ConsistencyVectors) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : nemb::test::read_vectors("merkle_consistency.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "desc", "proof_lengths", "source_expected"});
    const uint64_t m = v.u64("size1");
    const uint64_t n = v.u64("size2");
    const Bytes a = v.bytes("root1");
    const Bytes b = v.bytes("root2");
    const Bytes proof = v.bytes("proof");
    const int32_t code = code_of(v.word("expected"));
    EXPECT_EQ(consistency(m, n, proof, a, b), code);
    if (code == NEMB_OK) {
      expect_reason(NEMB_REASON_NONE);
    } else if (code == NEMB_ERR_AUTHENTICATION) {
      if (m == 0 || m > n) {
        expect_reason(NEMB_REASON_PROOF_SIZES);
      } else {
        expect_reason(NEMB_REASON_PROOF_MISMATCH);
      }
    } else {
      expect_reason(NEMB_REASON_ARGUMENT);
    }
  }
}

// The cases that need no hashing: a one-leaf tree and equal tree sizes.
TEST(TransparencyExports, ProofsWithoutHashing) {
  const Bytes leaf = hash_filled(0xAA);
  const Bytes other = hash_filled(0xBB);
  EXPECT_EQ(nemb_transparency_verify_inclusion(leaf.data(), 32, 0, 1, nullptr, 0, leaf.data(), 32),
            NEMB_OK);
  EXPECT_EQ(inclusion(leaf, 0, 1, {}, other), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(
      nemb_transparency_verify_consistency(9, 9, nullptr, 0, leaf.data(), 32, leaf.data(), 32),
      NEMB_OK);
  EXPECT_EQ(consistency(9, 9, {}, leaf, other), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(consistency(9, 9, leaf, leaf, leaf), NEMB_ERR_AUTHENTICATION);
}

// Sizes and indices are never argument errors: they make the proof fail.
TEST(TransparencyExports, SizesAndIndicesThatCannotVerifyAreAuthenticationFailures) {
  const Bytes h = hash_filled(1);
  EXPECT_EQ(inclusion(h, 0, 0, {}, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_INDEX, 0);
  EXPECT_EQ(inclusion(h, 1, 1, {}, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_INDEX, 1);
  EXPECT_EQ(inclusion(h, kMaxSize, kMaxSize, {}, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_INDEX, kMaxSize);
  EXPECT_EQ(consistency(0, 0, {}, h, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_SIZES);
  EXPECT_EQ(consistency(0, 5, {}, h, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_SIZES);
  EXPECT_EQ(consistency(6, 5, {}, h, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_SIZES);
  EXPECT_EQ(consistency(kMaxSize, 1, {}, h, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_SIZES);
}

// A 64-hash proof is examined: for the deepest leaf of the largest tree it has the right length,
// and an arbitrary one fails as a proof, not as an argument.
TEST(TransparencyExports, SixtyFourHashProofIsExamined) {
  const Bytes h = hash_filled(2);
  const Bytes proof(2048, 0x33);
  EXPECT_EQ(inclusion(h, kMaxSize - 2, kMaxSize, proof, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_MISMATCH);
  EXPECT_EQ(consistency(kMaxSize - 1, kMaxSize, proof, h, h), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_PROOF_MISMATCH);
}

TEST(TransparencyExports, ArgumentErrors) {
  const Bytes h = hash_filled(3);
  const Bytes h31(31, 3);
  const Bytes h33(33, 3);
  const Bytes p33(33, 4);
  const Bytes p2049(2049, 4);
  const Bytes p2080(2080, 4);
  const uint8_t* hp = h.data();
  struct Case {
    const char* name;
    int32_t inclusion_code;
    int32_t consistency_code;
  };
  const Case cases[] = {
      {"null leaf hash / null old root",
       nemb_transparency_verify_inclusion(nullptr, 32, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, nullptr, 32, hp, 32)},
      {"null leaf hash with length 0 / null old root with length 0",
       nemb_transparency_verify_inclusion(nullptr, 0, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, nullptr, 0, hp, 32)},
      {"null root / null new root",
       nemb_transparency_verify_inclusion(hp, 32, 0, 1, nullptr, 0, nullptr, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, hp, 32, nullptr, 32)},
      {"hash length 0", nemb_transparency_verify_inclusion(hp, 0, 0, 1, nullptr, 0, hp, 32),
       nemb_transparency_verify_consistency(1, 1, nullptr, 0, hp, 32, hp, 0)},
      {"hash of 31 bytes", inclusion(h31, 0, 1, {}, h), consistency(1, 1, {}, h, h31)},
      {"hash of 33 bytes", inclusion(h, 0, 1, {}, h33), consistency(1, 1, {}, h33, h)},
      {"null proof with a length",
       nemb_transparency_verify_inclusion(hp, 32, 0, 2, nullptr, 32, hp, 32),
       nemb_transparency_verify_consistency(1, 2, nullptr, 32, hp, 32, hp, 32)},
      {"proof of 33 bytes", inclusion(h, 0, 2, p33, h), consistency(1, 2, p33, h, h)},
      {"proof of 2049 bytes", inclusion(h, 0, 2, p2049, h), consistency(1, 2, p2049, h, h)},
      {"proof of 65 hashes", inclusion(h, 0, 2, p2080, h), consistency(1, 2, p2080, h, h)},
      {"largest proof length",
       nemb_transparency_verify_inclusion(hp, 32, 0, 2, hp, SIZE_MAX, hp, 32),
       nemb_transparency_verify_consistency(1, 2, hp, SIZE_MAX, hp, 32, hp, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.inclusion_code, NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(c.consistency_code, NEMB_ERR_INVALID_ARGUMENT);
  }
}

TEST(TransparencyExports, KeepWorkingAfterAPanic) {
  const Bytes h = hash_filled(5);
  EXPECT_EQ(nemb_test_panic(), NEMB_ERR_PANIC);
  EXPECT_EQ(inclusion(h, 0, 1, {}, h), NEMB_OK);
  EXPECT_EQ(consistency(3, 3, {}, h, h), NEMB_OK);
}

// Checkpoints through the export, with the fixed checkpoint signed by the fixture log key.
class CheckpointExport : public ::testing::Test {
 protected:
  const std::string name_{nemb::test::kCheckpointFixtureKeyName};
  const std::string text_{nemb::test::kCheckpointFixtureText};
  const Bytes key_ = nemb::test::from_hex(nemb::test::kCheckpointFixturePublicKeyHex);

  // verify calls the export with out-parameters filled with sentinels, and checks that they are
  // written on success only.
  int32_t verify(const std::string& text, const char* name, const Bytes& key) {
    uint64_t tree_size = 0xA5A5A5A5A5A5A5A5;
    uint8_t sentinel = 0x5A;
    NembBuffer root{&sentinel, 1, 0};
    const int32_t code =
        nemb_checkpoint_verify(reinterpret_cast<const uint8_t*>(text.data()), text.size(), name,
                               key.data(), key.size(), &tree_size, &root);
    // The detailed form gives the same code and outputs, and its detail.
    uint64_t detailed_size = 0xA5A5A5A5A5A5A5A5;
    NembBuffer detailed_root{&sentinel, 1, 0};
    detail_ = kStaleDetail;
    EXPECT_EQ(nemb_checkpoint_verify_detailed(reinterpret_cast<const uint8_t*>(text.data()),
                                              text.size(), name, key.data(), key.size(),
                                              &detailed_size, &detailed_root, &detail_),
              code);
    EXPECT_EQ(detailed_size, tree_size);
    EXPECT_EQ(Bytes(detailed_root.data, detailed_root.data + detailed_root.len),
              Bytes(root.data, root.data + root.len));
    if (code == NEMB_OK) {
      nemb_buffer_free(&detailed_root);
    }
    if (code == NEMB_OK) {
      EXPECT_EQ(tree_size, nemb::test::kCheckpointFixtureTreeSize);
      EXPECT_EQ(root.len, 32u);
      EXPECT_EQ(root.capacity, 32u);
      Bytes expected(32);
      for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<uint8_t>(i);
      }
      EXPECT_EQ(Bytes(root.data, root.data + root.len), expected);
      nemb_buffer_free(&root);
    } else {
      EXPECT_EQ(tree_size, 0xA5A5A5A5A5A5A5A5u);
      EXPECT_EQ(root.data, &sentinel);
      EXPECT_EQ(root.len, 1u);
      EXPECT_EQ(root.capacity, 0u);
    }
    return code;
  }
  int32_t verify(const std::string& text) { return verify(text, name_.c_str(), key_); }

  // Checked is what nemb_checkpoint_verify_detailed gave in one call of verify().
  struct Checked {
    int32_t code;
    uint32_t reason;
  };
  Checked checked(const std::string& text, const char* name, const Bytes& key) {
    const int32_t code = verify(text, name, key);
    EXPECT_EQ(detail_.position, 0u);
    return {code, detail_.reason};
  }
  Checked checked(const std::string& text) { return checked(text, name_.c_str(), key_); }

  NembDetail detail_ = kStaleDetail;

  // with_line appends a signature line by another key, with a blob of `blob_size` bytes.
  static std::string with_line(std::string text, const std::string& line_name, size_t blob_size) {
    static constexpr char kAlphabet[] = "ABCD";
    std::string b64;
    for (size_t i = 0; i < blob_size / 3 * 4; ++i) {
      b64.push_back(kAlphabet[i % 4]);
    }
    return text + "\xE2\x80\x94 " + line_name + " " + b64 + "\n";
  }
};

TEST_F(CheckpointExport, ValidCheckpointGivesTreeSizeAndRoot) {
  EXPECT_EQ(verify(text_), NEMB_OK);
  // Lines by other keys change nothing.
  EXPECT_EQ(verify(with_line(text_, "witness.example/w", 300)), NEMB_OK);
  EXPECT_EQ(verify(with_line(text_, name_, 300)), NEMB_OK);
}

TEST_F(CheckpointExport, ResultCodesInTheirOrder) {
  std::string bad_signature = text_;
  // A character in the middle of the signature's Base64: still canonical, another signature.
  const size_t pos = bad_signature.size() - 100;
  bad_signature[pos] = bad_signature[pos] == 'A' ? 'B' : 'A';
  std::string renamed_line = text_;
  renamed_line.replace(text_.rfind(name_), name_.size(), "example.com/nemb-lug");
  std::string plus_size = text_;
  plus_size.replace(plus_size.find("\n4096\n"), 6, "\n+4096\n");
  // y = 2^255 - 19 is no canonical coordinate, so the Ed25519 part does not decode.
  Bytes bad_point = key_;
  bad_point[0] = 0xED;
  std::memset(bad_point.data() + 1, 0xFF, 30);
  bad_point[31] = 0x7F;
  const Bytes short_key(key_.begin(), key_.end() - 1);
  Bytes long_key = key_;
  long_key.push_back(0);

  struct Case {
    const char* name;
    Checked got;
    int32_t code;
    uint32_t reason;
  };
  const char* name = name_.c_str();
  const Case cases[] = {
      {"origin differs in letter case", checked(text_, "example.com/NEMB-log", key_),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_ORIGIN},
      {"key name that is no origin", checked(text_, "a b", key_), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_CHECKPOINT_ORIGIN},
      {"empty key name", checked(text_, "", key_), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_CHECKPOINT_ORIGIN},
      {"signature changed", checked(bad_signature), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_CHECKPOINT_SIGNATURE},
      {"no line by the expected key", checked(renamed_line), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_CHECKPOINT_UNSIGNED},
      {"a second, bad line by the expected key",
       checked(text_ + bad_signature.substr(bad_signature.rfind("\xE2\x80\x94"))),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_SIGNATURE},
      {"malformed and badly signed", checked(plus_size), NEMB_ERR_MALFORMED,
       NEMB_REASON_CHECKPOINT_MALFORMED},
      {"malformed with another origin", checked(plus_size, "x", key_), NEMB_ERR_MALFORMED,
       NEMB_REASON_CHECKPOINT_MALFORMED},
      {"empty text", checked(""), NEMB_ERR_MALFORMED, NEMB_REASON_CHECKPOINT_MALFORMED},
      {"carriage return", checked(text_.substr(0, 5) + "\r" + text_.substr(5)), NEMB_ERR_MALFORMED,
       NEMB_REASON_CHECKPOINT_MALFORMED},
      {"key of 1983 bytes", checked(text_, name, short_key), NEMB_ERR_NOT_KEY_FILE,
       NEMB_REASON_LOG_KEY},
      {"key of 1985 bytes", checked(text_, name, long_key), NEMB_ERR_NOT_KEY_FILE,
       NEMB_REASON_LOG_KEY},
      {"Ed25519 part not a point", checked(text_, name, bad_point), NEMB_ERR_NOT_KEY_FILE,
       NEMB_REASON_LOG_KEY},
      {"bad key and malformed text", checked("", name, short_key), NEMB_ERR_NOT_KEY_FILE,
       NEMB_REASON_LOG_KEY},
      {"verified", checked(text_), NEMB_OK, NEMB_REASON_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.reason, c.reason) << nemb_reason_message(c.got.reason);
  }
}

// nemb_checkpoint_parse tells a checkpoint's form from anything else and gives what the text
// claims, checking no signature: another origin, a changed signature or no line by the log's key
// parse all the same.
TEST_F(CheckpointExport, ParseReadsTheFormOnly) {
  std::string other_origin = text_;
  other_origin.replace(0, name_.size(), "example.org/another");
  std::string bad_signature = text_;
  const size_t pos = bad_signature.size() - 100;
  bad_signature[pos] = bad_signature[pos] == 'A' ? 'B' : 'A';
  std::string plus_size = text_;
  plus_size.replace(plus_size.find("\n4096\n"), 6, "\n+4096\n");
  Bytes root_bytes(32);
  for (size_t i = 0; i < root_bytes.size(); ++i) {
    root_bytes[i] = static_cast<uint8_t>(i);
  }
  struct Case {
    const char* name;
    std::string text;
    int32_t code;
    uint32_t reason;
    std::string origin;
  };
  const Case cases[] = {
      {"the fixture", text_, NEMB_OK, NEMB_REASON_NONE, name_},
      {"another origin", other_origin, NEMB_OK, NEMB_REASON_NONE, "example.org/another"},
      {"a changed signature", bad_signature, NEMB_OK, NEMB_REASON_NONE, name_},
      {"a size with a sign", plus_size, NEMB_ERR_MALFORMED, NEMB_REASON_CHECKPOINT_MALFORMED, ""},
      {"no signature line", text_.substr(0, text_.find("\n\n") + 2), NEMB_ERR_MALFORMED,
       NEMB_REASON_CHECKPOINT_MALFORMED, ""},
      {"empty", "", NEMB_ERR_MALFORMED, NEMB_REASON_CHECKPOINT_MALFORMED, ""},
      {"one byte over the limit", std::string(196609, 'a'), NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t sentinel = 0x5A;
    NembBuffer origin{&sentinel, 1, 0};
    NembBuffer root{&sentinel, 1, 0};
    uint64_t tree_size = 7;
    NembDetail detail = kStaleDetail;
    EXPECT_EQ(nemb_checkpoint_parse(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(),
                                    &origin, &tree_size, &root, &detail),
              c.code);
    EXPECT_EQ(detail.reason, c.reason) << nemb_reason_message(detail.reason);
    EXPECT_EQ(detail.position, 0u);
    if (c.code == NEMB_OK) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(origin.data), origin.len), c.origin);
      EXPECT_EQ(tree_size, nemb::test::kCheckpointFixtureTreeSize);
      EXPECT_EQ(Bytes(root.data, root.data + root.len), root_bytes);
      nemb_buffer_free(&origin);
      nemb_buffer_free(&root);
    } else {
      EXPECT_EQ(origin.data, &sentinel);
      EXPECT_EQ(root.data, &sentinel);
      EXPECT_EQ(tree_size, 7u);
    }
  }
  // Every out-parameter is required.
  const auto* text = reinterpret_cast<const uint8_t*>(text_.data());
  NembBuffer origin = nemb_buffer_empty();
  NembBuffer root = nemb_buffer_empty();
  uint64_t tree_size = 7;
  EXPECT_EQ(nemb_checkpoint_parse(text, text_.size(), nullptr, &tree_size, &root, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_checkpoint_parse(text, text_.size(), &origin, nullptr, &root, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_checkpoint_parse(text, text_.size(), &origin, &tree_size, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_checkpoint_parse(nullptr, 1, &origin, &tree_size, &root, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(origin.data, nullptr);
  EXPECT_EQ(root.data, nullptr);
  EXPECT_EQ(tree_size, 7u);
}

TEST_F(CheckpointExport, NullAndEmptyInputs) {
  uint64_t tree_size = 7;
  NembBuffer root = nemb_buffer_empty();
  const auto* text = reinterpret_cast<const uint8_t*>(text_.data());
  const char* name = name_.c_str();
  // A null text of length 0 is the empty text; an empty key is not a key.
  EXPECT_EQ(nemb_checkpoint_verify(nullptr, 0, name, key_.data(), key_.size(), &tree_size, &root),
            NEMB_ERR_MALFORMED);
  EXPECT_EQ(nemb_checkpoint_verify(text, text_.size(), name, nullptr, 0, &tree_size, &root),
            NEMB_ERR_NOT_KEY_FILE);
  EXPECT_EQ(tree_size, 7u);
  EXPECT_EQ(root.data, nullptr);
}

TEST_F(CheckpointExport, ArgumentErrors) {
  uint64_t tree_size = 7;
  uint8_t sentinel = 0x5A;
  NembBuffer root{&sentinel, 1, 0};
  const auto* text = reinterpret_cast<const uint8_t*>(text_.data());
  const size_t len = text_.size();
  const char* name = name_.c_str();
  const uint8_t* key = key_.data();
  const Bytes key4097(4097, 1);
  struct Case {
    const char* name;
    int32_t code;
  };
  const Case cases[] = {
      {"null key name", nemb_checkpoint_verify(text, len, nullptr, key, 1984, &tree_size, &root)},
      {"null tree size out", nemb_checkpoint_verify(text, len, name, key, 1984, nullptr, &root)},
      {"null root out", nemb_checkpoint_verify(text, len, name, key, 1984, &tree_size, nullptr)},
      {"key of 4097 bytes",
       nemb_checkpoint_verify(text, len, name, key4097.data(), 4097, &tree_size, &root)},
      {"null key with a length",
       nemb_checkpoint_verify(text, len, name, nullptr, 1984, &tree_size, &root)},
      {"null text with a length",
       nemb_checkpoint_verify(nullptr, len, name, key, 1984, &tree_size, &root)},
      {"key name with 0xFF",
       nemb_checkpoint_verify(text, len, "example.com/\xFF", key, 1984, &tree_size, &root)},
      {"key name with a lone continuation byte",
       nemb_checkpoint_verify(text, len, "\x80", key, 1984, &tree_size, &root)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, NEMB_ERR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(tree_size, 7u);
  EXPECT_EQ(root.data, &sentinel);
  EXPECT_EQ(root.len, 1u);
}

// A text of exactly 196608 bytes is examined (and verifies); one byte more is an argument error.
TEST_F(CheckpointExport, TextSizeLimit) {
  constexpr size_t kLimit = 196608;
  std::string text = text_;
  while (kLimit - text.size() > 2 * 8100) {
    text = with_line(text, "filler", 6000);
  }
  // The last line: "<em dash> <name> <Base64>\n" with a Base64 of a multiple of 4 characters and
  // a name of 1 to 4 bytes taking up the rest.
  const size_t rest = kLimit - text.size();
  const size_t b64_size = (rest - 4 - 1 - 1 - 1) / 4 * 4;
  text = with_line(text, std::string(rest - 4 - 1 - b64_size - 1, 'n'), b64_size / 4 * 3);
  ASSERT_EQ(text.size(), kLimit);
  EXPECT_EQ(verify(text), NEMB_OK);
  EXPECT_EQ(verify(text + "x"), NEMB_ERR_INVALID_ARGUMENT);
}

}  // namespace
