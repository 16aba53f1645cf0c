// Enrolment requests: a new device's consent to join an identity. The device signs its hybrid
// public key, the identity id it agrees to join and its label; a trusted device (AddDevice) or the
// recovery key (Recover) enrols it only with such a request, so no key joins an identity without
// its owner's signature. The log cannot carry this signature (an entry is signed by its signer
// alone), so it is checked when the entry is made, not when the log is replayed.
//
//   request = array(4) [ public_key: bytes(1984), identity_id: bytes(32), label: text (≤ 256),
//                        signature: bytes(3373) ]
//   signed  = public_key ‖ identity_id ‖ be64(len(label)) ‖ label,
//             under the context "NEMB/1.1 device enrolment"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

constexpr std::string_view kEnrolmentContext = "NEMB/1.1 device enrolment";

// The encoded sizes: the array head, the key (0x59 0x07 0xC0 and 1984 bytes), the id (0x58 0x20
// and 32 bytes), the label (a head of 1 to 3 bytes and at most 256 bytes) and the signature
// (0x59 0x0D 0x2D and 3373 bytes).
constexpr size_t kMinEnrolmentRequestSize = 1 + (3 + sign::kHybridPublicKeySize) +
                                            (2 + kLinkHashSize) + 1 +
                                            (3 + sign::kHybridSignatureSize);
constexpr size_t kMaxEnrolmentRequestSize = kMinEnrolmentRequestSize + 2 + kMaxLabelSize;
static_assert(kMinEnrolmentRequestSize == 5399 && kMaxEnrolmentRequestSize == 5657);

// EnrolmentRequest is a decoded request: the new device's key (its encoding and the parsed key),
// the identity id it names, its label and its signature, not yet checked.
struct EnrolmentRequest {
  sign::HybridPublicKey public_key_encoding;
  sign::HybridVerifyingKey public_key;
  LinkHash identity_id;
  std::string label;
  sign::HybridSignature signature;
};

// enrolment_message returns the bytes a request's signature covers:
//   public_key ‖ identity_id ‖ be64(len(label)) ‖ label
Bytes enrolment_message(const sign::HybridPublicKey& public_key, const LinkHash& identity_id,
                        std::string_view label);

// create_enrolment_request signs a request of the device `new_device` to join `identity_id` under
// `label` (valid UTF-8) and returns its encoding. A label over 256 bytes is LabelTooLong.
[[nodiscard]] Result<Bytes, IdentityError> create_enrolment_request(
    const sign::HybridSigningKey& new_device, const LinkHash& identity_id, std::string_view label);

// decode_enrolment_request reads a request strictly: a length outside 5399..5657 bytes, any
// departure from the layout (a wrong count, type or fixed size, a label over 256 bytes or not
// UTF-8, a key that does not parse), trailing bytes and any non-canonical form are
// MalformedRequest. The signature is not checked here.
[[nodiscard]] Result<EnrolmentRequest, IdentityError> decode_enrolment_request(ByteView bytes);

// encode_enrolment_request writes a request's canonical form; it reproduces the bytes a request
// was decoded from.
Bytes encode_enrolment_request(const EnrolmentRequest& request);

// verify_enrolment_signature checks that the request was signed by its own key under
// "NEMB/1.1 device enrolment" (BadRequestSignature).
[[nodiscard]] Status<IdentityError> verify_enrolment_signature(const EnrolmentRequest& request);

// verify_enrolment_request checks the request's signature as verify_enrolment_signature does and
// that it names `identity_id` (RequestForAnotherIdentity), in that order.
[[nodiscard]] Status<IdentityError> verify_enrolment_request(const EnrolmentRequest& request,
                                                             const LinkHash& identity_id);

// inspect_enrolment_request decodes a request strictly (MalformedRequest) and checks its own
// signature (BadRequestSignature), for showing what it asks before it is approved. Whether the
// identity it names is the one to join, and whether its key is trusted already, are left to the
// export that enrols it.
[[nodiscard]] Result<EnrolmentRequest, IdentityError> inspect_enrolment_request(ByteView bytes);

}  // namespace nemb::identity
