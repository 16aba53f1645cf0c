#include "nemb-identity/identity_listing.h"

#include <algorithm>
#include <vector>

#include "nemb-base/fault.h"

namespace nemb::identity {
namespace {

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

DeviceListing list_devices(const OpenedIdentity& identity) {
  DeviceListing listing;
  listing.identity_id = identity.identity_id();
  listing.head = identity.head();
  listing.entry_count = identity.log.entries.size();
  listing.devices.reserve(identity.devices.size());
  for (const auto& [id, device] : identity.devices) {
    check(device.added < identity.log.entries.size(), "a trusted device was added by an entry");
    listing.devices.push_back(ListedDevice{device.added, id, device.key.encoding(),
                                           identity.log.entries[device.added].label});
  }
  // Each entry adds at most one device, so `added` orders them without ties.
  std::sort(listing.devices.begin(), listing.devices.end(),
            [](const ListedDevice& a, const ListedDevice& b) { return a.added < b.added; });
  return listing;
}

std::vector<HistoryRecord> list_history(const OpenedIdentity& identity) {
  std::vector<HistoryRecord> history;
  history.reserve(identity.log.entries.size());
  for (const IdentityEntry& entry : identity.log.entries) {
    history.push_back(
        HistoryRecord{entry.seq, entry.kind, subject(entry), entry.signer, entry.label});
  }
  return history;
}

}  // namespace nemb::identity
