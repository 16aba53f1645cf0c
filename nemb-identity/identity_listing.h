// Listings of an opened identity for front ends, which show the trusted devices and the history
// without reading the log themselves. Each listed value is one the replay has checked; the labels
// are views into the identity's entries and live as long as it does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

// ListedDevice is a trusted device: `added` is the seq of the entry that made it trusted (its
// Create, AddDevice or Recover), whose label names it.
struct ListedDevice {
  uint64_t added = 0;
  DeviceId device_id{};
  FixedView<sign::kHybridPublicKeySize> public_key;
  std::string_view label;
};

// DeviceListing is what a front end shows of an identity: its id, its head (the `expected_head`
// of the next change), its number of entries and its trusted devices in the order they were
// added.
struct DeviceListing {
  LinkHash identity_id{};
  LinkHash head{};
  uint64_t entry_count = 0;
  std::vector<ListedDevice> devices;
};

// HistoryRecord is one entry as a front end shows it: `device_id` is the device the entry creates,
// adds, removes or recovers onto, `signer_id` the id of the key that signed it (a device, or the
// recovery key for a Recover), and `label` the entry's own (empty for a RemoveDevice).
struct HistoryRecord {
  uint64_t seq = 0;
  EventKind event = EventKind::Create;
  DeviceId device_id{};
  DeviceId signer_id{};
  std::string_view label;
};

// list_devices returns the device listing of an opened identity.
DeviceListing list_devices(const OpenedIdentity& identity);

// list_history returns one record per entry of an opened identity, in log order.
std::vector<HistoryRecord> list_history(const OpenedIdentity& identity);

}  // namespace nemb::identity
