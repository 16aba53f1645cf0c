// Replaying an identity log: every entry is checked against the hash chain, its signature and the
// rules of its event kind, and the result is the set of devices trusted after the last entry.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

// kParsedDeviceKeys bounds how many trusted devices keep their parsed key during a replay. A parsed
// key holds the expanded ML-DSA-65 values (about 39 KB, against 1984 bytes for the encoding), so
// the bound keeps them to about 2.5 MB whatever the log; a log in which every device adds the next
// would otherwise keep one per entry, seven times the log's own size.
constexpr size_t kParsedDeviceKeys = 64;

// DeviceKey is a trusted device's hybrid public key. It is checked to parse when the device joins
// (a 1984-byte key parses exactly when its first 32 bytes are an Ed25519 point); the parsed form,
// with the ML-DSA-65 values that verification derives once per key, is built the first time the
// device signs and kept for its later signatures while the replay's bound allows. A device that
// joins and leaves without signing anything, as most added devices in a long log do, thus costs
// no key expansion.
class DeviceKey {
 public:
  // DeviceKey keeps a key parsed already.
  explicit DeviceKey(const sign::HybridVerifyingKey& key);

  // checked returns the key of `encoding` if it parses, without expanding it yet.
  static std::optional<DeviceKey> checked(FixedView<sign::kHybridPublicKeySize> encoding);

  // verifying_key returns the parsed key, parsing it on the first call.
  const sign::HybridVerifyingKey& verifying_key();

  const sign::HybridPublicKey& encoding() const { return encoding_; }
  bool is_parsed() const { return parsed_.has_value(); }
  // forget_parsed drops the parsed form; the next verifying_key parses the encoding again.
  void forget_parsed() { parsed_.reset(); }

 private:
  explicit DeviceKey(FixedView<sign::kHybridPublicKeySize> encoding);

  sign::HybridPublicKey encoding_;
  std::optional<sign::HybridVerifyingKey> parsed_;
};

// TrustedDevices maps a device id (ordered by plain byte comparison) to the device's key, so
// lookups are logarithmic in the number of devices.
using TrustedDevices = std::map<DeviceId, DeviceKey>;

// OpenedIdentity is a log that replayed successfully against `recovery_key`, together with the
// devices that the replay left trusted.
struct OpenedIdentity {
  IdentityLog log;
  sign::HybridVerifyingKey recovery_key;
  TrustedDevices devices;

  // identity_id is the link hash of the first entry (the Create); head that of the last entry.
  const LinkHash& identity_id() const { return log.entries.front().link; }
  const LinkHash& head() const { return log.entries.back().link; }
};

// replay checks the entries in order against the recovery key R and returns the trusted devices
// after the last one, at most kParsedDeviceKeys of them parsed (those that signed last). For entry
// i, with prev the previous entry's link (32 zero bytes first):
//   1. seq must be i (SequenceMismatch carrying i);
//   2. link_hash(entry_message(prev, e), e.signature) must equal e.link (LinkMismatch);
//   3. the signing key: for Create (only at position 0, else UnexpectedEvent "a later Create")
//      the payload key, whose device id must be the signer; for AddDevice and RemoveDevice the
//      trusted device named by the signer; for Recover R, whose device id must be the signer
//      (UnknownSigner otherwise);
//   4. the signature must verify over the entry message under "NEMB/0.6 identity entry"
//      (BadEntrySignature);
//   5. the event: Create inserts its key; AddDevice inserts a key not yet trusted
//      (DeviceAlreadyTrusted); RemoveDevice removes a trusted device (UnknownDevice) unless it is
//      the only one (LastDevice); Recover replaces every device with its key.
// A key-carrying payload that is not 1984 bytes is MalformedLog, one that does not parse
// BadEntrySignature. An empty log fails with EmptyLog and a first entry that is not a Create with
// UnexpectedEvent ("another event"). The first failure ends the replay.
[[nodiscard]] Result<TrustedDevices, IdentityError> replay(
    std::span<const IdentityEntry> entries, const sign::HybridVerifyingKey& recovery_key);

// open_identity replays a decoded log against a recovery key and keeps both with the result.
[[nodiscard]] Result<OpenedIdentity, IdentityError> open_identity(
    IdentityLog log, const sign::HybridVerifyingKey& recovery_key);

// open_pinned opens a decoded log whose recovery binding has been parsed, against the identity id
// the caller pinned:
//   1. the binding's identity id must equal the pinned id (IdentityMismatch);
//   2. the log must not be empty (EmptyLog) and begin with a Create (UnexpectedEvent "another
//      event") whose payload parses as a hybrid public key (BadBinding);
//   3. the binding's identity id must equal the first entry's link (IdentityMismatch);
//   4. the binding's signature must verify with the first entry's key (BadBinding);
//   5. the log is replayed with the binding's recovery key.
[[nodiscard]] Result<OpenedIdentity, IdentityError> open_pinned(IdentityLog log,
                                                                const RecoveryBinding& binding,
                                                                const LinkHash& pinned_id);

}  // namespace nemb::identity
