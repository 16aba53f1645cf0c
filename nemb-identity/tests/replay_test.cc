// Replaying identity logs built and signed here: every event kind, every replay failure kind,
// recovery, and the pinned opening through a recovery binding.
#include "nemb-identity/replay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nemb-identity/recovery_binding.h"
#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;
using test::LogBuilder;
using test::TestDevice;

// The keys every test shares: four devices, the recovery key and a second recovery key.
struct Keys {
  // The tests tell devices apart by id, so the six keys must differ. a to d play the identity's
  // devices; the two recovery keys let a test hand the replay the wrong one.
  TestDevice a = test::make_device(1);
  TestDevice b = test::make_device(2);
  TestDevice c = test::make_device(3);
  TestDevice d = test::make_device(4);
  TestDevice recovery = test::make_device(10);
  TestDevice other_recovery = test::make_device(11);
};

// The keys are built on the first call and shared by every later one. They come back const, so one
// test cannot change what another sees.
const Keys& keys() {
  static const Keys k;
  return k;
}

// Gives the text an assertion prints on failure. The error is read only when the result holds no
// value, so this works for either outcome.
std::string kind_name(const Result<TrustedDevices, IdentityError>& result) {
  return result ? "success" : std::string(identity_error_name(result.error().kind));
}

// Passes on only the entries and the verifying half of r's key. The log's item_count does not
// reach the replay.
Result<TrustedDevices, IdentityError> replay_with(const IdentityLog& log, const TestDevice& r) {
  return replay(log.entries, r.key.verifying_key());
}

// Looks the device up by id alone; a test that cares about the stored key compares its encoding
// separately.
bool trusted(const TrustedDevices& devices, const TestDevice& device) {
  return devices.contains(device.id);
}

TEST(Replay, SingleCreate) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a);
  const auto devices = replay_with(log.log(), k.recovery);
  ASSERT_TRUE(devices.ok()) << kind_name(devices);
  EXPECT_EQ(devices->size(), 1u);
  EXPECT_TRUE(trusted(*devices, k.a));
  EXPECT_EQ(Hex(log.head()), Hex(log.identity_id()));

  // The trusted key is the payload; the Create's key was parsed to check its own signature.
  EXPECT_EQ(Hex(devices->at(k.a.id).key.encoding()), Hex(k.a.encoding));
  EXPECT_TRUE(devices->at(k.a.id).key.is_parsed());
}

TEST(Replay, EveryEventKindInOneLog) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a)
      .add(k.a, k.b, "phone")
      .add(k.b, k.c, "tablet")
      .remove(k.a, k.b.id)
      .add(k.c, k.b, "phone again")  // a removed device comes back
      .remove(k.b, k.b.id)           // and removes itself while others remain
      .recover(k.recovery, k.d, "new laptop")
      .add(k.d, k.a, "old laptop back");

  // After each prefix, the trusted set is as the events say.
  const std::vector<std::vector<const TestDevice*>> expected = {
      {&k.a},       {&k.a, &k.b}, {&k.a, &k.b, &k.c}, {&k.a, &k.c}, {&k.a, &k.b, &k.c},
      {&k.a, &k.c}, {&k.d},       {&k.a, &k.d},
  };
  const auto& entries = log.log().entries;
  // Replays each prefix from scratch. n starts at 1 because an empty log is a failure, and
  // expected[n - 1] is the set after n entries: n = 4 ends with the removal of b and leaves a and
  // c.
  for (size_t n = 1; n <= entries.size(); ++n) {
    SCOPED_TRACE(n);
    const auto devices = replay(std::span(entries).first(n), k.recovery.key.verifying_key());
    ASSERT_TRUE(devices.ok()) << kind_name(devices);
    // The equal size together with the lookups below proves the exact set. The lookups alone would
    // miss a device that should have been dropped.
    EXPECT_EQ(devices->size(), expected[n - 1].size());
    for (const TestDevice* device : expected[n - 1]) {
      EXPECT_TRUE(trusted(*devices, *device));
    }
  }

  // The decoded form of the log replays the same way.
  const auto decoded = decode_log(log.bytes());
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(replay_with(*decoded, k.recovery).ok());
}

