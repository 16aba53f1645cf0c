// Producing logs and recovery bindings. Signing is deterministic, so what the producers make is
// compared byte for byte with the logs the tests' own LogBuilder signs; every output is opened
// again as a verifier opens it.
#include "nemb-identity/producer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;
using test::LogBuilder;
using test::TestDevice;

struct Keys {
  TestDevice a = test::make_device(51);
  TestDevice b = test::make_device(52);
  TestDevice c = test::make_device(53);
  TestDevice d = test::make_device(54);
  TestDevice recovery = test::make_device(60);
  TestDevice other_recovery = test::make_device(61);
};

const Keys& keys() {
  static const Keys k;
  return k;
}

std::string kind_name(const IdentityError& error) {
  return std::string(identity_error_name(error.kind));
}

// opened opens a log as the producers' callers do: pinned to the id its binding names.
OpenedIdentity opened(ByteView log, ByteView binding) {
  const auto parsed = parse_recovery_binding(binding);
  check(parsed.ok(), "opened: the binding parses");
  auto decoded = decode_log(log);
  check(decoded.ok(), "opened: the log decodes");
  auto identity = open_pinned(std::move(*decoded), *parsed, parsed->identity_id);
  check(identity.ok(), "opened: the log opens");
  return std::move(*identity);
}

Bytes request_for(const TestDevice& device, const LinkHash& id, std::string_view label) {
  auto request = create_enrolment_request(device.key, id, label);
  check(request.ok(), "request_for: the request is made");
  return std::move(*request);
}

Bytes value_of(const Result<Bytes, IdentityError>& result) {
  EXPECT_TRUE(result.ok()) << kind_name(result.error());
  return result.ok() ? *result : Bytes{};
}

Bytes value_of(const Result<GrownLog, IdentityError>& result) {
  EXPECT_TRUE(result.ok()) << kind_name(result.error());
  return result.ok() ? result->joined() : Bytes{};
}

// The four producers in turn: create with A, bind the recovery key, add B with B's request, remove
// A by B, recover onto C with C's request. Each output equals the log LogBuilder signs for the
// same events and opens with the devices they leave.
TEST(Producers, LifeCycle) {
  const Keys& k = keys();
  LogBuilder expected;
  expected.create(k.a, "laptop");

  const Bytes created = value_of(create_identity(k.a.key, "laptop"));
  EXPECT_EQ(Hex(created), Hex(expected.bytes()));
  auto by_key = decode_log(created);
  ASSERT_TRUE(by_key.ok());
  EXPECT_EQ(by_key->item_count, 7);
  auto first = open_identity(std::move(*by_key), k.recovery.key.verifying_key());
  ASSERT_TRUE(first.ok()) << kind_name(first.error());
  const Bytes binding = value_of(create_recovery_binding(*first, k.a.key));
  EXPECT_EQ(Hex(binding),
            Hex(test::make_recovery_binding(k.a, expected.identity_id(), k.recovery)));

  struct Step {
    const char* name;
    std::function<Result<GrownLog, IdentityError>(OpenedIdentity, ByteView, const LinkHash&)>
        produce;
    std::function<void(LogBuilder&)> expect;
    std::vector<const TestDevice*> trusted;
  };
  const LinkHash id = expected.identity_id();  // a copy: the builder grows below
  const std::vector<Step> steps = {
      {"add B",
       [&](OpenedIdentity i, ByteView log, const LinkHash& head) {
         return add_device(std::move(i), log, head, k.a.key, request_for(k.b, id, "phone"));
       },
       [&](LogBuilder& log) { log.add(k.a, k.b, "phone"); },
       {&k.a, &k.b}},
      {"remove A by B",
       [&](OpenedIdentity i, ByteView log, const LinkHash& head) {
         return remove_device(std::move(i), log, head, k.b.key, k.a.id);
       },
       [&](LogBuilder& log) { log.remove(k.b, k.a.id); },
       {&k.b}},
      {"recover onto C",
       [&](OpenedIdentity i, ByteView log, const LinkHash& head) {
         return recover_identity(std::move(i), log, head, k.recovery.key,
                                 request_for(k.c, id, "tablet"));
       },
       [&](LogBuilder& log) { log.recover(k.recovery, k.c, "tablet"); },
       {&k.c}},
      {"add A back by C",
       [&](OpenedIdentity i, ByteView log, const LinkHash& head) {
         return add_device(std::move(i), log, head, k.c.key, request_for(k.a, id, "laptop again"));
       },
       [&](LogBuilder& log) { log.add(k.c, k.a, "laptop again"); },
       {&k.a, &k.c}},
  };
  Bytes log = created;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const LinkHash head = expected.head();
    const Bytes next = value_of(step.produce(opened(log, binding), log, head));
    step.expect(expected);
    ASSERT_EQ(Hex(next), Hex(expected.bytes()));
    const OpenedIdentity identity = opened(next, binding);
    EXPECT_EQ(identity.devices.size(), step.trusted.size());
    for (const TestDevice* device : step.trusted) {
      EXPECT_TRUE(identity.devices.contains(device->id));
    }
    log = next;
  }
}

