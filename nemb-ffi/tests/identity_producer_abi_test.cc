// Making identity logs through the exports, as a C caller does: a life cycle that creates an
// identity, adds a device, removes the first and recovers onto a third, checked after every step
// with the verifying exports and the listings' records; and every refusal, each leaving its
// out-parameters untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using nemb_abi_test::Bytes;
using nemb_abi_test::is_sentinel;
using nemb_abi_test::sentinel;
using nemb_abi_test::take;

// Device is a signing identity opened from the raw identity seed whose 32 bytes are all `seed`.
class Device {
 public:
  explicit Device(uint8_t seed) {
    const Bytes identity_seed(NEMB_SEED_BYTES, seed);
    EXPECT_EQ(
        nemb_signing_identity_open(identity_seed.data(), identity_seed.size(), nullptr, &handle_),
        NEMB_OK);
    NembBuffer key = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(handle_, &key), NEMB_OK);
    public_key_ = take(key);
  }
  ~Device() { nemb_signing_identity_free(handle_); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const NembSigningIdentity* handle() const { return handle_; }
  const Bytes& public_key() const { return public_key_; }

 private:
  NembSigningIdentity* handle_ = nullptr;
  Bytes public_key_;
};

// Result is a produced buffer with the call's code and detail.
struct Result {
  int32_t code;
  NembDetail detail;
  Bytes bytes;
};

// call runs an export that writes one buffer, with the buffer and the detail set to values that
// show whether they were written: a failed call must leave the buffer as it was.
Result call(const std::function<int32_t(NembBuffer*, NembDetail*)>& run) {
  NembBuffer out = sentinel();
  NembDetail detail{0xFFFF, 0xFFFF};
  Result result{run(&out, &detail), detail, {}};
  if (result.code == NEMB_OK) {
    EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_NONE));
    EXPECT_EQ(detail.position, 0u);
    result.bytes = take(out);
  } else {
    EXPECT_TRUE(is_sentinel(out)) << "a failed call wrote its out-parameter";
  }
  return result;
}

Bytes ok(const Result& result) {
  EXPECT_EQ(result.code, NEMB_OK) << nemb_reason_message(result.detail.reason);
  return result.bytes;
}

Bytes create(const Device& device, const char* label) {
  return ok(call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_identity_create(device.handle(), label, out, detail);
  }));
}

Bytes bind(const Bytes& log, const Device& first, const Device& recovery) {
  return ok(call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_recovery_binding_create(log.data(), log.size(), first.handle(),
                                        recovery.public_key().data(), recovery.public_key().size(),
                                        out, detail);
  }));
}

Bytes request(const Device& device, const Bytes& id, const char* label) {
  return ok(call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_device_enrolment_request(device.handle(), id.data(), id.size(), label, out, detail);
  }));
}

Result add(const Bytes& log, const Bytes& binding, const Bytes& head, const Device& signer,
           const Bytes& req) {
  return call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_identity_add_device(log.data(), log.size(), binding.data(), binding.size(),
                                    head.data(), head.size(), signer.handle(), req.data(),
                                    req.size(), out, detail);
  });
}

Result recover(const Bytes& log, const Bytes& binding, const Bytes& head, const Device& recovery,
               const Bytes& req) {
  return call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_identity_recover(log.data(), log.size(), binding.data(), binding.size(),
                                 head.data(), head.size(), recovery.handle(), req.data(),
                                 req.size(), out, detail);
  });
}

Result remove(const Bytes& log, const Bytes& binding, const Bytes& head, const Device& signer,
              const Bytes& device_id) {
  return call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_identity_remove_device(log.data(), log.size(), binding.data(), binding.size(),
                                       head.data(), head.size(), signer.handle(), device_id.data(),
                                       device_id.size(), out, detail);
  });
}

// filled returns a record whose every byte is 0xA5, the value a failed call must leave.
template <typename Record>
Record filled() {
  Record record;
  std::memset(&record, 0xA5, sizeof record);
  return record;
}

template <typename Record>
bool is_filled(const Record& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0xA5; });
}

Bytes bytes_of(const uint8_t* data, size_t size) { return Bytes(data, data + size); }

