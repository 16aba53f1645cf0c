#include "nemb-identity/epoch_binding.h"

#include <algorithm>

namespace nemb::identity {

Result<EpochBinding, IdentityError> parse_epoch_binding(ByteView bytes) {
  if (bytes.size() != kEpochBindingSize) {
    return fail(IdentityError::of(IdentityErrorKind::MalformedEpochBinding));
  }
  ByteReader reader(bytes);
  const auto identity_id = reader.take<kLinkHashSize>();
  const auto log_point = reader.take<kLinkHashSize>();
  const auto epoch_head = reader.take<kEpochHashSize>();
  const auto epoch_count = reader.read_be64();
  const auto device = reader.take<kDeviceIdSize>();
  const auto signature = reader.take<sign::kHybridSignatureSize>();
  check(identity_id && log_point && epoch_head && epoch_count && device && signature &&
            reader.at_end(),
        "epoch binding layout");
  return EpochBinding{to_array(*identity_id), to_array(*log_point), to_array(*epoch_head),
                      *epoch_count,           to_array(*device),    to_array(*signature)};
}

Bytes epoch_binding_message(const EpochBinding& binding) {
  ByteWriter out(kEpochBindingSignedSize);
  out.append(binding.identity_id);
  out.append(binding.log_point);
  out.append(binding.epoch_head);
  out.append_be64(binding.epoch_count);
  out.append(binding.device_id);
  return std::move(out).take();
}

Bytes encode_epoch_binding(const EpochBinding& binding) {
  Bytes out = epoch_binding_message(binding);
  out.insert(out.end(), binding.signature.begin(), binding.signature.end());
  return out;
}

Status<IdentityError> verify_bound(const OpenedIdentity& identity, const EpochBinding& binding,
                                   std::span<const Epoch> chain) {
  const auto not_bound = [] { return fail(IdentityError::of(IdentityErrorKind::EpochNotBound)); };
  if (binding.identity_id != identity.identity_id()) {
    return fail(IdentityError::of(IdentityErrorKind::IdentityMismatch));
  }
  // Any entry qualifies, so a binding made at an earlier point stays valid as the log grows.
  const auto& entries = identity.log.entries;
  if (std::none_of(entries.begin(), entries.end(),
                   [&](const IdentityEntry& entry) { return entry.link == binding.log_point; })) {
    return not_bound();
  }
  if (!verify_chain(chain)) {
    return not_bound();
  }
  if (chain.empty() || chain.size() != binding.epoch_count) {
    return not_bound();
  }
  if (chain.back().epoch_hash != binding.epoch_head) {
    return not_bound();
  }
  const auto device = identity.devices.find(binding.device_id);
  if (device == identity.devices.end()) {
    return fail(IdentityError::of(IdentityErrorKind::UntrustedEpochSigner));
  }
  // The identity is not changed: a key the replay left unparsed is parsed in a copy.
  DeviceKey key = device->second.key;
  if (!sign::verify(key.verifying_key(), as_bytes(kEpochBindingContext),
                    epoch_binding_message(binding), binding.signature)) {
    return fail(IdentityError::of(IdentityErrorKind::BadBinding));
  }
  return ok_status();
}

}  // namespace nemb::identity
