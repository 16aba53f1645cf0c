// Constant-time check of the object keys' paths, run under valgrind with the secrets marked
// undefined: the recipient's seed, the object keys, and the metadata and payload plaintext.
//   - The recipient search opens each entry with HPKE and compares the header MAC that a candidate
//     key gives with the one in the container; the comparison must not depend on where the MACs
//     differ.
//   - The metadata key and the metadata record's sealing and opening.
//   - The payload key, and the chunks sealed and opened (with the payload hashed as for a sender
//     signature), a changed chunk refused by its tag.
//   - The sender's signature of a container being written: a key derived from a secret seed signs
//     a transcript that holds the secret payload's hash.
// testing/ct_check.cc calls it. Declassified here: the public key, the encapsulations and wrapped
// keys, the expected MAC, the sealed metadata and chunks (all written in the container), and, to
// check the runs, the key the search returns and the opened plaintext.
//
// Left out: the sender-signature check, which cannot run in constant time on its transcript. The
// transcript holds the decrypted metadata, re-encoded through the record writer (which branches on
// the text lengths and checks every character), and libsodium's Ed25519 verification multiplies by
// h = SHA-512(R ‖ A ‖ transcript) in variable time, as a verification of public data may. Parsing
// the opened metadata record is left out for the same reason as its re-encoding.
#include "nemb-base/ct.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/sender_signature.h"
#include "nemb-sign/hybrid_signature.h"
#include "testing/ct_check.h"
#include "testing/pattern.h"

namespace {

namespace crypto = nemb::crypto;
namespace object = nemb::object;
namespace ct = nemb::ct;
using nemb::Bytes;
using nemb::ByteView;

// SecretRandom hands out a fixed pattern marked secret, as the operating system's bytes are.
class SecretRandom final : public crypto::RandomSource {
 public:
  [[nodiscard]] nemb::Status<crypto::CryptoError> fill(std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(13 + 11 * i + calls_);
    }
    ++calls_;
    ct::mark_secret(out.data(), out.size());
    return nemb::ok_status();
  }

 private:
  uint8_t calls_ = 0;
};

// Authenticator checks candidates as decryption does: header MAC key from the candidate, then the
// constant-time comparison with the container's MAC.
class Authenticator final : public object::HeaderAuthenticator {
 public:
  Authenticator(nemb::FixedView<32> salt, ByteView authenticated, nemb::FixedView<32> mac)
      : salt_(salt), authenticated_(authenticated), mac_(mac) {}
  bool authenticates(const object::ObjectKey& object_key) const override {
    const object::HeaderMacKey mac_key = object::derive_header_mac_key(object_key, salt_);
    return object::check_header_mac(mac_key, authenticated_, mac_);
  }

 private:
  nemb::FixedView<32> salt_;
  ByteView authenticated_;
  nemb::FixedView<32> mac_;
};

nemb::format::RecipientEntry wrapped_entry(const crypto::xwing::ParsedPublicKey& public_key,
                                           const object::ObjectKey& object_key,
                                           nemb::FixedView<32> salt, crypto::RandomSource& random) {
  auto entry = object::wrap_object_key(public_key, object_key, salt, random);
  nemb::check(entry.ok(), "wrapping an object key failed");
  for (Bytes& field : entry->fields) {
    ct::declassify(field.data(), field.size());  // written in the clear in the header
  }
  return std::move(*entry);
}

// expect_same compares two secrets after declassifying them, only to check the run.
void expect_same(const char* what, ByteView got, ByteView want) {
  ct::declassify(got);
  ct::declassify(want);
  nemb::check(got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size()) == 0,
              what);
}

// check_metadata seals a metadata record and opens it with the key derived from the object key;
// the opened record is secret. Parsing the record is left out: see ct_check_object.
void check_metadata(const object::ObjectKey& object_key, object::HeaderSaltView header_salt) {
  nemb::SecretBytes record(40);
  for (size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<uint8_t>(0x61 + i % 26);
  }
  ct::mark_secret(record.data(), record.size());
  const object::MetadataKey metadata_key = object::derive_metadata_key(object_key, header_salt);
  Bytes sealed = object::seal_metadata(metadata_key, header_salt, record);
  ct::declassify(sealed.data(), sealed.size());  // written in the clear in the header
  const auto opened = object::open_metadata(metadata_key, header_salt, sealed);
  nemb::check(opened.ok(), "the metadata did not open");
  expect_same("the metadata opened to another record", *opened, record);

  sealed[3] ^= 0x01;
  nemb::check(!object::open_metadata(metadata_key, header_salt, sealed).ok(),
              "altered metadata opened");
}

