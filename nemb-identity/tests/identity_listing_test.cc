// The device and history listings, compared with their layout written out here byte by byte.
#include "nemb-identity/identity_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Heads of the items used here: byte strings of 32 and 1984 bytes, short texts, small integers.
void id_item(Bytes& out, ByteView id) {
  append(out, Bytes{0x58, 0x20});
  append(out, id);
}
void text_item(Bytes& out, std::string_view text) {
  out.push_back(static_cast<uint8_t>(0x60 + text.size()));  // shorter than 24 bytes here
  append(out, as_bytes(text));
}

void device_item(Bytes& out, const TestDevice& device, std::string_view label, uint8_t added) {
  out.push_back(0x84);
  id_item(out, device.id);
  append(out, Bytes{0x59, 0x07, 0xC0});
  append(out, device.encoding);
  text_item(out, label);
  out.push_back(added);
}

TEST(IdentityListing, Devices) {
  const Keys& k = keys();
  // B created the identity, which was recovered onto A; A added B, B added C and A removed B. A and
  // C remain, in the order they were added.
  LogBuilder log;
  log.create(k.b, "first").recover(k.recovery, k.a, "laptop");
  log.add(k.a, k.b, "phone").add(k.b, k.c, "tablet").remove(k.a, k.b.id);
  Bytes expected{0x84};
  id_item(expected, log.identity_id());
  id_item(expected, log.head());
  expected.push_back(0x05);
  expected.push_back(0x82);
  device_item(expected, k.a, "laptop", 1);
  device_item(expected, k.c, "tablet", 3);
  EXPECT_EQ(Hex(encode_devices(opened(log))), Hex(expected));

  // B comes back with another label: the entry that added it last names it, and it comes last,
  // whatever the order of the device ids.
  log.add(k.c, k.b, "phone again");
  Bytes again{0x84};
  id_item(again, log.identity_id());
  id_item(again, log.head());
  again.push_back(0x06);
  again.push_back(0x83);
  device_item(again, k.a, "laptop", 1);
  device_item(again, k.c, "tablet", 3);
  device_item(again, k.b, "phone again", 5);
  EXPECT_EQ(Hex(encode_devices(opened(log))), Hex(again));
}

TEST(IdentityListing, History) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a, "laptop").add(k.a, k.b, "phone").remove(k.b, k.a.id).recover(k.recovery, k.d, "");
  Bytes expected{0x84};
  const auto record = [&](uint8_t seq, uint8_t event, const DeviceId& device,
                          std::string_view label, const DeviceId& signer) {
    expected.push_back(0x85);
    expected.push_back(seq);
    expected.push_back(event);
    id_item(expected, device);
    text_item(expected, label);
    id_item(expected, signer);
  };
  record(0, 1, k.a.id, "laptop", k.a.id);
  record(1, 2, k.b.id, "phone", k.a.id);
  record(2, 3, k.a.id, "", k.b.id);
  record(3, 4, k.d.id, "", k.recovery.id);
  EXPECT_EQ(Hex(encode_history(opened(log))), Hex(expected));
}

}  // namespace
}  // namespace nemb::identity