// A log in which every device adds the next parses every device's key once; only the
// kParsedDeviceKeys devices that signed last keep it. A device whose parsed key was given up (the
// first one) verifies again when it signs once more, and a device removed after it signed leaves
// the bound's bookkeeping without harm.
TEST(Replay, ParsedDeviceKeysStayWithinTheirBound) {
  const Keys& k = keys();
  std::vector<TestDevice> chain;
  for (size_t i = 0; i < kParsedDeviceKeys + 4; ++i) {
    chain.push_back(test::make_device(static_cast<uint8_t>(100 + i)));
  }
  LogBuilder log;
  log.create(chain[0]);
  for (size_t i = 1; i < chain.size(); ++i) {
    log.add(chain[i - 1], chain[i]);
  }
  log.remove(chain[0], chain[chain.size() - 2].id).add(chain.back(), k.a);

  const auto devices = replay_with(log.log(), k.recovery);
  ASSERT_TRUE(devices.ok()) << kind_name(devices);
  EXPECT_EQ(devices->size(), chain.size());
  size_t parsed = 0;
  for (const auto& [id, device] : *devices) {
    parsed += device.key.is_parsed() ? 1 : 0;
  }
  // The removed device still holds its place among the most recent signers.
  EXPECT_EQ(parsed, kParsedDeviceKeys - 1);
  EXPECT_TRUE(devices->at(chain[0].id).key.is_parsed());
  EXPECT_FALSE(devices->at(chain[1].id).key.is_parsed());
  EXPECT_TRUE(devices->at(chain.back().id).key.is_parsed());
  EXPECT_FALSE(devices->at(k.a.id).key.is_parsed());
}

TEST(Replay, DeviceKeysAreParsedWhenTheDeviceFirstSigns) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a).add(k.a, k.b).add(k.a, k.c).add(k.b, k.d);
  const auto devices = replay_with(log.log(), k.recovery);
  ASSERT_TRUE(devices.ok()) << kind_name(devices);
  EXPECT_TRUE(devices->at(k.a.id).key.is_parsed());
  EXPECT_TRUE(devices->at(k.b.id).key.is_parsed());
  EXPECT_FALSE(devices->at(k.c.id).key.is_parsed());
  EXPECT_FALSE(devices->at(k.d.id).key.is_parsed());

  // An unparsed key parses on demand into the device's key.
  DeviceKey key = devices->at(k.c.id).key;
  EXPECT_EQ(Hex(sign::encode_verifying_key(key.verifying_key())), Hex(k.c.encoding));
  EXPECT_TRUE(key.is_parsed());
  EXPECT_FALSE(DeviceKey::checked(FixedView<sign::kHybridPublicKeySize>([&] {
                 sign::HybridPublicKey bad = k.c.encoding;
                 std::fill(bad.begin(), bad.begin() + 31, 0xff);
                 bad[31] = 0x7f;
                 return bad;
               }()))
                   .has_value());
}

TEST(Replay, SixAndSevenItemLogsReplayAlike) {
  const Keys& k = keys();
  // Builds the same events with both item counts. The count must survive encoding and decoding,
  // and the outcome of the replay must not depend on it.
  for (const uint8_t count : {uint8_t{6}, uint8_t{7}}) {
    SCOPED_TRACE(count);
    LogBuilder log(count);
    // b removes the device that added it. Being the creator gives a no lasting privilege, and one
    // trusted device remains, so the removal is allowed.
    log.create(k.a).add(k.a, k.b).remove(k.b, k.a.id);
    const auto decoded = decode_log(log.bytes());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->item_count, count);
    const auto devices = replay_with(*decoded, k.recovery);
    ASSERT_TRUE(devices.ok()) << kind_name(devices);
    EXPECT_EQ(devices->size(), 1u);
    EXPECT_TRUE(trusted(*devices, k.b));
  }
}

TEST(Replay, RecoverDropsEveryEarlierDevice) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a).add(k.a, k.b).add(k.a, k.c).recover(k.recovery, k.d);
  const auto devices = replay_with(log.log(), k.recovery);
  ASSERT_TRUE(devices.ok()) << kind_name(devices);
  EXPECT_EQ(devices->size(), 1u);
  EXPECT_TRUE(trusted(*devices, k.d));

  // A device dropped by the recovery can no longer sign.
  log.add(k.b, k.c);
  const auto after = replay_with(log.log(), k.recovery);
  ASSERT_FALSE(after.ok());
  // Entries are counted from 0: Create 0, two AddDevice 1 and 2, Recover 3, so b's new entry is 4.
  // c was dropped as well, so adding it would not be a duplicate; the signer is what fails.
  EXPECT_EQ(after.error(), IdentityError::of(IdentityErrorKind::UnknownSigner, 4));
}

