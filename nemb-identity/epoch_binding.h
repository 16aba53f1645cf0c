// Epoch bindings: a fixed layout of 3509 bytes (not CBOR) in which a trusted device of an
// identity ties the end of an epoch chain to a point of the identity's log.
//
//   offset 0    32    identity id
//   offset 32   32    log point: the link hash of some entry of the log
//   offset 64   32    epoch head: the hash of the chain's last epoch
//   offset 96   8     epoch count, be64
//   offset 104  32    device id of the signing device
//   offset 136  3373  hybrid signature over bytes 0..135, context "NEMB/1.0 epoch binding"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

constexpr size_t kEpochBindingSignedSize =
    kLinkHashSize + kLinkHashSize + kEpochHashSize + 8 + kDeviceIdSize;
constexpr size_t kEpochBindingSize = kEpochBindingSignedSize + sign::kHybridSignatureSize;
static_assert(kEpochBindingSignedSize == 136);
static_assert(kEpochBindingSize == 3509);

constexpr std::string_view kEpochBindingContext = "NEMB/1.0 epoch binding";

// EpochBinding is a parsed binding; nothing in it has been checked yet.
struct EpochBinding {
  LinkHash identity_id;
  LinkHash log_point;
  EpochHash epoch_head;
  uint64_t epoch_count;
  DeviceId device_id;
  sign::HybridSignature signature;

  bool operator==(const EpochBinding&) const = default;
};

// parse_epoch_binding splits a binding into its fields; a length other than 3509 bytes is
// MalformedEpochBinding.
[[nodiscard]] Result<EpochBinding, IdentityError> parse_epoch_binding(ByteView bytes);

// encode_epoch_binding writes the 3509-byte layout.
Bytes encode_epoch_binding(const EpochBinding& binding);

// epoch_binding_message returns the signed part: the first 136 bytes of the layout.
Bytes epoch_binding_message(const EpochBinding& binding);

// verify_bound checks an epoch binding against an opened identity and a decoded chain:
//   1. the binding's identity id must be the identity's (IdentityMismatch);
//   2. some entry of the log must have the binding's log point as its link (EpochNotBound);
//   3. the chain must verify (any failure becomes EpochNotBound);
//   4. the chain must not be empty and its length must equal the binding's count (EpochNotBound);
//   5. the last epoch's hash must equal the binding's epoch head (EpochNotBound);
//   6. the binding's device must be trusted after the log's last entry (UntrustedEpochSigner), so a
//      device removed later, or dropped by a Recover, no longer makes a binding valid;
//   7. the signature must verify with that device's key (BadBinding).
// The trusted devices are those the opening's replay produced.
[[nodiscard]] Status<IdentityError> verify_bound(const OpenedIdentity& identity,
                                                 const EpochBinding& binding,
                                                 std::span<const Epoch> chain);

}  // namespace nemb::identity
