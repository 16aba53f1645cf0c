#include "nemb-identity/identity_listing.h"

#include <algorithm>
#include <vector>

#include "nemb-format/cbor_writer.h"

namespace nemb::identity {
namespace {

constexpr uint64_t kDevicesItemCount = 4;
constexpr uint64_t kDeviceItemCount = 4;
constexpr uint64_t kHistoryItemCount = 5;

// subject returns the device an entry is about: the id in a RemoveDevice payload, else the id of
// the payload key (which the replay has checked to be 1984 bytes).
DeviceId subject(const IdentityEntry& entry) {
  if (entry.kind == EventKind::RemoveDevice) {
    DeviceId id;
    check(entry.payload.size() == id.size(), "a RemoveDevice payload is a device id");
    std::copy(entry.payload.begin(), entry.payload.end(), id.begin());
    return id;
  }
  check(entry.payload.size() == sign::kHybridPublicKeySize,
        "a replayed key payload has 1984 bytes");
  return device_id(
      FixedView<sign::kHybridPublicKeySize>(entry.payload.data(), sign::kHybridPublicKeySize));
}

}  // namespace

Bytes encode_devices(const OpenedIdentity& identity) {
  std::vector<const TrustedDevices::value_type*> devices;
  devices.reserve(identity.devices.size());
  for (const auto& device : identity.devices) {
    devices.push_back(&device);
  }
  // Each entry adds at most one device, so `added` orders them without ties.
  std::sort(devices.begin(), devices.end(),
            [](const auto* a, const auto* b) { return a->second.added < b->second.added; });

  format::CborWriter writer;
  writer.write_array_header(kDevicesItemCount);
  writer.write_bytes(identity.identity_id());
  writer.write_bytes(identity.head());
  writer.write_uint(identity.log.entries.size());
  writer.write_array_header(devices.size());
  for (const auto* device : devices) {
    const uint64_t added = device->second.added;
    check(added < identity.log.entries.size(), "a trusted device was added by an entry");
    writer.write_array_header(kDeviceItemCount);
    writer.write_bytes(device->first);
    writer.write_bytes(device->second.key.encoding());
    writer.write_text(identity.log.entries[added].label);
    writer.write_uint(added);
  }
  return std::move(writer).take();
}

Bytes encode_history(const OpenedIdentity& identity) {
  format::CborWriter writer;
  writer.write_array_header(identity.log.entries.size());
  for (const IdentityEntry& entry : identity.log.entries) {
    writer.write_array_header(kHistoryItemCount);
    writer.write_uint(entry.seq);
    writer.write_uint(static_cast<uint8_t>(entry.kind));
    writer.write_bytes(subject(entry));
    writer.write_text(entry.label);
    writer.write_bytes(entry.signer);
  }
  return std::move(writer).take();
}

}  // namespace nemb::identity