TEST(Replay, RecoveryKeyMattersOnlyForRecoverEntries) {
  const Keys& k = keys();
  LogBuilder plain;
  plain.create(k.a).add(k.a, k.b);
  EXPECT_TRUE(replay_with(plain.log(), k.recovery).ok());
  EXPECT_TRUE(replay_with(plain.log(), k.other_recovery).ok());
  // Even the key of one of the log's own devices will do as the recovery key here, since no entry
  // is checked against it.
  EXPECT_TRUE(replay_with(plain.log(), k.a).ok());

  LogBuilder recovered;
  recovered.create(k.a).recover(k.recovery, k.b);
  EXPECT_TRUE(replay_with(recovered.log(), k.recovery).ok());
  // The Recover at position 1 names k.recovery as its signer. That is not the id of the key passed
  // in, so the result is UnknownSigner and not a bad signature.
  const auto wrong = replay_with(recovered.log(), k.other_recovery);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), IdentityError::of(IdentityErrorKind::UnknownSigner, 1));
}

// Each case builds a log that breaks one rule; every entry is signed and linked correctly unless
// the case says otherwise, so the replay reaches the rule under test.
struct FailureCase {
  const char* name;
  // Taking the keys as a parameter lets lambdas without captures and the plain function swapped()
  // stand in the same table.
  std::function<IdentityLog(const Keys&)> build;
  // Compared as a whole, so a case fixes the entry position or the reason constant as well as the
  // kind.
  IdentityError expected;
};

// Both moved entries are intact and signed by a, but position 1 now holds the entry with seq 2.
// Its link no longer follows from the one before it either, so the expected SequenceMismatch also
// pins that the sequence is checked before the link.
IdentityLog swapped(const Keys& k) {
  LogBuilder log;
  log.create(k.a).add(k.a, k.b).add(k.a, k.c);
  IdentityLog out = log.log();
  std::swap(out.entries[1], out.entries[2]);
  return out;
}

// Works on its own copy of the log. Only the link of entry i is renewed, so an entry after it
// would still be chained to the old link; the callers therefore pass the index of the last entry.
IdentityLog relinked_after(IdentityLog log, size_t i) {
  // Recomputes the link of entry i over its (changed) fields, so only the rule under test breaks.
  const LinkHash prev = i == 0 ? LinkHash{} : log.entries[i - 1].link;
  // The link covers the signature as well as the message, so a changed signature needs this step
  // just as a changed field does.
  log.entries[i].link = link_hash(entry_message(prev, log.entries[i]), log.entries[i].signature);
  return log;
}

// Drops the last byte, 1984 to 1983, while the callers still sign with the full key and name the
// full key's id, leaving the length as the broken rule.
Bytes short_key(const TestDevice& device) {
  return Bytes(device.encoding.begin(), device.encoding.end() - 1);
}

// A 1984-byte key whose Ed25519 part is not a curve point (y = p, not reduced).
Bytes unparsable_key(const TestDevice& device) {
  // Only bytes 0 to 31 are replaced. The length stays right, so a length check passes and parsing
  // is what fails.
  Bytes key(device.encoding.begin(), device.encoding.end());
  key[0] = 0xed;
  std::fill(key.begin() + 1, key.begin() + 31, 0xff);
  key[31] = 0x7f;
  return key;
}