template <typename Record>
std::string label_of(const Record& record) {
  return std::string(record.label, record.label_len);
}

// records_of takes the records out of a listing's buffer. The storage must be aligned for them and
// hold whole records, and every byte after a label (its NUL, the rest of the field and the
// padding at the end of the record) must be zero.
template <typename Record>
std::vector<Record> records_of(NembBuffer& buffer) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % alignof(Record), 0u);
  EXPECT_EQ(buffer.len % sizeof(Record), 0u);
  std::vector<Record> records(buffer.len / sizeof(Record));
  for (size_t i = 0; i < records.size(); ++i) {
    const uint8_t* raw = buffer.data + i * sizeof(Record);
    std::memcpy(&records[i], raw, sizeof(Record));
    EXPECT_LE(records[i].label_len, static_cast<uint32_t>(NEMB_MAX_DEVICE_LABEL_BYTES));
    const size_t label_end = offsetof(Record, label) + records[i].label_len;
    EXPECT_TRUE(
        std::all_of(raw + label_end, raw + sizeof(Record), [](uint8_t b) { return b == 0; }))
        << "record " << i;
  }
  nemb_buffer_free(&buffer);
  return records;
}

// Listing is nemb_identity_devices' output: its summary and its records.
struct Listing {
  NembIdentitySummary summary;
  std::vector<NembDevice> devices;

  Bytes head() const { return bytes_of(summary.head, sizeof summary.head); }

  // id_of returns the device id listed for a public key.
  Bytes id_of(const Device& device) const {
    for (const NembDevice& record : devices) {
      if (bytes_of(record.public_key, sizeof record.public_key) == device.public_key()) {
        return bytes_of(record.device_id, sizeof record.device_id);
      }
    }
    ADD_FAILURE() << "the device is not listed";
    return Bytes(NEMB_HASH_BYTES, 0);
  }
};

Listing devices(const Bytes& log, const Bytes& binding, const Bytes& id) {
  Listing listing{filled<NembIdentitySummary>(), {}};
  NembBuffer out = sentinel();
  NembDetail detail{0xFFFF, 0xFFFF};
  EXPECT_EQ(nemb_identity_devices(log.data(), log.size(), binding.data(), binding.size(), id.data(),
                                  id.size(), &listing.summary, &out, &detail),
            NEMB_OK)
      << nemb_reason_message(detail.reason);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_NONE));
  if (is_sentinel(out)) {
    return listing;
  }
  listing.devices = records_of<NembDevice>(out);
  EXPECT_EQ(listing.devices.size(), listing.summary.device_count);
  return listing;
}

// inspect runs nemb_device_enrolment_request_inspect; a failed call must leave the record as it
// was.
Result inspect(const Bytes& req, NembEnrolmentRequestInfo& info) {
  info = filled<NembEnrolmentRequestInfo>();
  NembDetail detail{0xFFFF, 0xFFFF};
  const int32_t code =
      nemb_device_enrolment_request_inspect(req.data(), req.size(), &info, &detail);
  if (code != NEMB_OK) {
    EXPECT_TRUE(is_filled(info)) << "a failed inspection wrote its out-parameter";
  }
  return Result{code, detail, {}};
}

// The verifying exports' view of a log: its device count, and whether it trusts each device.
uint64_t pinned_count(const Bytes& log, const Bytes& binding, const Bytes& id) {
  uint64_t count = 0;
  EXPECT_EQ(nemb_identity_verify_pinned(log.data(), log.size(), binding.data(), binding.size(),
                                        id.data(), id.size(), &count),
            NEMB_OK);
  return count;
}

bool trusts(const Bytes& log, const Device& recovery, const Device& device) {
  uint32_t trusted = 2;
  EXPECT_EQ(nemb_identity_trusts_device(log.data(), log.size(), recovery.public_key().data(),
                                        recovery.public_key().size(), device.public_key().data(),
                                        device.public_key().size(), &trusted),
            NEMB_OK);
  return trusted == 1;
}