// A log whose entry heads declare six items grows with six-item heads.
TEST(Producers, KeepTheLogsItemCount) {
  const Keys& k = keys();
  LogBuilder six(6);
  six.create(k.a);
  const Bytes binding = test::make_recovery_binding(k.a, six.identity_id(), k.recovery);
  const Bytes six_bytes = six.bytes();
  const Bytes grown = value_of(add_device(opened(six_bytes, binding), six_bytes, six.head(),
                                          k.a.key, request_for(k.b, six.identity_id(), "phone")));
  six.add(k.a, k.b, "phone");
  EXPECT_EQ(Hex(grown), Hex(six.bytes()));
  const auto decoded = decode_log(grown);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->item_count, 6);
}

TEST(Producers, LabelLimit) {
  const Keys& k = keys();
  const Bytes at_limit = value_of(create_identity(k.a.key, std::string(256, 'a')));
  const auto decoded = decode_log(at_limit);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->entries.front().label.size(), 256u);
  const auto refused = create_identity(k.a.key, std::string(257, 'a'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), IdentityError::of(IdentityErrorKind::LabelTooLong));
}

// Everything a producer refuses, each from the same log: A created it and added B, B added C, and
// A removed C, so A and B are trusted. D's key was never used.
TEST(Producers, Refusals) {
  using K = IdentityErrorKind;
  const Keys& k = keys();
  LogBuilder base;
  base.create(k.a, "laptop").add(k.a, k.b, "phone").add(k.b, k.c, "tablet").remove(k.a, k.c.id);
  const Bytes log = base.bytes();
  const Bytes binding = test::make_recovery_binding(k.a, base.identity_id(), k.recovery);
  const LinkHash id = base.identity_id();
  const LinkHash& head = base.head();
  LinkHash stale = base.log().entries[2].link;
  LinkHash other_id = id;
  other_id[0] ^= 1;
  Bytes changed = request_for(k.d, id, "desktop");
  changed[100] ^= 1;
  const Bytes request_d = request_for(k.d, id, "desktop");
  constexpr uint64_t kNext = 4;

  struct Case {
    const char* name;
    std::function<Result<GrownLog, IdentityError>(OpenedIdentity)> produce;
    IdentityError expected;
  };
  const std::vector<Case> cases = {
      {"add on a stale head",
       [&](OpenedIdentity i) { return add_device(std::move(i), log, stale, k.a.key, request_d); },
       IdentityError::of(K::StaleHead)},
      {"remove on a stale head",
       [&](OpenedIdentity i) { return remove_device(std::move(i), log, stale, k.a.key, k.b.id); },
       IdentityError::of(K::StaleHead)},
      {"recover on a stale head",
       [&](OpenedIdentity i) {
         return recover_identity(std::move(i), log, stale, k.recovery.key, request_d);
       },
       IdentityError::of(K::StaleHead)},
      {"a request for another identity",
       [&](OpenedIdentity i) {
         return add_device(std::move(i), log, head, k.a.key, request_for(k.d, other_id, "desktop"));
       },
       IdentityError::of(K::RequestForAnotherIdentity)},
      {"a request with a changed byte",
       [&](OpenedIdentity i) { return add_device(std::move(i), log, head, k.a.key, changed); },
       IdentityError::of(K::BadRequestSignature)},
      {"a request cut short",
       [&](OpenedIdentity i) {
         return add_device(std::move(i), log, head, k.a.key,
                           ByteView(request_d).first(request_d.size() - 1));
       },
       IdentityError::malformed_request()},
      {"adding a trusted key",
       [&](OpenedIdentity i) {
         return add_device(std::move(i), log, head, k.a.key, request_for(k.b, id, "phone"));
       },
       IdentityError::of(K::DeviceAlreadyTrusted, kNext)},
      {"recovering onto a trusted key",
       [&](OpenedIdentity i) {
         return recover_identity(std::move(i), log, head, k.recovery.key,
                                 request_for(k.a, id, "x"));
       },
       IdentityError::of(K::DeviceAlreadyTrusted, kNext)},
      {"adding by a device never trusted",
       [&](OpenedIdentity i) { return add_device(std::move(i), log, head, k.d.key, request_d); },
       IdentityError::of(K::UnknownSigner, kNext)},
      {"removing by a removed device",
       [&](OpenedIdentity i) { return remove_device(std::move(i), log, head, k.c.key, k.b.id); },
       IdentityError::of(K::UnknownSigner, kNext)},
      {"adding by the recovery key",
       [&](OpenedIdentity i) {
         return add_device(std::move(i), log, head, k.recovery.key, request_d);
       },
       IdentityError::of(K::UnknownSigner, kNext)},
      {"recovering with a key that is not the binding's",
       [&](OpenedIdentity i) {
         return recover_identity(std::move(i), log, head, k.other_recovery.key, request_d);
       },
       IdentityError::of(K::UnknownSigner, kNext)},
      {"recovering with a device key",
       [&](OpenedIdentity i) {
         return recover_identity(std::move(i), log, head, k.a.key, request_d);
       },
       IdentityError::of(K::UnknownSigner, kNext)},
      {"removing a removed device",
       [&](OpenedIdentity i) { return remove_device(std::move(i), log, head, k.a.key, k.c.id); },
       IdentityError::of(K::UnknownDevice, kNext)},
      {"removing a device never trusted",
       [&](OpenedIdentity i) { return remove_device(std::move(i), log, head, k.a.key, k.d.id); },
       IdentityError::of(K::UnknownDevice, kNext)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = c.produce(opened(log, binding));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(kind_name(refused.error()), kind_name(c.expected));
    EXPECT_EQ(refused.error(), c.expected);
  }

  // The only device, which may remove another but not itself.
  LogBuilder alone;
  alone.create(k.a);
  const Bytes alone_binding = test::make_recovery_binding(k.a, alone.identity_id(), k.recovery);
  const Bytes alone_bytes = alone.bytes();
  const auto last =
      remove_device(opened(alone_bytes, alone_binding), alone_bytes, alone.head(), k.a.key, k.a.id);
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error(), IdentityError::of(K::LastDevice, 1));

  // A recovery binding is made by the first device only, even one trusted no longer.
  auto by_key = open_identity(base.log(), k.recovery.key.verifying_key());
  ASSERT_TRUE(by_key.ok());
  const auto by_b = create_recovery_binding(*by_key, k.b.key);
  ASSERT_FALSE(by_b.ok());
  EXPECT_EQ(by_b.error(), IdentityError::of(K::NotCreator));
  EXPECT_TRUE(create_recovery_binding(*by_key, k.a.key).ok());
}

