#include "nemb-identity/enrolment_request.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"

namespace nemb::identity {
namespace {

constexpr uint64_t kRequestItemCount = 4;

Failure<IdentityError> malformed() { return fail(IdentityError::malformed_request()); }

// read_fixed reads a byte string of exactly N bytes.
template <size_t N>
std::optional<std::array<uint8_t, N>> read_fixed(format::CborReader& reader) {
  const auto bytes = reader.read_bytes();
  if (!bytes || bytes->size() != N) {
    return std::nullopt;
  }
  return to_array(bytes->first<N>());
}

void write_request(format::CborWriter& writer, ByteView public_key, const LinkHash& identity_id,
                   std::string_view label, ByteView signature) {
  writer.write_array_header(kRequestItemCount);
  writer.write_bytes(public_key);
  writer.write_bytes(identity_id);
  writer.write_text(label);
  writer.write_bytes(signature);
}

}  // namespace

Bytes enrolment_message(const sign::HybridPublicKey& public_key, const LinkHash& identity_id,
                        std::string_view label) {
  ByteWriter message(public_key.size() + identity_id.size() + 8 + label.size());
  // public_key ‖ identity_id ‖ be64(len(label)) ‖ label
  message.append(public_key);
  message.append(identity_id);
  message.append_be64(label.size());
  message.append(label);
  return std::move(message).take();
}

Result<Bytes, IdentityError> create_enrolment_request(const sign::HybridSigningKey& new_device,
                                                      const LinkHash& identity_id,
                                                      std::string_view label) {
  if (label.size() > kMaxLabelSize) {
    return fail(IdentityError::of(IdentityErrorKind::LabelTooLong));
  }
  const sign::HybridPublicKey public_key = sign::encode_verifying_key(new_device.verifying_key());
  const sign::HybridSignature signature = sign::sign(
      new_device, as_bytes(kEnrolmentContext), enrolment_message(public_key, identity_id, label));
  format::CborWriter writer(kMaxEnrolmentRequestSize);
  write_request(writer, public_key, identity_id, label, signature);
  return std::move(writer).take();
}

Result<EnrolmentRequest, IdentityError> decode_enrolment_request(ByteView bytes) {
  if (bytes.size() < kMinEnrolmentRequestSize || bytes.size() > kMaxEnrolmentRequestSize) {
    return malformed();
  }
  format::CborReader reader(bytes);
  const auto head = reader.read_array_header();
  if (!head || head->indefinite || head->count != kRequestItemCount) {
    return malformed();
  }
  const auto public_key = read_fixed<sign::kHybridPublicKeySize>(reader);
  const auto identity_id = read_fixed<kLinkHashSize>(reader);
  if (!public_key || !identity_id) {
    return malformed();
  }
  const auto label = reader.read_text();
  if (!label || label->size() > kMaxLabelSize) {
    return malformed();
  }
  const auto signature = read_fixed<sign::kHybridSignatureSize>(reader);
  if (!signature || !reader.at_end()) {
    return malformed();
  }
  auto parsed = sign::parse_verifying_key(*public_key);
  if (!parsed) {
    return malformed();
  }
  EnrolmentRequest request{*public_key, std::move(*parsed), *identity_id, std::string(*label),
                           *signature};
  // The one accepted form: the reader tolerates non-shortest heads, the writer never makes them.
  const Bytes encoded = encode_enrolment_request(request);
  if (!std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) {
    return malformed();
  }
  return request;
}

Bytes encode_enrolment_request(const EnrolmentRequest& request) {
  format::CborWriter writer(kMaxEnrolmentRequestSize);
  write_request(writer, request.public_key_encoding, request.identity_id, request.label,
                request.signature);
  return std::move(writer).take();
}

Status<IdentityError> verify_enrolment_signature(const EnrolmentRequest& request) {
  const Bytes message =
      enrolment_message(request.public_key_encoding, request.identity_id, request.label);
  if (!sign::verify(request.public_key, as_bytes(kEnrolmentContext), message, request.signature)) {
    return fail(IdentityError::of(IdentityErrorKind::BadRequestSignature));
  }
  return ok_status();
}

Status<IdentityError> verify_enrolment_request(const EnrolmentRequest& request,
                                               const LinkHash& identity_id) {
  const auto signed_by_its_key = verify_enrolment_signature(request);
  if (!signed_by_its_key) {
    return fail(signed_by_its_key.error());
  }
  if (request.identity_id != identity_id) {
    return fail(IdentityError::of(IdentityErrorKind::RequestForAnotherIdentity));
  }
  return ok_status();
}

Result<EnrolmentRequest, IdentityError> inspect_enrolment_request(ByteView bytes) {
  auto request = decode_enrolment_request(bytes);
  if (!request) {
    return fail(request.error());
  }
  const auto verified = verify_enrolment_signature(*request);
  if (!verified) {
    return fail(verified.error());
  }
  return std::move(*request);
}

}  // namespace nemb::identity