Bytes head_of(const Bytes& log, const Device& recovery) {
  NembBuffer head = nemb_buffer_empty();
  EXPECT_EQ(nemb_identity_head(log.data(), log.size(), recovery.public_key().data(),
                               recovery.public_key().size(), &head),
            NEMB_OK);
  return take(head);
}

// extends says whether `longer` is `shorter` with entries appended: the same entries after the
// outer head (one byte for logs of fewer than 24 entries).
bool extends(const Bytes& longer, const Bytes& shorter) {
  return longer.size() > shorter.size() && longer[0] == shorter[0] + 1 &&
         std::equal(shorter.begin() + 1, shorter.end(), longer.begin() + 1);
}

TEST(IdentityProducers, LifeCycle) {
  const Device a(1), b(2), c(3), recovery(9);
  const Bytes created = create(a, "laptop");
  // A log of one entry: its head is its identity id.
  const Bytes id = head_of(created, recovery);
  const Bytes binding = bind(created, a, recovery);
  ASSERT_EQ(binding.size(), static_cast<size_t>(NEMB_RECOVERY_BINDING_BYTES));
  EXPECT_TRUE(std::equal(id.begin(), id.end(), binding.begin()));
  EXPECT_TRUE(std::equal(recovery.public_key().begin(), recovery.public_key().end(),
                         binding.begin() + NEMB_HASH_BYTES));

  const Listing first = devices(created, binding, id);
  EXPECT_EQ(bytes_of(first.summary.identity_id, NEMB_HASH_BYTES), id);
  EXPECT_EQ(first.head(), id);
  EXPECT_EQ(first.summary.entry_count, 1u);
  ASSERT_EQ(first.devices.size(), 1u);
  EXPECT_EQ(bytes_of(first.devices[0].public_key, NEMB_HYBRID_PUBLIC_KEY_BYTES), a.public_key());
  EXPECT_EQ(label_of(first.devices[0]), "laptop");
  EXPECT_STREQ(first.devices[0].label, "laptop");
  EXPECT_EQ(first.devices[0].added, 0u);
  EXPECT_EQ(pinned_count(created, binding, id), 1u);

  // B's request, as the approving device shows it: B's key and id, the identity and the label.
  const Bytes request_b = request(b, id, "phone");
  NembEnrolmentRequestInfo asked;
  ASSERT_EQ(inspect(request_b, asked).code, NEMB_OK);
  EXPECT_EQ(bytes_of(asked.public_key, NEMB_HYBRID_PUBLIC_KEY_BYTES), b.public_key());
  EXPECT_EQ(bytes_of(asked.identity_id, NEMB_HASH_BYTES), id);
  EXPECT_EQ(label_of(asked), "phone");
  EXPECT_STREQ(asked.label, "phone");

  // Add B with B's request; the head to pass is the one the listing gave.
  const Bytes added = ok(add(created, binding, first.head(), a, request_b));
  ASSERT_TRUE(extends(added, created));
  EXPECT_EQ(pinned_count(added, binding, id), 2u);
  EXPECT_TRUE(trusts(added, recovery, a));
  EXPECT_TRUE(trusts(added, recovery, b));
  EXPECT_FALSE(trusts(added, recovery, c));
  const Listing second = devices(added, binding, id);
  EXPECT_EQ(second.head(), head_of(added, recovery));
  EXPECT_EQ(second.summary.entry_count, 2u);
  EXPECT_EQ(second.summary.device_count, 2u);
  ASSERT_EQ(second.devices.size(), 2u);
  EXPECT_EQ(bytes_of(second.devices[1].public_key, NEMB_HYBRID_PUBLIC_KEY_BYTES), b.public_key());
  EXPECT_EQ(label_of(second.devices[1]), "phone");
  EXPECT_EQ(second.devices[1].added, 1u);
  // The request's device id is the one the log lists.
  EXPECT_EQ(bytes_of(asked.device_id, NEMB_HASH_BYTES), second.id_of(b));

  // B removes A, the device that created the identity.
  const Bytes removed = ok(remove(added, binding, second.head(), b, second.id_of(a)));
  ASSERT_TRUE(extends(removed, added));
  EXPECT_EQ(pinned_count(removed, binding, id), 1u);
  EXPECT_FALSE(trusts(removed, recovery, a));
  EXPECT_TRUE(trusts(removed, recovery, b));
  const Listing third = devices(removed, binding, id);

  // The recovery key moves the identity onto C, with C's request.
  const Bytes recovered =
      ok(recover(removed, binding, third.head(), recovery, request(c, id, "tablet")));
  ASSERT_TRUE(extends(recovered, removed));
  EXPECT_EQ(pinned_count(recovered, binding, id), 1u);
  EXPECT_FALSE(trusts(recovered, recovery, a));
  EXPECT_FALSE(trusts(recovered, recovery, b));
  EXPECT_TRUE(trusts(recovered, recovery, c));
  const Listing fourth = devices(recovered, binding, id);
  EXPECT_EQ(bytes_of(fourth.summary.identity_id, NEMB_HASH_BYTES), id);
  EXPECT_EQ(fourth.summary.entry_count, 4u);
  ASSERT_EQ(fourth.devices.size(), 1u);
  EXPECT_EQ(label_of(fourth.devices[0]), "tablet");
  EXPECT_EQ(fourth.devices[0].added, 3u);

  // The history: one record per entry.
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_identity_history(recovered.data(), recovered.size(), binding.data(),
                                  binding.size(), id.data(), id.size(), &out, nullptr),
            NEMB_OK);
  const std::vector<NembHistoryEntry> history = records_of<NembHistoryEntry>(out);
  struct Record {
    uint64_t event;
    Bytes device;
    std::string label;
    Bytes signer;
  };
  const Bytes id_a = second.id_of(a);
  const Bytes id_b = second.id_of(b);
  const Bytes id_c = fourth.id_of(c);
  const Record expected[] = {
      {NEMB_IDENTITY_EVENT_CREATE, id_a, "laptop", id_a},
      {NEMB_IDENTITY_EVENT_ADD_DEVICE, id_b, "phone", id_a},
      {NEMB_IDENTITY_EVENT_REMOVE_DEVICE, id_a, "", id_b},
      {NEMB_IDENTITY_EVENT_RECOVER, id_c, "tablet", {}},
  };
  ASSERT_EQ(history.size(), 4u);
  for (uint64_t seq = 0; seq < 4; ++seq) {
    SCOPED_TRACE(seq);
    const NembHistoryEntry& record = history[seq];
    EXPECT_EQ(record.seq, seq);
    EXPECT_EQ(record.event, expected[seq].event);
    EXPECT_EQ(bytes_of(record.device_id, NEMB_HASH_BYTES), expected[seq].device);
    EXPECT_EQ(label_of(record), expected[seq].label);
    if (!expected[seq].signer.empty()) {
      EXPECT_EQ(bytes_of(record.signer_id, NEMB_HASH_BYTES), expected[seq].signer);
    } else {
      // The recovery key's id: no device's.
      const Bytes signer = bytes_of(record.signer_id, NEMB_HASH_BYTES);
      EXPECT_NE(signer, id_a);
      EXPECT_NE(signer, id_b);
      EXPECT_NE(signer, id_c);
    }
  }
}