const std::vector<FailureCase>& failure_cases() {
  using K = IdentityErrorKind;
  using test::draft;
  static const std::vector<FailureCase> cases = {
      {"empty log", [](const Keys&) { return IdentityLog{}; }, IdentityError::of(K::EmptyLog)},
      {"first entry is not a Create",
       [](const Keys& k) {
         LogBuilder log;
         log.add(k.a, k.b);
         return log.log();
       },
       IdentityError::unexpected_event(kAnotherEvent)},
      {"a second Create",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).create(k.b);
         return log.log();
       },
       IdentityError::unexpected_event(kLaterCreate, 1)},
      {"Create signer is not its own key",
       [](const Keys& k) {
         LogBuilder log;
         log.append(draft(0, EventKind::Create, test::bytes_of(k.a.encoding), "x", k.b.id),
                    k.a.key);
         return log.log();
       },
       IdentityError::of(K::UnknownSigner, 0)},
      {"Create signed by another key",
       [](const Keys& k) {
         LogBuilder log;
         log.append(draft(0, EventKind::Create, test::bytes_of(k.a.encoding), "x", k.a.id),
                    k.b.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 0)},
      {"Create with a 1983-byte key",
       [](const Keys& k) {
         LogBuilder log;
         log.append(draft(0, EventKind::Create, short_key(k.a), "x", k.a.id), k.a.key);
         return log.log();
       },
       IdentityError::of(K::MalformedLog, 0)},
      {"Create with an unparsable key",
       [](const Keys& k) {
         LogBuilder log;
         log.append(draft(0, EventKind::Create, unparsable_key(k.a), "x", k.a.id), k.a.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 0)},
      {"entries swapped", swapped, IdentityError::of(K::SequenceMismatch, 1)},
      {"seq skips one",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(
             draft(2, EventKind::AddDevice, test::bytes_of(k.b.encoding), "x", k.a.id), k.a.key);
         return log.log();
       },
       IdentityError::of(K::SequenceMismatch, 1)},
      {"label changed after signing",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b, "phone").add(k.b, k.c);
         IdentityLog out = log.log();
         out.entries[1].label[0] = 'P';
         return out;
       },
       IdentityError::of(K::LinkMismatch, 1)},
      {"signature changed, link recomputed",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b);
         IdentityLog out = log.log();
         out.entries[1].signature[100] ^= 1;
         return relinked_after(out, 1);
       },
       IdentityError::of(K::BadEntrySignature, 1)},
      {"signature of another entry",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).add(k.a, k.c);
         IdentityLog out = log.log();
         out.entries[2].signature = out.entries[1].signature;
         return relinked_after(out, 2);
       },
       IdentityError::of(K::BadEntrySignature, 2)},
      {"AddDevice by an unknown device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.b, k.c);
         return log.log();
       },
       IdentityError::of(K::UnknownSigner, 1)},
      {"AddDevice by a removed device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).remove(k.a, k.b.id).add(k.b, k.c);
         return log.log();
       },
       IdentityError::of(K::UnknownSigner, 3)},
      {"RemoveDevice by an unknown device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).remove(k.c, k.b.id);
         return log.log();
       },
       IdentityError::of(K::UnknownSigner, 2)},
      {"signer names a trusted device, another key signed",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(
             draft(1, EventKind::AddDevice, test::bytes_of(k.b.encoding), "x", k.a.id), k.b.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 1)},
      {"AddDevice of a trusted device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).add(k.b, k.a);
         return log.log();
       },
       IdentityError::of(K::DeviceAlreadyTrusted, 2)},
      {"AddDevice with a 1983-byte key",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(draft(1, EventKind::AddDevice, short_key(k.b), "x", k.a.id),
                                k.a.key);
         return log.log();
       },
       IdentityError::of(K::MalformedLog, 1)},
      {"AddDevice with a 1985-byte key",
       [](const Keys& k) {
         Bytes key = test::bytes_of(k.b.encoding);
         key.push_back(0);
         LogBuilder log;
         log.create(k.a).append(draft(1, EventKind::AddDevice, key, "x", k.a.id), k.a.key);
         return log.log();
       },
       IdentityError::of(K::MalformedLog, 1)},
      {"AddDevice with an unparsable key",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(draft(1, EventKind::AddDevice, unparsable_key(k.b), "x", k.a.id),
                                k.a.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 1)},
      {"RemoveDevice of an unknown device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).remove(k.a, k.c.id);
         return log.log();
       },
       IdentityError::of(K::UnknownDevice, 2)},
      {"RemoveDevice of a removed device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).add(k.a, k.c).remove(k.a, k.b.id).remove(k.a, k.b.id);
         return log.log();
       },
       IdentityError::of(K::UnknownDevice, 4)},
      {"RemoveDevice of the only device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).remove(k.a, k.a.id);
         return log.log();
       },
       IdentityError::of(K::LastDevice, 1)},
      {"RemoveDevice leaving none after a removal",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).add(k.a, k.b).remove(k.a, k.a.id).remove(k.b, k.b.id);
         return log.log();
       },
       IdentityError::of(K::LastDevice, 3)},
      {"Recover signed by a device",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).recover(k.a, k.b);
         return log.log();
       },
       IdentityError::of(K::UnknownSigner, 1)},
      {"Recover naming the recovery key, signed by another",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(
             draft(1, EventKind::Recover, test::bytes_of(k.b.encoding), "x", k.recovery.id),
             k.a.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 1)},
      {"Recover with a 1983-byte key",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(draft(1, EventKind::Recover, short_key(k.b), "x", k.recovery.id),
                                k.recovery.key);
         return log.log();
       },
       IdentityError::of(K::MalformedLog, 1)},
      {"Recover with an unparsable key",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).append(
             draft(1, EventKind::Recover, unparsable_key(k.b), "x", k.recovery.id), k.recovery.key);
         return log.log();
       },
       IdentityError::of(K::BadEntrySignature, 1)},
      {"a failure ends the replay before later ones",
       [](const Keys& k) {
         LogBuilder log;
         log.create(k.a).remove(k.a, k.c.id).create(k.b);
         return log.log();
       },
       IdentityError::of(K::UnknownDevice, 1)},
  };
  return cases;
}

