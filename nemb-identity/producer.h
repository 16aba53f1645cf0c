// Producing identity logs and recovery bindings: the signed records that the replay and the pinned
// opening verify. Every producer starts from what a verifier accepts (an identity opened from the
// log it extends) and runs the replay's own steps (ReplayState::signer_of and apply) on the entry
// it is about to sign, so it refuses, with the verifier's kind, every entry a verifier would
// refuse. The entry message, the signature, the link and the log's encoding are built here; no
// caller chooses the bytes signed under an entry or binding context.
//
// A device joins only with its enrolment request (enrolment_request.h): the request must verify,
// name the identity, and carry a key that is not trusted yet. The log format cannot record that
// consent, so it is enforced here, when the entry is made.
#pragma once

#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

// create_identity returns a log of one Create entry: seq 0, heads declaring 7 items, the key of
// `first_device` as payload, `label` (valid UTF-8), signed by `first_device`. A label over 256
// bytes is LabelTooLong.
[[nodiscard]] Result<Bytes, IdentityError> create_identity(
    const sign::HybridSigningKey& first_device, std::string_view label);

// create_recovery_binding returns the 5389-byte binding of the identity's recovery key to its
// identity id, signed by `first_device`. `identity` is the log opened against the recovery key to
// bind, so the binding is made only for a log that replays with it; `first_device` must be the key
// of the log's Create entry (NotCreator otherwise).
[[nodiscard]] Result<Bytes, IdentityError> create_recovery_binding(
    const OpenedIdentity& identity, const sign::HybridSigningKey& first_device);

// add_device, recover_identity and remove_device append one entry to an opened identity (normally
// from the pinned opening with the identity's recovery binding) and return the new log: the input
// log with the entry appended, each entry head declaring the log's item count. In this order:
//   1. the log's head must be `expected_head` (StaleHead), so that two writers working from one
//      stored log cannot fork it;
//   2. for add_device and recover_identity, the request must decode (MalformedRequest), verify
//      (BadRequestSignature), name the identity (RequestForAnotherIdentity), and carry a key that
//      is not trusted (DeviceAlreadyTrusted at the new seq); the entry's payload and label are the
//      request's key and label;
//   3. a log of 100,000 entries has no room for another (TooManyEntries carrying 100,001);
//   4. the replay's steps on the new entry: `signer` must be a trusted device (add_device,
//      remove_device) or the recovery key (recover_identity), else UnknownSigner; remove_device
//      refuses a device that is not trusted (UnknownDevice) and the only trusted device
//      (LastDevice); each at the new seq;
//   5. the entry is signed and appended; a log that would pass 16 MiB is LogTooLarge (carrying
//      the size it would have), and the signature is discarded.
// Nothing is signed before steps 1 to 4 have passed.
[[nodiscard]] Result<Bytes, IdentityError> add_device(OpenedIdentity identity,
                                                      const LinkHash& expected_head,
                                                      const sign::HybridSigningKey& signer,
                                                      ByteView request);
[[nodiscard]] Result<Bytes, IdentityError> recover_identity(OpenedIdentity identity,
                                                            const LinkHash& expected_head,
                                                            const sign::HybridSigningKey& recovery,
                                                            ByteView request);
[[nodiscard]] Result<Bytes, IdentityError> remove_device(OpenedIdentity identity,
                                                         const LinkHash& expected_head,
                                                         const sign::HybridSigningKey& signer,
                                                         const DeviceId& removed);

}  // namespace nemb::identity
