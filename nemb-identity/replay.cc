#include "nemb-identity/replay.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "nemb-crypto/wrap/ed25519.h"

namespace nemb::identity {
namespace {

// KeyPayload is a key-carrying payload with its device id; the key is parsed only if `parse`
// asked for it (the Create's key signs its own entry at once).
struct KeyPayload {
  DeviceId id;
  DeviceKey key;
};

// key_payload checks the payload of a Create, AddDevice or Recover entry: a payload that is not
// 1984 bytes is MalformedLog, one that does not parse BadEntrySignature.
Result<KeyPayload, IdentityError> key_payload(const IdentityEntry& entry, bool parse) {
  if (entry.payload.size() != sign::kHybridPublicKeySize) {
    return fail(IdentityError::malformed_log());
  }
  const FixedView<sign::kHybridPublicKeySize> encoding(entry.payload.data(),
                                                       sign::kHybridPublicKeySize);
  const auto bad_key = [&] {
    return fail(IdentityError::of(IdentityErrorKind::BadEntrySignature, entry.seq));
  };
  if (parse) {
    const auto parsed = sign::parse_verifying_key(encoding);
    if (!parsed) {
      return bad_key();
    }
    return KeyPayload{device_id(encoding), DeviceKey(*parsed)};
  }
  auto key = DeviceKey::checked(encoding);
  if (!key) {
    return bad_key();
  }
  return KeyPayload{device_id(encoding), std::move(*key)};
}

// ParsedDevices keeps at most kParsedDeviceKeys devices' keys parsed during a replay, those used
// most recently: the usual log, in which one or a few devices sign nearly every entry, parses each
// of them once, and a device that signed long ago gives up its parsed key to a new signer.
class ParsedDevices {
 public:
  // key_of returns the parsed key of a trusted device, parsing it if needed, and marks the device
  // as used last.
  const sign::HybridVerifyingKey& key_of(TrustedDevices& devices, TrustedDevices::iterator device) {
    const auto seen = std::find(recent_.begin(), recent_.end(), device->first);
    if (seen != recent_.end()) {
      std::rotate(seen, seen + 1, recent_.end());
    } else {
      if (recent_.size() == kParsedDeviceKeys) {
        // A device removed since it was used is no longer in the map.
        const auto oldest = devices.find(recent_.front());
        if (oldest != devices.end()) {
          oldest->second.forget_parsed();
        }
        recent_.erase(recent_.begin());
      }
      recent_.push_back(device->first);
    }
    return device->second.verifying_key();
  }