TEST(Replay, FailureKinds) {
  const Keys& k = keys();
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    const IdentityLog log = c.build(k);
    const auto devices = replay_with(log, k.recovery);
    ASSERT_FALSE(devices.ok());
    // Comparing the names first makes a wrong kind readable in the output; the full comparison
    // after it also covers the position or reason.
    EXPECT_EQ(identity_error_name(devices.error().kind), identity_error_name(c.expected.kind));
    EXPECT_EQ(devices.error(), c.expected);
  }
}

// --- Recovery bindings and the pinned opening ---

class PinnedOpening : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the signing is not repeated for each test. The log must come
  // first, because the binding is made over its identity id; that id is fixed by the Create and
  // does not change with the entries after it.
  static void SetUpTestSuite() {
    const Keys& k = keys();
    log_ = new LogBuilder();
    // Entries 0, 1 and 2. The Recover at 2 leaves c as the one trusted device and makes the
    // outcome depend on the recovery key taken from the binding.
    log_->create(k.a).add(k.a, k.b).recover(k.recovery, k.c);
    binding_ = new Bytes(test::make_recovery_binding(k.a, log_->identity_id(), k.recovery));
  }
  static void TearDownTestSuite() {
    delete log_;
    delete binding_;
  }

  // Does both steps as a caller would: parse the binding, then open the log with it and the pinned
  // id. A parse error comes back through the same result type, so the tests need not tell the two
  // stages apart.
  static Result<OpenedIdentity, IdentityError> open(const IdentityLog& log, ByteView binding,
                                                    const LinkHash& pinned) {
    const auto parsed = parse_recovery_binding(binding);
    if (!parsed) {
      return fail(parsed.error());
    }
    return open_pinned(log, *parsed, pinned);
  }

  // Owned by the suite and shared by its tests, so a test that needs an altered log or binding
  // changes a copy.
  static LogBuilder* log_;
  static Bytes* binding_;
};

LogBuilder* PinnedOpening::log_ = nullptr;
Bytes* PinnedOpening::binding_ = nullptr;

TEST_F(PinnedOpening, GoodBinding) {
  const auto opened = open(log_->log(), *binding_, log_->identity_id());
  ASSERT_TRUE(opened.ok()) << identity_error_name(opened.error().kind);
  EXPECT_EQ(opened->devices.size(), 1u);
  // a signed the binding but is no longer trusted after the recovery. The binding is still
  // accepted, since it is checked against the log's first key and not against the final set.
  EXPECT_TRUE(opened->devices.contains(keys().c.id));
  EXPECT_EQ(Hex(opened->identity_id()), Hex(log_->identity_id()));
  EXPECT_EQ(Hex(opened->head()), Hex(log_->head()));
  EXPECT_EQ(opened->log, log_->log());
}

TEST_F(PinnedOpening, BindingLayout) {
  const auto parsed = parse_recovery_binding(*binding_);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Hex(parsed->identity_id), Hex(log_->identity_id()));
  EXPECT_EQ(Hex(parsed->recovery_key_encoding), Hex(keys().recovery.encoding));
  EXPECT_EQ(Hex(ByteView(*binding_).subspan(32, 1984)), Hex(keys().recovery.encoding));
  EXPECT_EQ(Hex(encode_recovery_binding(*parsed)), Hex(*binding_));

  for (const size_t size : {size_t{5388}, size_t{5390}, size_t{0}}) {
    SCOPED_TRACE(size);
    Bytes resized = *binding_;
    resized.resize(size);
    const auto failed = parse_recovery_binding(resized);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), IdentityError::of(IdentityErrorKind::MalformedRecoveryBinding));
  }
  // A recovery key whose Ed25519 part is not a point makes the binding malformed.
  Bytes bad_key = *binding_;
  const Bytes unparsable = unparsable_key(keys().recovery);
  std::copy(unparsable.begin(), unparsable.begin() + 32, bad_key.begin() + 32);
  const auto failed = parse_recovery_binding(bad_key);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), IdentityError::of(IdentityErrorKind::MalformedRecoveryBinding));
}

