#include "nemb-transparency/checkpoint_signer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "nemb-base/base64.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/tests/checkpoint_fixture.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::transparency {
namespace {

using test::from_hex;
using test::Hex;

sign::HybridSigningKey fixture_key() {
  std::array<uint8_t, 32> seed{};
  seed.fill(test::kCheckpointFixtureSeedByte);
  return sign::derive_signing_key(sign::SigningSeed(seed));
}

Checkpoint fixture_checkpoint() {
  Checkpoint checkpoint;
  checkpoint.origin = std::string(test::kCheckpointFixtureKeyName);
  checkpoint.tree_size = test::kCheckpointFixtureTreeSize;
  for (size_t i = 0; i < kHashSize; ++i) {
    checkpoint.root_hash[i] = static_cast<uint8_t>(i);
  }
  return checkpoint;
}

// The Ed25519 checkpoint key of the fixture log and its line under the fixture body, from an
// independent HMAC-SHA-256 and Ed25519 (RFC 8032) implementation.
constexpr std::string_view kFixtureEd25519PublicKey =
    "8281a765feacea89ac02fbac8fe4eb86d58cf65b9763c62f4dcf9f234fcf55b0";
constexpr std::string_view kFixtureEd25519Line =
    "\xE2\x80\x94 example.com/nemb-log "
    "/5g8EeGGeOpZwae2Hf8xBkGBvW0cqvKVjqNuLpWbplHuxbwiufU3YaihoTGQHf3pPjLhoWUbzPe1IJL6TI3xsL+wfQE="
    "\n";
constexpr std::string_view kFixtureEd25519VerifierKey =
    "example.com/nemb-log+ff983c11+AYKBp2X+rOqJrAL7rI/k64bVjPZbl2PGL03PnyNPz1Ww";

TEST(SignCheckpoint, WritesTheFixtureText) {
  const sign::HybridSigningKey key = fixture_key();
  const auto hybrid_only = sign_checkpoint(key, fixture_checkpoint(), false);
  ASSERT_TRUE(hybrid_only);
  EXPECT_EQ(*hybrid_only, test::kCheckpointFixtureText);

  const auto both = sign_checkpoint(key, fixture_checkpoint(), true);
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, std::string(test::kCheckpointFixtureText) + std::string(kFixtureEd25519Line));

  // Both texts verify with the hybrid key; the Ed25519 line is another key's and is skipped.
  for (const std::string& text : {*hybrid_only, *both}) {
    const auto verified =
        verify_checkpoint(text, test::kCheckpointFixtureKeyName, key.verifying_key());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->tree_size, test::kCheckpointFixtureTreeSize);
  }
  // Deterministic.
  EXPECT_EQ(*sign_checkpoint(key, fixture_checkpoint(), true), *both);
}

TEST(SignCheckpoint, TheEd25519KeyIsNotTheHybridKeysHalf) {
  const sign::HybridSigningKey key = fixture_key();
  const crypto::Ed25519KeyPair pair = derive_checkpoint_ed25519_key(key);
  EXPECT_EQ(Hex(pair.public_key), Hex(from_hex(kFixtureEd25519PublicKey)));
  EXPECT_NE(Hex(pair.public_key), Hex(key.verifying_key().ed25519()));
}

TEST(SignCheckpoint, RefusesOriginsThatAreNoKeyNames) {
  const sign::HybridSigningKey key = fixture_key();
  for (const std::string& origin :
       {std::string(), std::string("log example"), std::string("log+1"), std::string(257, 'a'),
        std::string("log\x7F"), std::string("l\xC3\xA9g")}) {
    SCOPED_TRACE(origin);
    Checkpoint checkpoint = fixture_checkpoint();
    checkpoint.origin = origin;
    const auto text = sign_checkpoint(key, checkpoint, true);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, TransparencyErrorKind::InvalidOrigin);
    const auto vkey = checkpoint_verifier_key(key, origin, NoteKeyType::Ed25519);
    ASSERT_FALSE(vkey);
    EXPECT_EQ(vkey.error().kind, TransparencyErrorKind::InvalidOrigin);
  }
  Checkpoint longest = fixture_checkpoint();
  longest.origin = std::string(256, 'a');
  EXPECT_TRUE(sign_checkpoint(key, longest, false));
}

