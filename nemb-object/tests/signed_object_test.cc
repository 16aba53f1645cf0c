// Containers signed by their sender while they are encrypted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using nemb::test::CountingRandom;
using nemb::test::Hex;
using test::Builder;
using test::Layout;
using test::Recipient;

const Recipient& alice() {
  static const Recipient r(1);
  return r;
}
const Recipient& mallory() {
  static const Recipient r(3);
  return r;
}

const sign::HybridSigningKey& alice_signing_key() { return Builder::signing_key(); }

const sign::HybridSigningKey& mallory_signing_key() {
  static const sign::HybridSigningKey key = [] {
    std::array<uint8_t, 32> seed{};
    seed.fill(0x4D);
    return sign::derive_signing_key(sign::SigningSeed(seed));
  }();
  return key;
}

Bytes encrypt_signed(ByteView plaintext, const std::vector<const Recipient*>& recipients,
                     const format::ObjectMetadata& meta, const sign::HybridSigningKey& sender) {
  std::vector<crypto::xwing::ParsedPublicKey> keys;
  for (const Recipient* r : recipients) {
    keys.push_back(r->parsed());
  }
  CountingRandom random;
  SecretBytesSink sink;
  const auto status = encrypt(plaintext, keys, meta, &sender, random, sink);
  EXPECT_TRUE(status) << status.error();
  return Bytes(sink.bytes.begin(), sink.bytes.end());
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void append(Bytes& out, std::string_view text) { append(out, as_bytes(text)); }
void append_be64(Bytes& out, uint64_t value) {
  std::array<uint8_t, 8> be{};
  store_be64(be.data(), value);
  append(out, be);
}

// A signed container is what another implementation of the format expects: the signer entry sits
// in the metadata, and its signature verifies over the transcript built here by hand from the
// decoded records, under "NEMB/1.0 container".
TEST(SignedObjects, SignatureVerifiesOverAnIndependentTranscript) {
  const Bytes plaintext = test::pattern(70000);
  const Bytes container =
      encrypt_signed(plaintext, {&alice(), &mallory()}, test::metadata("signed.txt", "from me"),
                     alice_signing_key());
  EXPECT_EQ(Hex(ByteView(container).first(12)).str(), "4e454d420d0a1a0a00010101");
  const Layout layout(container);
  const auto header =
      format::decode_header(ByteView(container).subspan(layout.header_at, layout.header_size));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->signers.empty());
  const auto opened = test::decrypt_with(container, alice());
  ASSERT_TRUE(opened.result) << opened.result.error();
  ASSERT_TRUE(opened.result->metadata.signer);
  const format::SignerEntry& signer = *opened.result->metadata.signer;
  EXPECT_EQ(Hex(signer.verifying_key),
            Hex(sign::encode_verifying_key(alice_signing_key().verifying_key())));

  Bytes transcript;
  append(transcript, "NEMB/1.0 transcript");
  append(transcript, ByteView(container).first(12));
  append(transcript, Bytes{0x00, 0x01});
  append(transcript, header->header_salt);
  append_be64(transcript, header->recipients.size());
  for (const format::RecipientEntry& entry : header->recipients) {
    append_be64(transcript, 1);
    append_be64(transcript, 2);
    append_be64(transcript, 1120);
    append(transcript, entry.fields[0]);
    append_be64(transcript, 48);
    append(transcript, entry.fields[1]);
  }
  append_be64(transcript, 0);
  // {1: "signed.txt", 2: "from me"}, the metadata without its signer.
  Bytes metadata = {0xA2, 0x01, 0x6A};
  append(metadata, "signed.txt");
  append(metadata, Bytes{0x02, 0x67});
  append(metadata, "from me");
  append_be64(transcript, metadata.size());
  append(transcript, metadata);
  append(transcript, crypto::sha256(plaintext));
  append_be64(transcript, plaintext.size());

  const auto key = sign::parse_verifying_key(signer.verifying_key);
  ASSERT_TRUE(key);
  EXPECT_TRUE(sign::verify(*key, as_bytes("NEMB/1.0 container"), transcript, signer.signature));
}

