// Recipients and hand-built containers for the object tests. Containers with signatures, other
// version bytes, other recipient types or extension fields are built here from the writer pieces
// the library itself uses, since the library only ever writes unsigned format 1.0 containers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/sender_signature.h"
#include "nemb-object/tests/print_error.h"
#include "nemb-sign/hybrid_signature.h"
#include "testing/fixed_random.h"

namespace nemb::object::test {

// Recipient is a deterministic recipient key pair.
struct Recipient {
  keyring::RecipientKey key;
  keyring::RecipientPublicKey public_key{};

  explicit Recipient(uint8_t n) : key(keyring::RecipientKey::expand(seed_of(n))) {
    public_key = key.public_key();
  }

  static keyring::RecipientSeed seed_of(uint8_t n) {
    std::array<uint8_t, 32> bytes{};
    bytes.fill(n);
    bytes[0] = 0xA5;
    return std::move(*keyring::seed_from_bytes(bytes));
  }
  const keyring::RecipientSeed& seed() const { return key.seed(); }

  crypto::xwing::ParsedPublicKey parsed() const {
    return std::move(*parse_recipient_public_key(public_key));
  }
};

inline Bytes pattern(size_t size, uint8_t salt = 0) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + salt);
  }
  return out;
}

inline format::ObjectMetadata metadata(std::optional<std::string> file_name,
                                       std::optional<std::string> label) {
  format::ObjectMetadata m;
  if (file_name) {
    m.file_name = format::secret_text(*file_name);
  }
  if (label) {
    m.label = format::secret_text(*label);
  }
  return m;
}

// encrypt_to encrypts with the library's own encrypt; it fails the test on an error.
inline Bytes encrypt_to(ByteView plaintext, const std::vector<const Recipient*>& recipients,
                        const format::ObjectMetadata& meta, crypto::RandomSource& random) {
  std::vector<crypto::xwing::ParsedPublicKey> keys;
  for (const Recipient* r : recipients) {
    keys.push_back(r->parsed());
  }
  SecretBytesSink sink;
  const auto status = encrypt(plaintext, keys, meta, nullptr, random, sink);
  EXPECT_TRUE(status) << status.error();
  return Bytes(sink.bytes.begin(), sink.bytes.end());
}

// Opened is the outcome of decrypt_with.
struct Opened {
  Result<DecryptedObject, ObjectError> result;
  Bytes plaintext;
};

inline Opened decrypt_with(ByteView container, const Recipient& recipient) {
  SecretBytesSink sink;
  auto result = decrypt(container, recipient.key, std::nullopt, sink);
  return Opened{std::move(result), Bytes(sink.bytes.begin(), sink.bytes.end())};
}

// Builder writes a container from parts, as another producer of the format could: any version
// byte and flags, signers, other recipient types, extension fields, and a signature over the
// transcript placed in the header or in the metadata.
struct Builder {
  enum class SignatureAt { None, Header, Metadata, Both };

  format::ContainerPrefix prefix{format::kFormatVersionWritten, 0, 0};
  std::array<uint8_t, 32> object_key{};
  std::array<uint8_t, 32> header_salt{};
  std::array<uint8_t, kPayloadSaltSize> payload_salt{};
  // Recipient entries placed before and after the type-1 entries of `recipients`.
  std::vector<format::RecipientEntry> entries_before;
  std::vector<const Recipient*> recipients;
  std::vector<format::RecipientEntry> entries_after;
  std::vector<format::ExtensionField> header_extensions;
  format::ObjectMetadata meta;
  Bytes plaintext;
  SignatureAt signature_at = SignatureAt::None;
  // The signature's context; empty means the context of the prefix's format.
  std::string context;
  // The prefix bytes that the signer puts into the transcript; none means the real ones.
  std::optional<format::ContainerPrefix> transcript_prefix;
  // Use this signer entry as is instead of signing.
  std::optional<format::SignerEntry> signer_override;

  Builder() {
    object_key.fill(0x0B);
    header_salt.fill(0x5A);
    payload_salt.fill(0x50);
  }

  static const sign::HybridSigningKey& signing_key() {
    static const sign::HybridSigningKey key = [] {
      std::array<uint8_t, 32> seed{};
      seed.fill(0x77);
      return sign::derive_signing_key(sign::SigningSeed(seed));
    }();
    return key;
  }

