#include "nemb-object/encrypt.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/recipient_wrap.h"

namespace nemb::object {

uint64_t container_size(size_t outer_header_size, uint64_t plaintext_size) {
  return checked_add<uint64_t>(format::kPrefixSize + outer_header_size + kPayloadSaltSize,
                               sealed_payload_size(plaintext_size));
}

Status<ObjectError> encrypt(ByteView plaintext,
                            std::span<const crypto::xwing::ParsedPublicKey> recipients,
                            const format::ObjectMetadata& metadata, crypto::RandomSource& random,
                            ByteSink& out) {
  if (recipients.size() < format::kMinRecipients || recipients.size() > format::kMaxRecipients) {
    return fail(ObjectError(ObjectErrorKind::BadRecipientCount));
  }

  // K, S and P, in this order.
  ObjectKey object_key;
  std::array<uint8_t, format::kHeaderSaltSize> salt{};
  std::array<uint8_t, kPayloadSaltSize> payload_salt{};
  for (const std::span<uint8_t> value :
       {std::span<uint8_t>(object_key.span()), std::span<uint8_t>(salt),
        std::span<uint8_t>(payload_salt)}) {
    if (auto drawn = random.fill(value); !drawn) {
      return fail(ObjectError(std::move(drawn).error()));
    }
  }
  const HeaderSaltView header_salt(salt);

  format::ContainerHeader header;
  header.header_salt = salt;
  header.recipients.reserve(recipients.size());
  for (const crypto::xwing::ParsedPublicKey& recipient : recipients) {
    auto entry = wrap_object_key(recipient, object_key.view(), header_salt, random);
    if (!entry) {
      return fail(ObjectError(std::move(entry).error()));
    }
    header.recipients.push_back(std::move(*entry));
  }

  auto written = write_header(format::ContainerPrefix{format::kFormatVersionWritten, 0, 0},
                              std::move(header), metadata, object_key.view());
  if (!written) {
    return fail(std::move(written).error());
  }
  // chunk_count is checked here as well as in write_payload, so that a payload that needs too
  // many chunks fails before the output is allocated.
  if (chunk_count(plaintext.size()) > kMaxChunkCount) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  const uint64_t total = checked_add<uint64_t>(written->bytes.size() + kPayloadSaltSize,
                                               sealed_payload_size(plaintext.size()));
  check(total <= SIZE_MAX, "container larger than the address space");

  // The output is taken once at its final size; the header, P and the chunks are written straight
  // into it.
  const MutableByteView container = out.allocate(static_cast<size_t>(total));
  std::memcpy(container.data(), written->bytes.data(), written->bytes.size());
  std::memcpy(container.data() + written->bytes.size(), payload_salt.data(), payload_salt.size());
  const size_t payload_at = written->bytes.size() + kPayloadSaltSize;

  const PayloadKey payload_key = derive_payload_key(object_key.view(), payload_salt, header_salt);
  auto sealed = write_payload(payload_key.view(), header_salt, written->hash, plaintext,
                              container.subspan(payload_at));
  if (!sealed) {
    secure_wipe(container);
    return fail(std::move(sealed).error());
  }
  return ok_status();
}

}  // namespace nemb::object