TEST(SignedObjects, RoundTripsForOneAndManyRecipients) {
  std::vector<Recipient> many;
  many.reserve(64);
  for (uint8_t i = 0; i < 64; ++i) {
    many.emplace_back(static_cast<uint8_t>(i + 40));
  }
  std::vector<const Recipient*> all;
  for (const Recipient& r : many) {
    all.push_back(&r);
  }
  const sign::HybridPublicKey sender =
      sign::encode_verifying_key(alice_signing_key().verifying_key());
  struct Case {
    const char* name;
    size_t size;
    std::vector<const Recipient*> recipients;
    format::ObjectMetadata meta;
  };
  const std::vector<Case> cases = {
      {"empty, one recipient, no metadata", 0, {&alice()}, {}},
      {"one recipient with name and label", 1000, {&alice()}, test::metadata("a.txt", "lbl")},
      {"64 recipients", 65537, all, test::metadata(std::nullopt, "team")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes plaintext = test::pattern(c.size);
    const Bytes container = encrypt_signed(plaintext, c.recipients, c.meta, alice_signing_key());
    for (const Recipient* r : {c.recipients.front(), c.recipients.back()}) {
      SecretBytesSink sink;
      const auto result = decrypt(container, r->key, sender, sink);
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(Bytes(sink.bytes.begin(), sink.bytes.end()) == plaintext);
      ASSERT_TRUE(result->signer);
      EXPECT_EQ(Hex(sign::encode_verifying_key(*result->signer)), Hex(sender));
      EXPECT_TRUE(result->metadata.file_name == c.meta.file_name);
      EXPECT_TRUE(result->metadata.label == c.meta.label);
    }
  }
}

// Another recipient of a signed object holds its object key, and so can replace the sender's
// signature with its own and re-seal everything: the container still decrypts, and only a
// recipient who expects a particular sender notices.
TEST(SignedObjects, ARecipientCannotPassAsTheSender) {
  const Bytes plaintext = test::pattern(70000);
  const Bytes original =
      encrypt_signed(plaintext, {&alice(), &mallory()}, test::metadata("invoice.pdf", std::nullopt),
                     alice_signing_key());

  // Mallory opens the header with her own key and signs the same records herself.
  const auto opened = read_header(original, mallory().key);
  ASSERT_TRUE(opened);
  format::ContainerHeader header = opened->header;
  format::ObjectMetadata metadata = opened->metadata;
  metadata.signer.reset();
  const auto signer = sign_container(mallory_signing_key(), opened->prefix, header, metadata,
                                     crypto::sha256(plaintext), plaintext.size());
  ASSERT_TRUE(signer);
  metadata.signer = *signer;
  const auto written = write_header(opened->prefix, header, metadata, opened->object_key);
  ASSERT_TRUE(written);
  Bytes forged = written->bytes;
  const Layout layout(original);
  const ByteView payload_salt = ByteView(original).subspan(layout.outer_end, kPayloadSaltSize);
  append(forged, payload_salt);
  const size_t at = forged.size();
  forged.resize(at + sealed_payload_size(plaintext.size()));
  const PayloadKey payload_key = derive_payload_key(
      opened->object_key, payload_salt.first<kPayloadSaltSize>(), header.header_salt);
  ASSERT_TRUE(write_payload(payload_key, header.header_salt, written->hash, plaintext,
                            MutableByteView(forged).subspan(at)));

  // Alice's own key still opens it, with any sender allowed: the signer is now Mallory.
  SecretBytesSink any;
  const auto accepted = decrypt(forged, alice().key, std::nullopt, any);
  ASSERT_TRUE(accepted) << accepted.error();
  ASSERT_TRUE(accepted->signer);
  EXPECT_EQ(Hex(sign::encode_verifying_key(*accepted->signer)),
            Hex(sign::encode_verifying_key(mallory_signing_key().verifying_key())));

  // Expecting the real sender refuses it.
  SecretBytesSink pinned;
  const auto refused = decrypt(
      forged, alice().key, sign::encode_verifying_key(alice_signing_key().verifying_key()), pinned);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ObjectErrorKind::SenderMismatch);
}

}  // namespace
}  // namespace nemb::object
