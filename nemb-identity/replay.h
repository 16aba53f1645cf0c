// Replaying an identity log: every entry is checked against the hash chain, its signature and the
// rules of its event kind, and the result is the set of devices trusted after the last entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// TrustedDevice is a device trusted after some entry: its key, and the seq of the entry that made
// it trusted (its Create, AddDevice or Recover, whose label names the device).
struct TrustedDevice {
  DeviceKey key;
  uint64_t added = 0;
};

// TrustedDevices maps a device id (ordered by plain byte comparison) to the device, so lookups
// are logarithmic in the number of devices.
using TrustedDevices = std::map<DeviceId, TrustedDevice>;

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

// NewDevice is the device that a key-carrying payload (Create, AddDevice, Recover) introduces: its
// id and its key, checked to parse but not parsed yet.
struct NewDevice {
  DeviceId id;
  DeviceKey key;
};

// EntrySigner is what the first step of the replay finds for an entry: whose key must have signed
// it. Exactly one source is set: the new device of a Create (which signs its own entry), a trusted
// device, or the recovery key. Nothing is parsed until ReplayState::key_of asks for the key.
struct EntrySigner {
  std::optional<NewDevice> created;
  std::optional<TrustedDevices::iterator> device;
  bool recovery = false;
};

// ReplayState is what a replay carries from one entry to the next: the trusted devices, the
// recovery key, and which devices keep their parsed key. The rules of the event kinds live in its
// two steps, which replay runs on every entry of a log and the producers on the entry they are
// about to sign, starting from the devices an opening left:
//   signer_of  who must have signed the entry (UnexpectedEvent, MalformedLog, BadEntrySignature,
//              UnknownSigner);
//   apply      the entry's event on the trusted devices (MalformedLog, BadEntrySignature,
//              DeviceAlreadyTrusted, UnknownDevice, LastDevice).
// The recovery key is borrowed and must outlive the state; it may be null only while the log has
// no entry yet, when the one entry allowed is a Create.
class ReplayState {
 public:
  explicit ReplayState(const sign::HybridVerifyingKey* recovery_key, TrustedDevices devices = {})
      : recovery_key_(recovery_key), devices_(std::move(devices)) {}

  // signer_of checks who may sign the entry at `position`, by kind: a Create only at position 0
  // (else UnexpectedEvent "a later Create"), and a first entry of any other kind is
  // UnexpectedEvent "another event"; a Create's payload key must be a key (MalformedLog when not
  // 1984 bytes, BadEntrySignature when it does not parse) whose device id is the signer; an
  // AddDevice or RemoveDevice signer must be a trusted device; a Recover signer must be the
  // recovery key's device id. A signer that is none of these is UnknownSigner (seq).
  [[nodiscard]] Result<EntrySigner, IdentityError> signer_of(const IdentityEntry& entry,
                                                             size_t position);

  // key_of returns the key of a signer that signer_of found, parsing it if needed.
  const sign::HybridVerifyingKey& key_of(EntrySigner& signer);

  // apply applies the event of an entry whose signer signer_of accepted: Create trusts its key;
  // AddDevice trusts a key not yet trusted (DeviceAlreadyTrusted); RemoveDevice removes a trusted
  // device (UnknownDevice) unless it is the only one (LastDevice); Recover replaces every device
  // with its key. A key payload that is not 1984 bytes is MalformedLog, one that does not parse
  // BadEntrySignature. On a failure the devices are as before the entry.
  [[nodiscard]] Status<IdentityError> apply(const IdentityEntry& entry, EntrySigner signer);

  const TrustedDevices& devices() const { return devices_; }
  TrustedDevices take_devices() && { return std::move(devices_); }

 private:
  // ParsedDevices keeps at most kParsedDeviceKeys devices' keys parsed during a replay, those
  // used most recently: the usual log, in which one or a few devices sign nearly every entry,
  // parses each of them once, and a device that signed long ago gives up its parsed key to a new
  // signer.
  class ParsedDevices {
   public:
    // key_of returns the parsed key of a trusted device, parsing it if needed, and marks the
    // device as used last.
    const sign::HybridVerifyingKey& key_of(TrustedDevices& devices,
                                           TrustedDevices::iterator device);

   private:
    // Least recently used first. An id may outlive its device (removed, or dropped by a
    // Recover); it then names no parsed key and leaves the list in turn.
    std::vector<DeviceId> recent_;
  };

  const sign::HybridVerifyingKey* recovery_key_;
  std::optional<DeviceId> recovery_id_;  // computed when a Recover first needs it
  TrustedDevices devices_;
  ParsedDevices parsed_;
};

// replay checks the entries in order against the recovery key R and returns the trusted devices
// after the last one, at most kParsedDeviceKeys of them parsed (those that signed last). For entry
// i, with prev the previous entry's link (32 zero bytes first):
//   1. seq must be i (SequenceMismatch carrying i);
//   2. link_hash(entry_message(prev, e), e.signature) must equal e.link (LinkMismatch);
//   3. the signing key, from ReplayState::signer_of: for Create (only at position 0) the payload
//      key, whose device id must be the signer; for AddDevice and RemoveDevice the trusted device
//      named by the signer; for Recover R, whose device id must be the signer;
//   4. the signature must verify over the entry message under "NEMB/0.6 identity entry"
//      (BadEntrySignature);
//   5. the event, from ReplayState::apply.
// An empty log fails with EmptyLog and a first entry that is not a Create with UnexpectedEvent
// ("another event"), before any entry is examined. The first failure ends the replay.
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
