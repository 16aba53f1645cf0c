// Sender signatures: a hybrid signature (Ed25519 and ML-DSA-65) by the sender over a transcript
// of the container's version, recipients, header extensions, metadata and payload. The library
// never makes them; decryption verifies any that a container carries, after the payload.
//
// Format 1.0 transcript, integers big-endian:
//   "NEMB/1.0 transcript" ‖ prefix[0..12) ‖ 00 01 ‖ S ‖ be64(#entries)
//   ‖ per entry: be64(type) ‖ be64(#strings) ‖ per string: be64(n) ‖ bytes
//   ‖ be64(#extensions) ‖ per extension: be16(key) ‖ be64(n) ‖ value
//   ‖ be64(m) ‖ metadata without signer (m bytes) ‖ SHA-256(payload) ‖ be64(payload length)
// Format 0.5 transcript:
//   "NEMB/0.5 transcript" ‖ 00 01 ‖ S ‖ be64(#entries) ‖ per entry: enc ‖ wrapped CEK
//   ‖ be64(m) ‖ metadata without signer ‖ SHA-256(payload) ‖ be64(payload length)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-format/container_records.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/object_error.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::object {

constexpr std::string_view kTranscriptPrefix10 = "NEMB/1.0 transcript";
constexpr std::string_view kTranscriptPrefix05 = "NEMB/0.5 transcript";
constexpr std::string_view kContainerContext10 = "NEMB/1.0 container";
constexpr std::string_view kContainerContext05 = "NEMB/0.5 container";
// The first 12 prefix bytes (magic, reserved, version, fixed byte, flags) enter the format 1.0
// transcript exactly as read; the header length does not.
constexpr size_t kTranscriptPrefixBytes = 12;

// container_context returns the signature context of the container's format: "NEMB/0.5
// container" for version byte 2, "NEMB/1.0 container" for every other.
std::string_view container_context(const format::ContainerPrefix& prefix);

// build_transcript returns the transcript of the container's format, in wiping storage (it holds
// the plaintext metadata). Fails with the Format variant if the metadata cannot be re-encoded.
Result<SecretBytes, ObjectError> build_transcript(const format::PrefixBytes& prefix_bytes,
                                                  const format::ContainerPrefix& prefix,
                                                  const format::ContainerHeader& header,
                                                  const format::ObjectMetadata& metadata,
                                                  const PayloadHash& payload_hash,
                                                  uint64_t payload_length);

// find_signer_entry applies the placement rules of sender signatures and returns the container's
// signer entry (from the header's signers or the metadata's signer), or null for an unsigned
// container. A signature is required in format 0.5 and in format 1.0 with flags bit 0. Errors:
// DuplicateSignature (a signer in both places), UnexpectedSignature, MissingSignature. The entry
// points into `header` or `metadata`.
Result<const format::SignerEntry*, ObjectError> find_signer_entry(
    const format::ContainerPrefix& prefix, const format::ContainerHeader& header,
    const format::ObjectMetadata& metadata);

// sign_container returns the signer entry by which `sender` signs a container about to be
// written: the hybrid signature, under the context of the prefix's format, of the transcript of
// the prefix, the header (its salt, recipient entries and extensions), the metadata without its
// signer, and the payload's hash and length. Fails with the Format variant if the metadata
// cannot be encoded. The transcript is wiped.
Result<format::SignerEntry, ObjectError> sign_container(const sign::HybridSigningKey& sender,
                                                        const format::ContainerPrefix& prefix,
                                                        const format::ContainerHeader& header,
                                                        const format::ObjectMetadata& metadata,
                                                        const PayloadHash& payload_hash,
                                                        uint64_t payload_length);

// check_sender_signature decides whether the container's signature situation is acceptable and
// verifies the signature when there is one. A signature is required in format 0.5 and in format
// 1.0 with flags bit 0. Returns the signer's verifying key, or nothing for an unsigned container.
// Errors: DuplicateSignature (a signer in both places), SignatureInvalid (a verifying key that
// does not parse, a signature that does not verify), UnexpectedSignature, MissingSignature,
// Format (the metadata
// does not re-encode). `payload_hash` is needed only when a signature is required; it is a fault
// to leave it out then.
Result<std::optional<sign::HybridVerifyingKey>, ObjectError> check_sender_signature(
    const format::PrefixBytes& prefix_bytes, const format::ContainerPrefix& prefix,
    const format::ContainerHeader& header, const format::ObjectMetadata& metadata,
    const std::optional<PayloadHash>& payload_hash, uint64_t payload_length);

}  // namespace nemb::object