// synthetic is an opened identity that no replay produced: `entries` entries whose content only
// the limits look at, A and B trusted, and the head the last link.
OpenedIdentity synthetic(size_t entries, size_t last_payload_size) {
  const Keys& k = keys();
  IdentityLog log;
  log.entries.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    IdentityEntry& entry = log.entries[i];
    entry.seq = i;
    entry.kind = i == 0 ? EventKind::Create : EventKind::AddDevice;
    entry.link[0] = static_cast<uint8_t>(i);
    entry.link[1] = static_cast<uint8_t>(i >> 8);
    entry.link[2] = static_cast<uint8_t>(i >> 16);
  }
  // Only the entries that are encoded need a signature of the right size.
  if (entries <= 2) {
    for (IdentityEntry& entry : log.entries) {
      entry.signature.resize(sign::kHybridSignatureSize);
      entry.payload.resize(sign::kHybridPublicKeySize);
    }
    log.entries.back().payload.resize(last_payload_size);
  }
  TrustedDevices devices;
  devices.emplace(k.a.id, TrustedDevice{DeviceKey(k.a.key.verifying_key()), 0});
  devices.emplace(k.b.id, TrustedDevice{DeviceKey(k.b.key.verifying_key()), 1});
  return OpenedIdentity{std::move(log), k.recovery.key.verifying_key(), std::move(devices)};
}

