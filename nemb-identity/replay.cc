#include "nemb-identity/replay.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "nemb-crypto/wrap/ed25519.h"

namespace nemb::identity {
namespace {

// new_device checks the payload of a Create, AddDevice or Recover entry: a payload that is not
// 1984 bytes is MalformedLog, one that does not parse BadEntrySignature.
Result<NewDevice, IdentityError> new_device(const IdentityEntry& entry) {
  if (entry.payload.size() != sign::kHybridPublicKeySize) {
    return fail(IdentityError::of(IdentityErrorKind::MalformedLog, entry.seq));
  }
  const FixedView<sign::kHybridPublicKeySize> encoding(entry.payload.data(),
                                                       sign::kHybridPublicKeySize);
  auto key = DeviceKey::checked(encoding);
  if (!key) {
    return fail(IdentityError::of(IdentityErrorKind::BadEntrySignature, entry.seq));
  }
  return NewDevice{device_id(encoding), std::move(*key)};
}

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

const sign::HybridVerifyingKey& ReplayState::ParsedDevices::key_of(
    TrustedDevices& devices, TrustedDevices::iterator device) {
  const auto seen = std::find(recent_.begin(), recent_.end(), device->first);
  if (seen != recent_.end()) {
    std::rotate(seen, seen + 1, recent_.end());
  } else {
    if (recent_.size() == kParsedDeviceKeys) {
      // A device removed since it was used is no longer in the map.
      const auto oldest = devices.find(recent_.front());
      if (oldest != devices.end()) {
        oldest->second.key.forget_parsed();
      }
      recent_.erase(recent_.begin());
    }
    recent_.push_back(device->first);
  }
  return device->second.key.verifying_key();
}

Result<EntrySigner, IdentityError> ReplayState::signer_of(const IdentityEntry& entry,
                                                          size_t position) {
  const auto unknown_signer = [&] {
    return fail(IdentityError::of(IdentityErrorKind::UnknownSigner, entry.seq));
  };
  if (position == 0 && entry.kind != EventKind::Create) {
    return fail(IdentityError::unexpected_event(kAnotherEvent));
  }
  EntrySigner signer;
  switch (entry.kind) {
    case EventKind::Create: {
      if (position != 0) {
        return fail(IdentityError::unexpected_event(kLaterCreate, entry.seq));
      }
      auto created = new_device(entry);
      if (!created) {
        return fail(created.error());
      }
      if (created->id != entry.signer) {
        return unknown_signer();
      }
      signer.created.emplace(std::move(*created));
      break;
    }
    case EventKind::AddDevice:
    case EventKind::RemoveDevice: {
      const auto device = devices_.find(entry.signer);
      if (device == devices_.end()) {
        return unknown_signer();
      }
      signer.device = device;
      break;
    }
    case EventKind::Recover:
      check(recovery_key_ != nullptr, "a Recover after the first entry has a recovery key");
      if (!recovery_id_) {
        recovery_id_ = device_id(*recovery_key_);
      }
      if (*recovery_id_ != entry.signer) {
        return unknown_signer();
      }
      signer.recovery = true;
      break;
  }
  return signer;
}

const sign::HybridVerifyingKey& ReplayState::key_of(EntrySigner& signer) {
  if (signer.created) {
    return signer.created->key.verifying_key();
  }
  if (signer.device) {
    return parsed_.key_of(devices_, *signer.device);
  }
  check(signer.recovery && recovery_key_ != nullptr, "an entry signer names a key");
  return *recovery_key_;
}

Status<IdentityError> ReplayState::apply(const IdentityEntry& entry, EntrySigner signer) {
  switch (entry.kind) {
    case EventKind::Create: {
      check(signer.created.has_value(), "a Create's signer is its new device");
      // Parsed to check its own entry; it counts towards the bound like any other.
      const auto inserted =
          devices_
              .emplace(signer.created->id, TrustedDevice{std::move(signer.created->key), entry.seq})
              .first;
      static_cast<void>(parsed_.key_of(devices_, inserted));
      break;
    }
    case EventKind::AddDevice: {
      auto added = new_device(entry);
      if (!added) {
        return fail(added.error());
      }
      if (devices_.contains(added->id)) {
        return fail(IdentityError::of(IdentityErrorKind::DeviceAlreadyTrusted, entry.seq));
      }
      devices_.emplace(added->id, TrustedDevice{std::move(added->key), entry.seq});
      break;
    }
    case EventKind::RemoveDevice: {
      DeviceId removed;
      check(entry.payload.size() == removed.size(), "a RemoveDevice payload is a device id");
      std::copy(entry.payload.begin(), entry.payload.end(), removed.begin());
      const auto found = devices_.find(removed);
      if (found == devices_.end()) {
        return fail(IdentityError::of(IdentityErrorKind::UnknownDevice, entry.seq));
      }
      if (devices_.size() == 1) {
        return fail(IdentityError::of(IdentityErrorKind::LastDevice, entry.seq));
      }
      devices_.erase(found);
      break;
    }
    case EventKind::Recover: {
      auto recovered = new_device(entry);
      if (!recovered) {
        return fail(recovered.error());
      }
      devices_.clear();
      devices_.emplace(recovered->id, TrustedDevice{std::move(recovered->key), entry.seq});
      break;
    }
  }
  return ok_status();
}

Result<TrustedDevices, IdentityError> replay(std::span<const IdentityEntry> entries,
                                             const sign::HybridVerifyingKey& recovery_key) {
  if (entries.empty()) {
    return fail(IdentityError::of(IdentityErrorKind::EmptyLog));
  }
  if (entries.front().kind != EventKind::Create) {
    return fail(IdentityError::unexpected_event(kAnotherEvent));
  }
  ReplayState state(&recovery_key);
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
    auto signer = state.signer_of(entry, i);
    if (!signer) {
      return fail(signer.error());
    }
    if (!sign::verify(state.key_of(*signer), as_bytes(kEntryContext), message, entry.signature)) {
      return fail(IdentityError::of(IdentityErrorKind::BadEntrySignature, entry.seq));
    }
    const auto applied = state.apply(entry, std::move(*signer));
    if (!applied) {
      return fail(applied.error());
    }
    prev = entry.link;
  }
  return std::move(state).take_devices();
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