  format::ContainerHeader header_without_signers() const {
    format::ContainerHeader header;
    header.header_salt = header_salt;
    header.recipients = entries_before;
    nemb::test::CountingRandom random;
    for (const Recipient* r : recipients) {
      auto entry = wrap_object_key(r->parsed(), ObjectKey(object_key), header_salt, random);
      EXPECT_TRUE(entry);
      header.recipients.push_back(std::move(*entry));
    }
    header.recipients.insert(header.recipients.end(), entries_after.begin(), entries_after.end());
    header.extensions = header_extensions;
    return header;
  }

  format::SignerEntry make_signer(const format::ContainerHeader& header) const {
    if (signer_override) {
      return *signer_override;
    }
    const format::ContainerPrefix signed_prefix = transcript_prefix.value_or(prefix);
    const auto transcript =
        build_transcript(format::build_prefix(signed_prefix), signed_prefix, header, meta,
                         crypto::sha256(plaintext), plaintext.size());
    EXPECT_TRUE(transcript);
    const std::string ctx = context.empty() ? std::string(container_context(prefix)) : context;
    format::SignerEntry signer;
    signer.verifying_key = sign::encode_verifying_key(signing_key().verifying_key());
    signer.signature = sign::sign(signing_key(), as_bytes(ctx), *transcript);
    return signer;
  }

  Bytes build() const {
    format::ContainerHeader header = header_without_signers();
    format::ObjectMetadata full_meta = meta;
    if (signature_at != SignatureAt::None) {
      const format::SignerEntry signer = make_signer(header);
      if (signature_at == SignatureAt::Header || signature_at == SignatureAt::Both) {
        header.signers.push_back(signer);
      }
      if (signature_at == SignatureAt::Metadata || signature_at == SignatureAt::Both) {
        full_meta.signer = signer;
      }
    }
    const auto written = write_header(prefix, header, full_meta, ObjectKey(object_key));
    EXPECT_TRUE(written) << written.error();
    Bytes container = written->bytes;
    container.insert(container.end(), payload_salt.begin(), payload_salt.end());
    const size_t at = container.size();
    container.resize(at + sealed_payload_size(plaintext.size()));
    const PayloadKey payload_key =
        derive_payload_key(ObjectKey(object_key), payload_salt, header_salt);
    EXPECT_TRUE(write_payload(payload_key, header_salt, written->hash, plaintext,
                              MutableByteView(container).subspan(at)));
    return container;
  }
};

// Layout locates the regions of a container with one outer header.
struct Layout {
  size_t outer_end = 0;  // 16 + L
  size_t header_at = 0;  // first byte of I
  size_t header_size = 0;
  size_t mac_at = 0;
  size_t payload_at = 0;  // first chunk head

  explicit Layout(ByteView container) {
    const auto prefix = format::parse_prefix(container.first<16>());
    EXPECT_TRUE(prefix);
    outer_end = 16 + prefix->header_length;
    const auto outer = format::decode_outer_header(container.subspan(16, prefix->header_length));
    EXPECT_TRUE(outer);
    header_at = static_cast<size_t>(outer->header.data() - container.data());
    header_size = outer->header.size();
    mac_at = outer_end - 32;
    payload_at = outer_end + kPayloadSaltSize;
  }
};

// recompute_mac rewrites the header MAC for `object_key` after the prefix or I was changed, as
// anyone who knows the object key can.
inline void recompute_mac(Bytes& container, const ObjectKey& object_key) {
  const Layout layout(container);
  const auto header =
      format::decode_header(ByteView(container).subspan(layout.header_at, layout.header_size));
  ASSERT_TRUE(header);
  Bytes authenticated(container.begin(), container.begin() + 16);
  authenticated.insert(
      authenticated.end(), container.begin() + static_cast<long>(layout.header_at),
      container.begin() + static_cast<long>(layout.header_at + layout.header_size));
  const HeaderMacKey mac_key = derive_header_mac_key(object_key, header->header_salt);
  const HeaderMac mac = compute_header_mac(mac_key, authenticated);
  std::copy(mac.begin(), mac.end(), container.begin() + static_cast<long>(layout.mac_at));
}

}  // namespace nemb::object::test