TEST_F(PinnedOpening, Failures) {
  using K = IdentityErrorKind;
  const Keys& k = keys();
  LinkHash other_id = log_->identity_id();
  // A single flipped bit is enough to make a pin that matches neither the log nor the binding.
  other_id[0] ^= 1;

  // Another identity whose binding is good in itself.
  LogBuilder other_log;
  other_log.create(k.b);
  // Used with its own id as the pin, so binding and pin agree with each other and the log is the
  // odd one out. That must still be an IdentityMismatch.
  const Bytes other_binding = test::make_recovery_binding(k.b, other_log.identity_id(), k.recovery);

  LogBuilder starts_with_add;
  starts_with_add.add(k.a, k.b);

  struct Case {
    const char* name;
    IdentityLog log;
    Bytes binding;
    LinkHash pinned;
    IdentityError expected;
  };
  // The cases follow the order of the opening: the identity against the pin, the binding's
  // signature by the first device, then the replay. A binding that a signs for the other recovery
  // key passes the first two steps and fails at entry 2, whose Recover names the original recovery
  // key.
  const std::vector<Case> cases = {
      {"pinned id is not the binding's", log_->log(), *binding_, other_id,
       IdentityError::of(K::IdentityMismatch)},
      {"binding and pin name another identity", log_->log(), other_binding, other_log.identity_id(),
       IdentityError::of(K::IdentityMismatch)},
      {"binding signed by another key", log_->log(),
       test::make_recovery_binding(k.b, log_->identity_id(), k.recovery), log_->identity_id(),
       IdentityError::of(K::BadBinding)},
      {"binding for another recovery key, signature of the first", log_->log(),
       [&] {
         // The replacement key is valid and parses, so the binding reaches the signature check;
         // there the signature still covers the first recovery key.
         Bytes b = *binding_;
         std::copy(k.other_recovery.encoding.begin(), k.other_recovery.encoding.end(),
                   b.begin() + 32);
         return b;
       }(),
       log_->identity_id(), IdentityError::of(K::BadBinding)},
      {"binding with the other recovery key, signed", log_->log(),
       test::make_recovery_binding(k.a, log_->identity_id(), k.other_recovery), log_->identity_id(),
       IdentityError::of(K::UnknownSigner, 2)},
      {"empty log", IdentityLog{}, *binding_, log_->identity_id(), IdentityError::of(K::EmptyLog)},
      {"log starts with another event", starts_with_add.log(), *binding_, log_->identity_id(),
       IdentityError::unexpected_event(kAnotherEvent)},
      {"first key does not parse",
       [&] {
         IdentityLog log = log_->log();
         // The first key is needed to check the binding, so its wrong length shows up as
         // BadBinding before the replay could call the log malformed. The entry keeps its stored
         // link.
         log.entries[0].payload.pop_back();
         return log;
       }(),
       *binding_, log_->identity_id(), IdentityError::of(K::BadBinding)},
      {"replay fails after a good binding",
       [&] {
         IdentityLog log = log_->log();
         // Changes the last entry without renewing its link. The binding depends on the first
         // entry alone, so it still holds and the replay reports the fault at position 2.
         log.entries[2].label += "!";
         return log;
       }(),
       *binding_, log_->identity_id(), IdentityError::of(K::LinkMismatch, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = open(c.log, c.binding, c.pinned);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(identity_error_name(opened.error().kind), identity_error_name(c.expected.kind));
    EXPECT_EQ(opened.error(), c.expected);
  }
}

TEST(OpenIdentity, KeepsLogKeyAndDevices) {
  const Keys& k = keys();
  LogBuilder log;
  log.create(k.a).add(k.a, k.b);
  // Takes the recovery key directly, so no binding or pinned id is involved. The log has no
  // Recover entry, and the key must be kept all the same.
  const auto opened = open_identity(log.log(), k.recovery.key.verifying_key());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->devices.size(), 2u);
  EXPECT_EQ(Hex(opened->head()), Hex(log.head()));
  EXPECT_EQ(Hex(sign::encode_verifying_key(opened->recovery_key)), Hex(k.recovery.encoding));
}

}  // namespace
}  // namespace nemb::identity
