#include "nemb-object/encrypt.h"

#include <cstring>
#include <utility>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/container.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/sender_signature.h"

namespace nemb::object {
namespace {

// digest_stream reads `input` to its end and returns the SHA-256 and length of what it gave:
// LengthMismatch when a known `length` is not met, TooManyChunks past 2^48 bytes.
Result<PayloadDigest, ObjectError> digest_stream(StreamReader& input,
                                                 std::optional<uint64_t> length) {
  SecretBytes buffer(kChunkSize);
  crypto::Sha256 hasher;
  PayloadDigest digest;
  for (;;) {
    auto filled = input.fill(buffer);
    if (!filled) {
      return fail(std::move(filled).error());
    }
    hasher.update(ByteView(buffer).first(*filled));
    digest.length += *filled;
    if (digest.length > kMaxPayloadSize) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
    if (length && digest.length > *length) {
      return fail(ObjectError(ObjectErrorKind::LengthMismatch));
    }
    if (*filled < buffer.size()) {
      break;
    }
  }
  if (length && digest.length != *length) {
    return fail(ObjectError(ObjectErrorKind::LengthMismatch));
  }
  digest.hash = hasher.finish();
  return digest;
}

}  // namespace

uint64_t container_size(size_t outer_header_size, uint64_t plaintext_size) {
  return checked_add<uint64_t>(format::kPrefixSize + outer_header_size + kPayloadSaltSize,
                               sealed_payload_size(plaintext_size));
}

Result<PreparedContainer, ObjectError> prepare_container(
    std::span<const crypto::xwing::ParsedPublicKey> recipients,
    const format::ObjectMetadata& metadata, Sender sender,
    const std::optional<PayloadDigest>& payload, crypto::RandomSource& random) {
  if (recipients.size() < format::kMinRecipients || recipients.size() > format::kMaxRecipients) {
    ObjectError refused(ObjectErrorKind::BadRecipientCount);
    refused.position = recipients.size();
    return fail(std::move(refused));
  }

  // K, S and P, in this order.
  PreparedContainer prepared;
  ObjectKey object_key;
  std::array<uint8_t, kPayloadSaltSize> payload_salt{};
  for (const std::span<uint8_t> value :
       {std::span<uint8_t>(object_key.span()), std::span<uint8_t>(prepared.header_salt),
        std::span<uint8_t>(payload_salt)}) {
    if (auto drawn = random.fill(value); !drawn) {
      return fail(ObjectError(std::move(drawn).error()));
    }
  }
  const HeaderSaltView header_salt(prepared.header_salt);

  format::ContainerHeader header;
  header.header_salt = prepared.header_salt;
  header.recipients.reserve(recipients.size());
  for (const crypto::xwing::ParsedPublicKey& recipient : recipients) {
    auto entry = wrap_object_key(recipient, object_key, header_salt, random);
    if (!entry) {
      return fail(ObjectError(std::move(entry).error()));
    }
    header.recipients.push_back(std::move(*entry));
  }

  format::ContainerPrefix prefix{format::kFormatVersionWritten, 0, 0};
  std::optional<format::ObjectMetadata> signed_metadata;
  if (sender != nullptr) {
    check(payload.has_value(), "signed container prepared without the payload digest");
    // The signature travels inside the metadata, where only the recipients see who signed.
    prefix.flags = format::kFlagSigned;
    auto signer = sign_container(*sender, prefix, header, metadata, payload->hash, payload->length);
    if (!signer) {
      return fail(std::move(signer).error());
    }
    signed_metadata.emplace(metadata);
    signed_metadata->signer = *signer;
  }

  auto written = write_header(prefix, std::move(header),
                              signed_metadata ? *signed_metadata : metadata, object_key);
  if (!written) {
    return fail(std::move(written).error());
  }
  prepared.header = std::move(written->bytes);
  prepared.header.insert(prepared.header.end(), payload_salt.begin(), payload_salt.end());
  prepared.hash = written->hash;
  prepared.payload_key = derive_payload_key(object_key, payload_salt, header_salt);
  return prepared;
}

Status<ObjectError> encrypt(ByteView plaintext,
                            std::span<const crypto::xwing::ParsedPublicKey> recipients,
                            const format::ObjectMetadata& metadata, Sender sender,
                            crypto::RandomSource& random, ByteSink& out) {
  std::optional<PayloadDigest> payload;
  if (sender != nullptr) {
    payload = PayloadDigest{crypto::sha256(plaintext), plaintext.size()};
  }
  auto prepared = prepare_container(recipients, metadata, sender, payload, random);
  if (!prepared) {
    return fail(std::move(prepared).error());
  }
  // chunk_count is checked here as well as in write_payload, so that a payload that needs too
  // many chunks fails before the output is allocated.
  if (chunk_count(plaintext.size()) > kMaxChunkCount) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  const uint64_t total =
      checked_add<uint64_t>(prepared->header.size(), sealed_payload_size(plaintext.size()));
  check(total <= SIZE_MAX, "container larger than the address space");

  // The output is taken once at its final size; the header, P and the chunks are written straight
  // into it.
  const MutableByteView container = out.allocate(static_cast<size_t>(total));
  std::memcpy(container.data(), prepared->header.data(), prepared->header.size());
  auto sealed = write_payload(prepared->payload_key, prepared->header_salt, prepared->hash,
                              plaintext, container.subspan(prepared->header.size()));
  if (!sealed) {
    secure_wipe(container);
    return fail(std::move(sealed).error());
  }
  return ok_status();
}

Status<ObjectError> encrypt_stream(InputStream& input, std::optional<uint64_t> length,
                                   std::span<const crypto::xwing::ParsedPublicKey> recipients,
                                   const format::ObjectMetadata& metadata, Sender sender,
                                   crypto::RandomSource& random, OutputStream& output) {
  if (length && *length > kMaxPayloadSize) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  StreamReader reader(input);
  StreamedPayloadCheck expected{length, std::nullopt};
  std::optional<PayloadDigest> payload;
  if (sender != nullptr) {
    auto digest = digest_stream(reader, length);
    if (!digest) {
      return fail(std::move(digest).error());
    }
    if (auto rewound = reader.rewind(); !rewound) {
      return fail(std::move(rewound).error());
    }
    payload = *digest;
    expected = StreamedPayloadCheck{digest->length, digest->hash};
  }
  auto prepared = prepare_container(recipients, metadata, sender, payload, random);
  if (!prepared) {
    return fail(std::move(prepared).error());
  }
  if (auto written = output.write(prepared->header); !written) {
    return fail(std::move(written).error());
  }
  const ChunkCipher cipher(prepared->payload_key, prepared->header_salt, prepared->hash);
  auto sealed = write_payload_stream(cipher, reader, output, expected);
  if (!sealed) {
    return fail(std::move(sealed).error());
  }
  return ok_status();
}

}  // namespace nemb::object
