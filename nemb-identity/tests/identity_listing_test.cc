// The device and history listings, compared with what the log built here says entry by entry.
#include "nemb-identity/identity_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;
using test::LogBuilder;
using test::TestDevice;

struct Keys {
  TestDevice a = test::make_device(71);
  TestDevice b = test::make_device(72);
  TestDevice c = test::make_device(73);
  TestDevice d = test::make_device(74);
  TestDevice recovery = test::make_device(75);
};

const Keys& keys() {
  static const Keys k;
  return k;
}

OpenedIdentity opened(const LogBuilder& log) {
  auto identity = open_identity(log.log(), keys().recovery.key.verifying_key());
  check(identity.ok(), "opened: the log replays");
  return std::move(*identity);
}

struct ExpectedDevice {
  const TestDevice* device;
  std::string label;
  uint64_t added;
};

void expect_devices(const DeviceListing& listing, const LogBuilder& log, uint64_t entry_count,
                    const std::vector<ExpectedDevice>& expected) {
  EXPECT_EQ(Hex(listing.identity_id), Hex(log.identity_id()));
  EXPECT_EQ(Hex(listing.head), Hex(log.head()));
  EXPECT_EQ(listing.entry_count, entry_count);
  ASSERT_EQ(listing.devices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const ListedDevice& got = listing.devices[i];
    EXPECT_EQ(got.added, expected[i].added);
    EXPECT_EQ(Hex(got.device_id), Hex(expected[i].device->id));
    EXPECT_EQ(Hex(got.public_key), Hex(expected[i].device->encoding));
    EXPECT_EQ(got.label, expected[i].label);
  }
}

TEST(IdentityListing, Devices) {
  const Keys& k = keys();
  // B created the identity, which was recovered onto A; A added B, B added C and A removed B. A and
  // C remain, in the order they were added.
  LogBuilder log;
  log.create(k.b, "first").recover(k.recovery, k.a, "laptop");
  log.add(k.a, k.b, "phone").add(k.b, k.c, "tablet").remove(k.a, k.b.id);
  {
    const OpenedIdentity identity = opened(log);
    expect_devices(list_devices(identity), log, 5, {{&k.a, "laptop", 1}, {&k.c, "tablet", 3}});
  }

  // B comes back with another label: the entry that added it last names it, and it comes last,
  // whatever the order of the device ids.
  log.add(k.c, k.b, "phone again");
  const OpenedIdentity identity = opened(log);
  expect_devices(list_devices(identity), log, 6,
                 {{&k.a, "laptop", 1}, {&k.c, "tablet", 3}, {&k.b, "phone again", 5}});
}

TEST(IdentityListing, History) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a, "laptop").add(k.a, k.b, "phone").remove(k.b, k.a.id).recover(k.recovery, k.d, "");
  struct Expected {
    EventKind event;
    const DeviceId& device;
    std::string label;
    const DeviceId& signer;
  };
  const Expected expected[] = {
      {EventKind::Create, k.a.id, "laptop", k.a.id},
      {EventKind::AddDevice, k.b.id, "phone", k.a.id},
      {EventKind::RemoveDevice, k.a.id, "", k.b.id},
      {EventKind::Recover, k.d.id, "", k.recovery.id},
  };
  const OpenedIdentity identity = opened(log);
  const std::vector<HistoryRecord> history = list_history(identity);
  ASSERT_EQ(history.size(), std::size(expected));
  for (size_t seq = 0; seq < history.size(); ++seq) {
    SCOPED_TRACE(seq);
    EXPECT_EQ(history[seq].seq, seq);
    EXPECT_EQ(history[seq].event, expected[seq].event);
    EXPECT_EQ(Hex(history[seq].device_id), Hex(expected[seq].device));
    EXPECT_EQ(history[seq].label, expected[seq].label);
    EXPECT_EQ(Hex(history[seq].signer_id), Hex(expected[seq].signer));
  }
}

}  // namespace
}  // namespace nemb::identity