// check_payload derives the payload key from the secret object key, seals a payload of two
// chunks of secret plaintext and opens it again, hashing it as decryption does for a sender
// signature; a byte changed in the final chunk is refused by its tag alone.
void check_payload(const object::ObjectKey& object_key, object::HeaderSaltView header_salt) {
  const auto payload_salt = nemb::test::pattern<object::kPayloadSaltSize>(83, 41);
  const object::PayloadKey payload_key =
      object::derive_payload_key(object_key, payload_salt, header_salt);
  // SHA-256 of the header bytes I, which are public.
  const object::HeaderHash hash = nemb::test::pattern<object::kHeaderHashSize>(97, 41);

  nemb::SecretBytes plaintext(object::kChunkSize + 1000);
  for (size_t i = 0; i < plaintext.size(); ++i) {
    plaintext[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  ct::mark_secret(plaintext.data(), plaintext.size());
  Bytes sealed(object::sealed_payload_size(plaintext.size()));
  const auto written = object::write_payload(payload_key, header_salt, hash, plaintext, sealed);
  nemb::check(written.ok(), "writing the payload failed");
  ct::declassify(sealed.data(), sealed.size());  // the container is public

  nemb::SecretBytes opened(object::plaintext_capacity(sealed));
  nemb::crypto::Sha256 payload_hash;
  const auto size =
      object::read_payload(payload_key, header_salt, hash, sealed, opened, &payload_hash);
  nemb::check(size.ok() && *size == plaintext.size(), "the payload did not open");
  expect_same("the payload opened to another plaintext", opened, plaintext);
  static_cast<void>(payload_hash.finish());

  Bytes altered = sealed;
  altered[altered.size() - 20] ^= 0x01;
  nemb::SecretBytes refused(object::plaintext_capacity(altered));
  const auto failed =
      object::read_payload(payload_key, header_salt, hash, altered, refused, nullptr);
  nemb::check(!failed.ok() && failed.error().kind == object::ObjectErrorKind::Crypto,
              "an altered chunk was accepted");
}

// check_sender_signing signs a container as its sender does while encrypting. The metadata is
// empty, since the record writer checks every character of the texts it encodes.
void check_sender_signing(const nemb::format::RecipientEntry& entry,
                          object::HeaderSaltView header_salt) {
  const nemb::sign::SigningSeed seed(nemb::test::pattern<32>(97, 41));
  ct::mark_secret(seed.view());
  const nemb::sign::HybridSigningKey sender = nemb::sign::derive_signing_key(seed);
  auto plaintext = nemb::test::pattern<200>(3, 41);
  ct::mark_secret(plaintext.data(), plaintext.size());
  const object::PayloadHash payload_hash = crypto::sha256(plaintext);

  nemb::format::ContainerHeader header;
  std::copy(header_salt.begin(), header_salt.end(), header.header_salt.begin());
  header.recipients = {entry};
  const nemb::format::ContainerPrefix prefix{nemb::format::kFormatVersionWritten,
                                             nemb::format::kFlagSigned, 0};
  auto signer = object::sign_container(sender, prefix, header, {}, payload_hash, plaintext.size());
  nemb::check(signer.ok(), "the sender could not sign");
  // Published to every recipient inside the metadata.
  ct::declassify(signer->verifying_key.data(), signer->verifying_key.size());
  ct::declassify(signer->signature.data(), signer->signature.size());
}

}  // namespace

void ct_check_object() {
  // The recipient's seed is secret; its public key is published.
  const auto seed_bytes = nemb::test::pattern<32>(5, 41);
  auto seed = nemb::keyring::seed_from_bytes(seed_bytes);
  nemb::check(seed.ok(), "recipient seed refused");
  ct::mark_secret(seed->view());
  const auto key = nemb::keyring::RecipientKey::expand(std::move(*seed));
  nemb::keyring::RecipientPublicKey public_key = key.public_key();
  ct::declassify(public_key.data(), public_key.size());
  const auto parsed = object::parse_recipient_public_key(public_key);
  nemb::check(parsed.ok(), "recipient public key does not parse");

  // The container's object key K, and another key K' that an entry lifted from another container
  // with the same header salt would carry: it opens, but fails the MAC.
  const auto salt = nemb::test::pattern<32>(71, 41);
  const object::ObjectKey object_key(nemb::test::pattern<32>(19, 41));
  const object::ObjectKey other_key(nemb::test::pattern<32>(23, 41));
  ct::mark_secret(object_key.view());
  ct::mark_secret(other_key.view());
  SecretRandom random;
  const nemb::format::RecipientEntry lifted = wrapped_entry(*parsed, other_key, salt, random);
  const nemb::format::RecipientEntry own = wrapped_entry(*parsed, object_key, salt, random);

  // prefix ‖ I stands for any public header bytes; the MAC over it is published.
  const Bytes authenticated(300, 0x2C);
  const object::HeaderMacKey mac_key = object::derive_header_mac_key(object_key, salt);
  object::HeaderMac mac = object::compute_header_mac(mac_key, authenticated);
  ct::declassify(mac.data(), mac.size());
  const Authenticator authenticator(salt, authenticated, mac);

  // The lifted entry opens and is rejected by the MAC; the search goes on to the own entry.
  const std::vector<nemb::format::RecipientEntry> both = {lifted, own};
  auto found = object::find_object_key(key, both, salt, authenticator);
  nemb::check(found.ok(), "the recipient search missed the own entry");
  // Compared only to check the run; decryption goes on to use this key.
  ct::declassify(found->view());
  ct::declassify(object_key.view());
  nemb::check(std::memcmp(found->view().data(), object_key.view().data(), object_key.size()) == 0,
              "the recipient search returned the wrong key");
  ct::mark_secret(object_key.view());

  // With the lifted entry alone, no candidate authenticates.
  const std::vector<nemb::format::RecipientEntry> lifted_only = {lifted};
  nemb::check(!object::find_object_key(key, lifted_only, salt, authenticator).ok(),
              "the recipient search accepted a key that fails the header MAC");

  // MACs that differ in their first and in their last byte are refused alike.
  for (const size_t at : {size_t{0}, size_t{31}}) {
    object::HeaderMac altered = mac;
    altered[at] ^= 0x01;
    nemb::check(!object::check_header_mac(mac_key, authenticated, altered),
                "an altered header MAC was accepted");
  }

  check_metadata(object_key, salt);
  check_payload(object_key, salt);
  check_sender_signing(own, salt);
}
