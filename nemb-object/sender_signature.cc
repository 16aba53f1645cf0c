#include "nemb-object/sender_signature.h"

#include <utility>

#include "nemb-base/fault.h"

namespace nemb::object {
namespace {

using TranscriptWriter = BasicByteWriter<SecretBytes>;

// The suite marker 00 01 that follows the header prefix in both transcripts.
constexpr std::array<uint8_t, 2> kSuiteMarker = {0x00, 0x01};

void append_common_tail(TranscriptWriter& w, ByteView metadata, const PayloadHash& payload_hash,
                        uint64_t payload_length) {
  // be64(m) ‖ metadata without signer ‖ SHA-256(payload) ‖ be64(payload length)
  w.append_be64(metadata.size());
  w.append(metadata);
  w.append(payload_hash);
  w.append_be64(payload_length);
}

}  // namespace

std::string_view container_context(const format::ContainerPrefix& prefix) {
  return prefix.is_format_05() ? kContainerContext05 : kContainerContext10;
}

Result<SecretBytes, ObjectError> build_transcript(const format::PrefixBytes& prefix_bytes,
                                                  const format::ContainerPrefix& prefix,
                                                  const format::ContainerHeader& header,
                                                  const format::ObjectMetadata& metadata,
                                                  const PayloadHash& payload_hash,
                                                  uint64_t payload_length) {
  const auto encoded_metadata = format::encode_metadata(metadata, format::SignerField::Omit);
  if (!encoded_metadata) {
    return fail(ObjectError(encoded_metadata.error()).at(ObjectPart::Metadata));
  }
  TranscriptWriter w;
  if (prefix.is_format_05()) {
    w.append(kTranscriptPrefix05);
    w.append(kSuiteMarker);
    w.append(header.header_salt);
    w.append_be64(header.recipients.size());
    for (const format::RecipientEntry& entry : header.recipients) {
      // Only type-1 entries have a place here; a format 0.5 header holds no others once read.
      if (entry.type == format::kXWingRecipientType && entry.fields.size() == 2) {
        w.append(entry.fields[0]);
        w.append(entry.fields[1]);
      }
    }
  } else {
    w.append(kTranscriptPrefix10);
    w.append(ByteView(prefix_bytes).first(kTranscriptPrefixBytes));
    w.append(kSuiteMarker);
    w.append(header.header_salt);
    w.append_be64(header.recipients.size());
    for (const format::RecipientEntry& entry : header.recipients) {
      w.append_be64(entry.type);
      w.append_be64(entry.fields.size());
      for (const Bytes& field : entry.fields) {
        w.append_be64(field.size());
        w.append(field);
      }
    }
    w.append_be64(header.extensions.size());
    for (const format::ExtensionField& field : header.extensions) {
      w.append_be16(field.key);
      w.append_be64(field.value.size());
      w.append(field.value);
    }
  }
  append_common_tail(w, *encoded_metadata, payload_hash, payload_length);
  return std::move(w).take();
}

Result<const format::SignerEntry*, ObjectError> find_signer_entry(
    const format::ContainerPrefix& prefix, const format::ContainerHeader& header,
    const format::ObjectMetadata& metadata) {
  const bool required = prefix.signature_required();
  if (!header.signers.empty()) {
    if (metadata.signer) {
      return fail(ObjectError(ObjectErrorKind::DuplicateSignature));
    }
    if (!required) {
      return fail(ObjectError(ObjectErrorKind::UnexpectedSignature));
    }
    return &header.signers.front();
  }
  if (metadata.signer) {
    if (!required) {
      return fail(ObjectError(ObjectErrorKind::UnexpectedSignature));
    }
    return &*metadata.signer;
  }
  if (required) {
    return fail(ObjectError(ObjectErrorKind::MissingSignature));
  }
  return static_cast<const format::SignerEntry*>(nullptr);
}

Result<format::SignerEntry, ObjectError> sign_container(const sign::HybridSigningKey& sender,
                                                        const format::ContainerPrefix& prefix,
                                                        const format::ContainerHeader& header,
                                                        const format::ObjectMetadata& metadata,
                                                        const PayloadHash& payload_hash,
                                                        uint64_t payload_length) {
  // Only the first 12 prefix bytes enter the transcript, so the header length, which the
  // signature's own size decides, is not needed yet.
  const auto transcript = build_transcript(format::build_prefix(prefix), prefix, header, metadata,
                                           payload_hash, payload_length);
  if (!transcript) {
    return fail(transcript.error());
  }
  format::SignerEntry signer;
  signer.verifying_key = sign::encode_verifying_key(sender.verifying_key());
  signer.signature = sign::sign(sender, as_bytes(container_context(prefix)), *transcript);
  return signer;
}

Result<std::optional<sign::HybridVerifyingKey>, ObjectError> check_sender_signature(
    const format::PrefixBytes& prefix_bytes, const format::ContainerPrefix& prefix,
    const format::ContainerHeader& header, const format::ObjectMetadata& metadata,
    const std::optional<PayloadHash>& payload_hash, uint64_t payload_length) {
  const auto signer = find_signer_entry(prefix, header, metadata);
  if (!signer) {
    return fail(signer.error());
  }
  if (*signer == nullptr) {
    return std::optional<sign::HybridVerifyingKey>();
  }
  auto verifying_key = sign::parse_verifying_key((*signer)->verifying_key);
  if (!verifying_key) {
    return fail(ObjectError(ObjectErrorKind::SignatureInvalid));
  }
  check(payload_hash.has_value(), "sender signature checked without the payload hash");
  const auto transcript =
      build_transcript(prefix_bytes, prefix, header, metadata, *payload_hash, payload_length);
  if (!transcript) {
    return fail(transcript.error());
  }
  const auto verified = sign::verify(*verifying_key, as_bytes(container_context(prefix)),
                                     *transcript, (*signer)->signature);
  if (!verified) {
    return fail(ObjectError(ObjectErrorKind::SignatureInvalid));
  }
  return std::optional<sign::HybridVerifyingKey>(std::move(*verifying_key));
}

}  // namespace nemb::object
