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

// GrownLog is a log with one entry appended, in the three pieces whose concatenation is its
// canonical encoding: the outer head of the new entry count, the entries of the log it grew from
// exactly as they were encoded (a view into that log's bytes), and the new entry. The log it grew
// from was strictly decoded, so its entries' bytes are their canonical form; the caller copies
// the pieces into place without a second encoding of the whole log.
struct GrownLog {
  Bytes head;
  ByteView entries;
  Bytes entry;

  size_t size() const { return head.size() + entries.size() + entry.size(); }
  Bytes joined() const;
};

// create_identity returns a log of one Create entry: seq 0, heads declaring 7 items, the key of
// `first_device` as payload, `label` (valid UTF-8), signed by `first_device`. A label over 256
// bytes is LabelTooLong.
[[nodiscard]] Result<GrownLog, IdentityError> create_identity(
    const sign::HybridSigningKey& first_device, std::string_view label);

// create_recovery_binding returns the 5389-byte binding of the identity's recovery key to its
// identity id, signed by `first_device`. `identity` is the log opened against the recovery key to
// bind, so the binding is made only for a log that replays with it; `first_device` must be the key
// of the log's Create entry (NotCreator otherwise).
[[nodiscard]] Result<Bytes, IdentityError> create_recovery_binding(
    const OpenedIdentity& identity, const sign::HybridSigningKey& first_device);

// add_device, recover_identity and remove_device append one entry to an opened identity (normally
// from the pinned opening with the identity's recovery binding). `encoded` is the log `identity`
// was decoded from; the new log is that log with the entry appended, each entry head declaring
// the log's item count. In this order:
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
//   5. a log that would pass 16 MiB is LogTooLarge (carrying the size it would have).
// Only then is the entry signed: a refused entry is never signed.
[[nodiscard]] Result<GrownLog, IdentityError> add_device(OpenedIdentity identity, ByteView encoded,
                                                         const LinkHash& expected_head,
                                                         const sign::HybridSigningKey& signer,
                                                         ByteView request);
[[nodiscard]] Result<GrownLog, IdentityError> recover_identity(
    OpenedIdentity identity, ByteView encoded, const LinkHash& expected_head,
    const sign::HybridSigningKey& recovery, ByteView request);
[[nodiscard]] Result<GrownLog, IdentityError> remove_device(OpenedIdentity identity,
                                                            ByteView encoded,
                                                            const LinkHash& expected_head,
                                                            const sign::HybridSigningKey& signer,
                                                            const DeviceId& removed);

}  // namespace nemb::identity