// Every refusal from one identity: A created it and added B, B added C, and A removed C, so A and
// B are trusted. D never belonged to it.
class IdentityRefusals : public ::testing::Test {
 protected:
  IdentityRefusals() {
    const Bytes created = create(a_, "laptop");
    id_ = head_of(created, recovery_);
    binding_ = bind(created, a_, recovery_);
    const Bytes with_b = ok(add(created, binding_, id_, a_, request(b_, id_, "phone")));
    before_c_ = head_of(with_b, recovery_);
    const Bytes with_c = ok(add(with_b, binding_, before_c_, b_, request(c_, id_, "tablet")));
    const Listing listing = devices(with_c, binding_, id_);
    id_c_ = listing.id_of(c_);
    id_b_ = listing.id_of(b_);
    id_a_ = listing.id_of(a_);
    log_ = ok(remove(with_c, binding_, listing.head(), a_, id_c_));
    head_ = head_of(log_, recovery_);
  }

  const Device a_{11}, b_{12}, c_{13}, d_{14}, recovery_{19};
  Bytes id_, binding_, log_, head_, before_c_, id_a_, id_b_, id_c_;
};

TEST_F(IdentityRefusals, EachWithItsCodeAndReason) {
  Bytes other_id = id_;
  other_id[0] ^= 1;
  const Bytes request_d = request(d_, id_, "desktop");
  Bytes changed = request_d;
  changed[changed.size() - 5] ^= 1;
  const Bytes cut(request_d.begin(), request_d.end() - 1);
  Bytes not_canonical = log_;
  not_canonical.push_back(0);
  const Bytes created_by_d = create(d_, "desktop");
  const Bytes other_binding = bind(created_by_d, d_, recovery_);
  const Bytes short_key(recovery_.public_key().begin(), recovery_.public_key().end() - 1);
  const std::string long_label(257, 'x');
  const Bytes one_device = create(a_, "alone");
  const Bytes one_binding = bind(one_device, a_, recovery_);
  const Bytes one_head = head_of(one_device, recovery_);
  constexpr uint64_t kNext = 4;
  NembEnrolmentRequestInfo info;
  // listed runs nemb_identity_devices, which must leave both out-parameters as they were.
  const auto listed = [](const Bytes& log, const Bytes& binding, const Bytes& pinned) {
    NembIdentitySummary summary = filled<NembIdentitySummary>();
    const Result result = call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_identity_devices(log.data(), log.size(), binding.data(), binding.size(),
                                   pinned.data(), pinned.size(), &summary, out, detail);
    });
    EXPECT_TRUE(is_filled(summary)) << "a failed listing wrote its summary";
    return result;
  };

  struct Case {
    const char* name;
    int32_t code;
    uint32_t reason;
    uint64_t position;
    std::function<Result()> run;
  };
  const std::vector<Case> cases = {
      // A second writer that read the log before the last entry was appended.
      {"a stale expected head", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_STALE_HEAD, 0,
       [&] { return add(log_, binding_, before_c_, a_, request_d); }},
      {"a stale head to remove", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_STALE_HEAD, 0,
       [&] { return remove(log_, binding_, id_, a_, id_b_); }},
      {"a request for another identity", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY, 0,
       [&] { return add(log_, binding_, head_, a_, request(d_, other_id, "desktop")); }},
      {"a request with a changed byte", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE, 0,
       [&] { return add(log_, binding_, head_, a_, changed); }},
      {"a request cut short", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_REQUEST, 0,
       [&] { return add(log_, binding_, head_, a_, cut); }},
      {"a request for a trusted key", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, kNext,
       [&] { return add(log_, binding_, head_, a_, request(b_, id_, "phone")); }},
      {"a recovery onto a trusted key", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, kNext,
       [&] { return recover(log_, binding_, head_, recovery_, request(a_, id_, "laptop")); }},
      {"a signer never trusted", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_UNKNOWN_SIGNER,
       kNext, [&] { return add(log_, binding_, head_, d_, request_d); }},
      {"a removed signer", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, kNext,
       [&] { return remove(log_, binding_, head_, c_, id_b_); }},
      {"a recovery identity that is not the binding's key", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, kNext,
       [&] { return recover(log_, binding_, head_, d_, request_d); }},
      {"removing a removed device", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_UNKNOWN_DEVICE,
       kNext, [&] { return remove(log_, binding_, head_, a_, id_c_); }},
      {"removing the last device", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LAST_DEVICE, 1,
       [&] {
         const Listing listing = devices(one_device, one_binding, one_head);
         return remove(one_device, one_binding, one_head, a_, listing.id_of(a_));
       }},
      {"a binding by a device that did not create the identity", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_NOT_CREATOR, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_recovery_binding_create(log_.data(), log_.size(), b_.handle(),
                                               recovery_.public_key().data(),
                                               recovery_.public_key().size(), out, detail);
         });
       }},
      {"a recovery key that does not parse", NEMB_ERR_NOT_KEY_FILE,
       NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_recovery_binding_create(log_.data(), log_.size(), a_.handle(),
                                               short_key.data(), short_key.size(), out, detail);
         });
       }},
      {"a label of 257 bytes", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_LABEL_TOO_LONG, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_identity_create(a_.handle(), long_label.c_str(), out, detail);
         });
       }},
      {"a request label of 257 bytes", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_LABEL_TOO_LONG, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_device_enrolment_request(d_.handle(), id_.data(), id_.size(),
                                                long_label.c_str(), out, detail);
         });
       }},
      {"the binding of another identity", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH, 0,
       [&] { return add(log_, other_binding, head_, a_, request_d); }},
      {"a log that is not canonical", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_LOG, 0,
       [&] { return add(not_canonical, binding_, head_, a_, request_d); }},
      {"listing against another pinned id", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH,
       0, [&] { return listed(log_, binding_, other_id); }},
      {"listing a log that is not canonical", NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_MALFORMED_LOG, 0, [&] { return listed(not_canonical, binding_, id_); }},
      {"a history against another pinned id", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_MISMATCH, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_identity_history(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                        other_id.data(), other_id.size(), out, detail);
         });
       }},
      {"inspecting a request with a changed byte", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE, 0, [&] { return inspect(changed, info); }},
      {"inspecting a request cut short", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_REQUEST,
       0, [&] { return inspect(cut, info); }},
      {"inspecting an empty request", NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_REQUEST, 0,
       [&] { return inspect(Bytes{}, info); }},
      {"inspecting a request one byte over its limit", NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT, 0,
       [&] { return inspect(Bytes(NEMB_MAX_ENROLMENT_REQUEST_BYTES + 1), info); }},
      {"a head of 31 bytes", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return add(log_, binding_, Bytes(head_.begin(), head_.end() - 1), a_, request_d); }},
      {"a request one byte over its limit", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return add(log_, binding_, head_, a_, Bytes(NEMB_MAX_ENROLMENT_REQUEST_BYTES + 1)); }},
      {"a device id of 33 bytes", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return remove(log_, binding_, head_, a_, Bytes(33, 1)); }},
      {"a label that is not UTF-8", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_identity_create(a_.handle(), "lap\xFFtop", out, detail);
         });
       }},
      {"a null signer", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_identity_remove_device(log_.data(), log_.size(), binding_.data(),
                                              binding_.size(), head_.data(), head_.size(), nullptr,
                                              id_b_.data(), id_b_.size(), out, detail);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = c.run();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.detail.reason, c.reason) << nemb_reason_message(result.detail.reason);
    EXPECT_EQ(result.detail.position, c.position);
  }
}