TEST(Producers, EntryLimit) {
  const Keys& k = keys();
  // The entries' bytes are not looked at before the limits, so the outer head stands for them.
  // 99,999 entries leave room for one more: the entry goes on to the replay's steps (which this
  // synthetic state refuses: C is not trusted).
  OpenedIdentity room = synthetic(kMaxLogEntries - 1, 0);
  const LinkHash room_head = room.head();
  const auto next = remove_device(std::move(room), encode_log_head(kMaxLogEntries - 1), room_head,
                                  k.c.key, k.b.id);
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), IdentityError::of(IdentityErrorKind::UnknownSigner, kMaxLogEntries - 1));

  OpenedIdentity full = synthetic(kMaxLogEntries, 0);
  const LinkHash full_head = full.head();
  const auto refused =
      remove_device(std::move(full), encode_log_head(kMaxLogEntries), full_head, k.a.key, k.b.id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            IdentityError::of(IdentityErrorKind::TooManyEntries, kMaxLogEntries + 1));
}

TEST(Producers, SizeLimit) {
  const Keys& k = keys();
  // Two entries, the second with a large payload, then a RemoveDevice: find the payload size that
  // makes the new log exactly 16 MiB (every head's size stays the same near it).
  const auto remove_from = [&](size_t payload_size) {
    OpenedIdentity identity = synthetic(2, payload_size);
    const LinkHash head = identity.head();
    const Bytes encoded = encode_log(identity.log).value();
    auto grown = remove_device(std::move(identity), encoded, head, k.a.key, k.b.id);
    if (grown) {
      // The input's entries come through as they were, the new entry after them.
      EXPECT_EQ(Hex(grown->entries), Hex(ByteView(encoded).subspan(1)));
      EXPECT_TRUE(decode_log(grown->joined()).ok());
    }
    return grown;
  };
  const size_t probe = kMaxLogSize - 100000;
  const auto small = remove_from(probe);
  ASSERT_TRUE(small.ok());
  const size_t at_limit = probe + (kMaxLogSize - small->size());

  const auto largest = remove_from(at_limit);
  ASSERT_TRUE(largest.ok()) << kind_name(largest.error());
  EXPECT_EQ(largest->size(), kMaxLogSize);
  const auto refused = remove_from(at_limit + 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), IdentityError::of(IdentityErrorKind::LogTooLarge, kMaxLogSize + 1));
}

}  // namespace
}  // namespace nemb::identity