 private:
  // Least recently used first. An id may outlive its device (removed, or dropped by a Recover);
  // it then names no parsed key and leaves the list in turn.
  std::vector<DeviceId> recent_;
};

}  // namespace

DeviceKey::DeviceKey(const sign::HybridVerifyingKey& key)
    : encoding_(sign::encode_verifying_key(key)), parsed_(key) {}

DeviceKey::DeviceKey(FixedView<sign::kHybridPublicKeySize> encoding)
    : encoding_(to_array(encoding)) {}

std::optional<DeviceKey> DeviceKey::checked(FixedView<sign::kHybridPublicKeySize> encoding) {
  // parse_verifying_key refuses a 1984-byte key only when this check fails.
  if (!crypto::ed25519_is_valid_point_encoding(encoding.first<sign::kEd25519PublicKeySize>())) {
    return std::nullopt;
  }
  return DeviceKey(encoding);
}

const sign::HybridVerifyingKey& DeviceKey::verifying_key() {
  if (!parsed_) {
    auto parsed = sign::parse_verifying_key(encoding_);
    check(parsed.ok(), "a checked device key parses");
    parsed_.emplace(std::move(*parsed));
  }
  return *parsed_;
}

Result<TrustedDevices, IdentityError> replay(std::span<const IdentityEntry> entries,
                                             const sign::HybridVerifyingKey& recovery_key) {
  if (entries.empty()) {
    return fail(IdentityError::of(IdentityErrorKind::EmptyLog));
  }
  if (entries.front().kind != EventKind::Create) {
    return fail(IdentityError::unexpected_event(kAnotherEvent));
  }
  // The recovery key's device id is needed only by Recover entries.
  std::optional<DeviceId> recovery_id;

  TrustedDevices devices;
  ParsedDevices parsed;
  LinkHash prev{};
  for (size_t i = 0; i < entries.size(); ++i) {
    const IdentityEntry& entry = entries[i];
    if (entry.seq != i) {
      return fail(IdentityError::of(IdentityErrorKind::SequenceMismatch, i));
    }
    const Bytes message = entry_message(prev, entry);
    if (link_hash(message, entry.signature) != entry.link) {
      return fail(IdentityError::of(IdentityErrorKind::LinkMismatch, entry.seq));
    }

    // The signing key, and for Create the new device it introduces.
    const sign::HybridVerifyingKey* signing_key = nullptr;
    std::optional<KeyPayload> created;
    switch (entry.kind) {
      case EventKind::Create: {
        if (i != 0) {
          return fail(IdentityError::unexpected_event(kLaterCreate));
        }
        auto payload = key_payload(entry, /*parse=*/true);
        if (!payload) {
          return fail(payload.error());
        }
        if (payload->id != entry.signer) {
          return fail(IdentityError::of(IdentityErrorKind::UnknownSigner, entry.seq));
        }
        created.emplace(std::move(*payload));
        signing_key = &created->key.verifying_key();
        break;
      }
      case EventKind::AddDevice:
      case EventKind::RemoveDevice: {
        const auto signer = devices.find(entry.signer);
        if (signer == devices.end()) {
          return fail(IdentityError::of(IdentityErrorKind::UnknownSigner, entry.seq));
        }
        signing_key = &parsed.key_of(devices, signer);
        break;
      }
      case EventKind::Recover:
        if (!recovery_id) {
          recovery_id = device_id(recovery_key);
        }
        if (*recovery_id != entry.signer) {
          return fail(IdentityError::of(IdentityErrorKind::UnknownSigner, entry.seq));
        }
        signing_key = &recovery_key;
        break;
    }
    check(signing_key != nullptr, "replay: every event kind has a signing key");
    if (!sign::verify(*signing_key, as_bytes(kEntryContext), message, entry.signature)) {
      return fail(IdentityError::of(IdentityErrorKind::BadEntrySignature, entry.seq));
    }

    switch (entry.kind) {
      case EventKind::Create: {
        // Parsed to check its own entry; it counts towards the bound like any other.
        const auto inserted = devices.emplace(created->id, std::move(created->key)).first;
        static_cast<void>(parsed.key_of(devices, inserted));
        break;
      }
      case EventKind::AddDevice: {
        auto added = key_payload(entry, /*parse=*/false);
        if (!added) {
          return fail(added.error());
        }
        if (devices.contains(added->id)) {
          return fail(IdentityError::of(IdentityErrorKind::DeviceAlreadyTrusted, entry.seq));
        }
        devices.emplace(added->id, std::move(added->key));
        break;
      }
      case EventKind::RemoveDevice: {
        DeviceId removed;
        std::copy(entry.payload.begin(), entry.payload.end(), removed.begin());
        const auto found = devices.find(removed);
        if (found == devices.end()) {
          return fail(IdentityError::of(IdentityErrorKind::UnknownDevice, entry.seq));
        }
        if (devices.size() == 1) {
          return fail(IdentityError::of(IdentityErrorKind::LastDevice, entry.seq));
        }
        devices.erase(found);
        break;
      }
      case EventKind::Recover: {
        auto recovered = key_payload(entry, /*parse=*/false);
        if (!recovered) {
          return fail(recovered.error());
        }
        devices.clear();
        devices.emplace(recovered->id, std::move(recovered->key));
        break;
      }
    }
    prev = entry.link;
  }
  return devices;
}

Result<OpenedIdentity, IdentityError> open_identity(IdentityLog log,
                                                    const sign::HybridVerifyingKey& recovery_key) {
  auto devices = replay(log.entries, recovery_key);
  if (!devices) {
    return fail(devices.error());
  }
  return OpenedIdentity{std::move(log), recovery_key, std::move(*devices)};
}

Result<OpenedIdentity, IdentityError> open_pinned(IdentityLog log, const RecoveryBinding& binding,
                                                  const LinkHash& pinned_id) {
  if (binding.identity_id != pinned_id) {
    return fail(IdentityError::of(IdentityErrorKind::IdentityMismatch));
  }
  if (log.entries.empty()) {
    return fail(IdentityError::of(IdentityErrorKind::EmptyLog));
  }
  const IdentityEntry& first = log.entries.front();
  if (first.kind != EventKind::Create) {
    return fail(IdentityError::unexpected_event(kAnotherEvent));
  }
  const auto first_key = sign::parse_verifying_key(first.payload);
  if (!first_key) {
    return fail(IdentityError::of(IdentityErrorKind::BadBinding));
  }
  if (binding.identity_id != first.link) {
    return fail(IdentityError::of(IdentityErrorKind::IdentityMismatch));
  }
  const auto bound = verify_recovery_binding(binding, *first_key);
  if (!bound) {
    return fail(bound.error());
  }
  return open_identity(std::move(log), binding.recovery_key);
}

}  // namespace nemb::identity