TEST(VerifierKey, NamesTheKeysOfTheSignatureLines) {
  const sign::HybridSigningKey key = fixture_key();
  const auto ed25519 =
      checkpoint_verifier_key(key, test::kCheckpointFixtureKeyName, NoteKeyType::Ed25519);
  ASSERT_TRUE(ed25519);
  EXPECT_EQ(*ed25519, kFixtureEd25519VerifierKey);

  // The hybrid verifier key's ID is the key ID of the fixture's hybrid signature line.
  const auto hybrid =
      checkpoint_verifier_key(key, test::kCheckpointFixtureKeyName, NoteKeyType::Hybrid);
  ASSERT_TRUE(hybrid);
  const sign::HybridPublicKey encoding = sign::encode_verifying_key(key.verifying_key());
  const KeyId id = compute_key_id(test::kCheckpointFixtureKeyName, encoding);
  const std::string expected_start =
      std::string(test::kCheckpointFixtureKeyName) + "+" + Hex(id).str() + "+";
  EXPECT_EQ(hybrid->substr(0, expected_start.size()), expected_start);
  const auto fixture = parse_note(test::kCheckpointFixtureText);
  ASSERT_TRUE(fixture);
  EXPECT_EQ(fixture->signatures.at(0).key_id, id);
  EXPECT_EQ(key_id_of(test::kCheckpointFixtureKeyName, typed_key(NoteKeyType::Hybrid, encoding)),
            id);

  // Both parse back to their name, type and key.
  const auto parsed_ed25519 = parse_verifier_key(*ed25519);
  ASSERT_TRUE(parsed_ed25519);
  EXPECT_EQ(parsed_ed25519->name, test::kCheckpointFixtureKeyName);
  EXPECT_EQ(parsed_ed25519->type, NoteKeyType::Ed25519);
  EXPECT_EQ(Hex(parsed_ed25519->public_key), Hex(from_hex(kFixtureEd25519PublicKey)));
  const auto parsed_hybrid = parse_verifier_key(*hybrid);
  ASSERT_TRUE(parsed_hybrid);
  EXPECT_EQ(parsed_hybrid->type, NoteKeyType::Hybrid);
  EXPECT_EQ(Hex(parsed_hybrid->public_key), Hex(encoding));
}

TEST(VerifierKey, ReadsThePublishedExample) {
  NEMB_REQUIRE_VECTORS();
  size_t with_vkey = 0;
  for (auto& v : test::read_vectors("signed_note_examples.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"name", "text", "body", "key_name", "key_id", "signature", "signature_verifies",
              "origin", "tree_size", "root_hash"});
    if (!v.has("vkey")) {
      continue;
    }
    const auto parsed = parse_verifier_key(v.text("vkey"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, NoteKeyType::Ed25519);
    EXPECT_EQ(Hex(parsed->public_key), Hex(v.bytes("vkey_public_key")));
    EXPECT_EQ(encode_verifier_key(parsed->name, parsed->type, parsed->public_key), v.text("vkey"));
    ++with_vkey;
  }
  EXPECT_EQ(with_vkey, 1u);
}

TEST(VerifierKey, RefusesEveryOtherForm) {
  const std::string good(kFixtureEd25519VerifierKey);
  const std::string name = "example.com/nemb-log";
  const std::string b64 = good.substr(name.size() + 10);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"upper-case hex", name + "+FF983C11+" + b64},
      {"another key ID", name + "+ff983c12+" + b64},
      {"a short key ID", name + "+ff983c1+" + b64},
      {"another name", "example.com/nemb-log2+ff983c11+" + b64},
      {"no key ID", name + "+" + b64},
      {"a third +", good + "+"},
      {"an empty name", "+ff983c11+" + b64},
      {"a name with a space", "example.com/nemb log+ff983c11+" + b64},
      {"Base64 without padding", good.substr(0, good.size() - 1)},
      {"an unknown type", name + "+ff983c11+Ag" + b64.substr(2)},
      {"a key one byte short",
       name + "+ff983c11+" + base64_encode(ByteView(*base64_decode_strict(b64)).first(32))},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_verifier_key(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, TransparencyErrorKind::MalformedVerifierKey);
  }
}

}  // namespace
}  // namespace nemb::transparency