TEST_F(IdentityRefusals, NullOutputsAreArgumentErrorsAndTheDetailIsOptional) {
  NembDetail detail{0xFFFF, 0xFFFF};
  EXPECT_EQ(nemb_identity_create(a_.handle(), "x", nullptr, &detail), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_ARGUMENT));
  // Without a detail the calls work as before.
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_identity_create(a_.handle(), "x", &out, nullptr), NEMB_OK);
  nemb_buffer_free(&out);
  const Bytes request_d = request(d_, id_, "desktop");
  EXPECT_EQ(nemb_identity_add_device(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                     id_.data(), id_.size(), a_.handle(), request_d.data(),
                                     request_d.size(), &out, nullptr),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(out.len, 0u);

  // Each record out-parameter is required; a call without one writes nothing else either.
  NembBuffer listed = sentinel();
  NembIdentitySummary summary = filled<NembIdentitySummary>();
  EXPECT_EQ(nemb_identity_devices(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                  id_.data(), id_.size(), nullptr, &listed, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_devices(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                  id_.data(), id_.size(), &summary, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(listed));
  EXPECT_TRUE(is_filled(summary));
  EXPECT_EQ(
      nemb_device_enrolment_request_inspect(request_d.data(), request_d.size(), nullptr, &detail),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_ARGUMENT));
  NembEnrolmentRequestInfo info = filled<NembEnrolmentRequestInfo>();
  EXPECT_EQ(nemb_device_enrolment_request_inspect(nullptr, 1, &info, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_filled(info));
}

}  // namespace
