// The identity and epoch exports through the public header, on a signed sample identity that the
// build writes into NEMB_IDENTITY_SAMPLES_DIR: a laptop creates the identity, adds a phone, the
// phone adds a tablet, the laptop removes the phone and the recovery key recovers the identity
// onto a new laptop. Logs that break one replay rule each sit next to it (replay_*).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/cbor_items.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxLog = size_t{16} * 1024 * 1024;

Bytes sample(const std::string& name) {
  std::ifstream in(std::string(NEMB_IDENTITY_SAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing identity sample " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes take(NembBuffer& buffer) {
  Bytes out(buffer.data, buffer.data + buffer.len);
  nemb_buffer_free(&buffer);
  return out;
}

Bytes with(Bytes bytes, size_t offset, uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

Bytes resized(Bytes bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// The sentinel values that out-parameters carry into a call that must fail.
constexpr uint64_t kCountSentinel = 0x5555555555555555;
constexpr uint32_t kFlagSentinel = 0x55555555;

// A detail that no call writes, to see that the detailed exports write theirs on every return.
constexpr NembDetail kStaleDetail{9999, 12345};

// expect_detail checks the detail a detailed export wrote with its code: NEMB_REASON_NONE and
// position 0 with NEMB_OK, a reason otherwise.
void expect_detail(const NembDetail& detail, int32_t code) {
  if (code == NEMB_OK) {
    EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_NONE});
    EXPECT_EQ(detail.position, 0u);
  } else {
    EXPECT_NE(detail.reason, uint32_t{NEMB_REASON_NONE});
    EXPECT_NE(detail.reason, kStaleDetail.reason);
  }
}

// The helpers call each export and its detailed form, which must give the same code and the same
// outputs (none on failure); the detailed form's detail is kept in detail_, and the Recover count
// of nemb_identity_verify_detailed in recoveries_.
class IdentityExports : public ::testing::Test {
 protected:
  int32_t verify(const Bytes& log, const Bytes& key, uint64_t* count = nullptr) {
    uint64_t out = kCountSentinel;
    const int32_t code = nemb_identity_verify(log.data(), log.size(), key.data(), key.size(), &out);
    uint64_t detailed = kCountSentinel;
    recoveries_ = kCountSentinel;
    detail_ = kStaleDetail;
    EXPECT_EQ(nemb_identity_verify_detailed(log.data(), log.size(), key.data(), key.size(),
                                            &detailed, &recoveries_, &detail_),
              code);
    expect_detail(detail_, code);
    EXPECT_EQ(detailed, out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out, kCountSentinel);
      EXPECT_EQ(recoveries_, kCountSentinel);
    }
    if (count != nullptr) {
      *count = out;
    }
    return code;
  }

  int32_t trusts(const Bytes& log, const Bytes& key, const Bytes& device, uint32_t* flag) {
    uint32_t out = kFlagSentinel;
    const int32_t code = nemb_identity_trusts_device(log.data(), log.size(), key.data(), key.size(),
                                                     device.data(), device.size(), &out);
    uint32_t detailed = kFlagSentinel;
    detail_ = kStaleDetail;
    EXPECT_EQ(
        nemb_identity_trusts_device_detailed(log.data(), log.size(), key.data(), key.size(),
                                             device.data(), device.size(), &detailed, &detail_),
        code);
    expect_detail(detail_, code);
    EXPECT_EQ(detailed, out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out, kFlagSentinel);
    }
    *flag = out;
    return code;
  }

  int32_t pinned(const Bytes& log, const Bytes& binding, const Bytes& id,
                 uint64_t* count = nullptr) {
    uint64_t out = kCountSentinel;
    const int32_t code = nemb_identity_verify_pinned(log.data(), log.size(), binding.data(),
                                                     binding.size(), id.data(), id.size(), &out);
    uint64_t detailed = kCountSentinel;
    detail_ = kStaleDetail;
    EXPECT_EQ(
        nemb_identity_verify_pinned_detailed(log.data(), log.size(), binding.data(), binding.size(),
                                             id.data(), id.size(), &detailed, &detail_),
        code);
    expect_detail(detail_, code);
    EXPECT_EQ(detailed, out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out, kCountSentinel);
    }
    if (count != nullptr) {
      *count = out;
    }
    return code;
  }

  void expect_reason(uint32_t reason, uint64_t position = 0) const {
    EXPECT_EQ(detail_.reason, reason) << nemb_reason_message(detail_.reason);
    EXPECT_EQ(detail_.position, position);
  }

  NembDetail detail_ = kStaleDetail;
  uint64_t recoveries_ = kCountSentinel;

  const Bytes log_ = sample("log");
  const Bytes log_before_ = sample("log_before_recover");
  const Bytes recovery_ = sample("recovery_key");
  const Bytes stranger_ = sample("stranger_key");
  const Bytes binding_ = sample("recovery_binding");
  const Bytes identity_id_ = sample("identity_id");
};

TEST_F(IdentityExports, VerifyCountsTrustedDevices) {
  uint64_t count = 0;
  EXPECT_EQ(verify(log_, recovery_, &count), NEMB_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(recoveries_, 1u);
  EXPECT_EQ(verify(sample("log_six"), recovery_, &count), NEMB_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(recoveries_, 1u);
  EXPECT_EQ(verify(log_before_, recovery_, &count), NEMB_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(recoveries_, 0u);
  // Without a Recover entry the recovery key is never used, so any valid key will do, and the
  // Recover count says so; with one, only the identity's recovery key does.
  EXPECT_EQ(verify(log_before_, stranger_, &count), NEMB_OK);
  EXPECT_EQ(recoveries_, 0u);
  EXPECT_EQ(verify(log_, stranger_), NEMB_ERR_AUTHENTICATION);
  expect_reason(NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, 4);
  // The Recover count is optional.
  NembDetail detail = kStaleDetail;
  EXPECT_EQ(nemb_identity_verify_detailed(log_.data(), log_.size(), recovery_.data(),
                                          recovery_.size(), &count, nullptr, &detail),
            NEMB_OK);
  expect_detail(detail, NEMB_OK);
}

TEST_F(IdentityExports, HeadIsTheLastLink) {
  for (const auto& [log, head] : {std::pair<std::string, std::string>{"log", "head"},
                                  {"log_six", "head"},
                                  {"log_before_recover", "head_before_recover"}}) {
    SCOPED_TRACE(log);
    const Bytes bytes = sample(log);
    NembBuffer out = nemb_buffer_empty();
    ASSERT_EQ(
        nemb_identity_head(bytes.data(), bytes.size(), recovery_.data(), recovery_.size(), &out),
        NEMB_OK);
    EXPECT_EQ(out.len, 32u);
    EXPECT_EQ(out.capacity, 32u);
    EXPECT_EQ(take(out), sample(head));
  }

  // A failure leaves a filled buffer alone.
  uint8_t placeholder = 7;
  NembBuffer filled{&placeholder, 1, 0};
  EXPECT_EQ(
      nemb_identity_head(log_.data(), log_.size(), stranger_.data(), stranger_.size(), &filled),
      NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(filled.data, &placeholder);
  EXPECT_EQ(filled.len, 1u);
  EXPECT_EQ(
      nemb_identity_head(log_.data(), log_.size(), recovery_.data(), recovery_.size(), nullptr),
      NEMB_ERR_INVALID_ARGUMENT);
}

TEST_F(IdentityExports, TrustedDevicesBeforeAndAfterRecovery) {
  struct Case {
    const char* device;
    uint32_t after_recovery;
    uint32_t before_recovery;
  };
  const Case cases[] = {
      {"laptop_key", 0, 1},     {"phone_key", 0, 0},    {"tablet_key", 0, 1},
      {"new_laptop_key", 1, 0}, {"stranger_key", 0, 0}, {"recovery_key", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    uint32_t flag = 0;
    EXPECT_EQ(trusts(log_, recovery_, sample(c.device), &flag), NEMB_OK);
    EXPECT_EQ(flag, c.after_recovery);
    EXPECT_EQ(trusts(log_before_, recovery_, sample(c.device), &flag), NEMB_OK);
    EXPECT_EQ(flag, c.before_recovery);
  }
}

TEST_F(IdentityExports, KeysAreParsedBeforeTheLog) {
  const Bytes garbage{0xff, 0x00};
  const Bytes short_key = resized(recovery_, 1983);
  const Bytes long_key = resized(recovery_, 1985);
  // An Ed25519 part that is not a point: y = 2^255 - 1 (not reduced).
  Bytes not_a_point = recovery_;
  std::memset(not_a_point.data(), 0xff, 31);
  not_a_point[31] = 0x7f;
  uint32_t flag = 0;
  for (const Bytes* key : {&short_key, &long_key, static_cast<const Bytes*>(&not_a_point)}) {
    EXPECT_EQ(verify(garbage, *key), NEMB_ERR_NOT_KEY_FILE);
    expect_reason(NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY);
    EXPECT_EQ(verify(log_, *key), NEMB_ERR_NOT_KEY_FILE);
    NembBuffer head = nemb_buffer_empty();
    EXPECT_EQ(nemb_identity_head(garbage.data(), garbage.size(), key->data(), key->size(), &head),
              NEMB_ERR_NOT_KEY_FILE);
    EXPECT_EQ(head.data, nullptr);
    // The detail names the key that does not parse; the recovery key is parsed first.
    EXPECT_EQ(trusts(garbage, *key, recovery_, &flag), NEMB_ERR_NOT_KEY_FILE);
    expect_reason(NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY);
    EXPECT_EQ(trusts(garbage, recovery_, *key, &flag), NEMB_ERR_NOT_KEY_FILE);
    expect_reason(NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY);
    EXPECT_EQ(trusts(garbage, *key, *key, &flag), NEMB_ERR_NOT_KEY_FILE);
    expect_reason(NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY);
  }
  EXPECT_EQ(verify(log_, Bytes{}), NEMB_ERR_NOT_KEY_FILE);
  EXPECT_EQ(verify(log_, resized(recovery_, 4096)), NEMB_ERR_NOT_KEY_FILE);
  EXPECT_EQ(verify(log_, resized(recovery_, 4097)), NEMB_ERR_INVALID_ARGUMENT);
  expect_reason(NEMB_REASON_ARGUMENT);
  EXPECT_EQ(trusts(log_, recovery_, resized(recovery_, 4097), &flag), NEMB_ERR_INVALID_ARGUMENT);
  expect_reason(NEMB_REASON_ARGUMENT);
}

TEST_F(IdentityExports, DecodingFailuresAreMalformed) {
  Bytes trailing = log_;
  trailing.push_back(0);
  const Bytes cases[] = {
      sample("log_mixed"),  // first entry declares 7 items, the others 6
      trailing,             //
      resized(log_, log_.size() - 1),
      with(log_, 1, 0x88),             // an entry head declaring 8 items
      with(log_, 1, 0x85),             // or 5
      with(log_, 0, 0x86),             // one entry more than the log holds
      Bytes{},                         // no log at all
      Bytes{0x9f, 0xff},               // indefinite length
      {0x9a, 0x00, 0x01, 0x86, 0xa1},  // 100,001 entries declared
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The last case declares too many entries; the others break the canonical form.
    const bool too_many = i + 1 == std::size(cases);
    const uint32_t reason =
        too_many ? NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES : NEMB_REASON_IDENTITY_MALFORMED_LOG;
    const uint64_t position = too_many ? 100001 : 0;
    EXPECT_EQ(verify(cases[i], recovery_), NEMB_ERR_MALFORMED);
    expect_reason(reason, position);
    uint32_t flag = 0;
    EXPECT_EQ(trusts(cases[i], recovery_, recovery_, &flag), NEMB_ERR_MALFORMED);
    expect_reason(reason, position);
    EXPECT_EQ(pinned(cases[i], binding_, identity_id_), NEMB_ERR_MALFORMED);
    expect_reason(reason, position);
  }
}

// Each replay failure has its reason and, for a reason that names an entry, the entry's seq.
TEST_F(IdentityExports, ReplayFailuresAreAuthenticationFailures) {
  struct Case {
    const char* name;
    uint32_t reason;
    uint64_t position;
  };
  const Case cases[] = {
      {"replay_short_key_payload", NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE, 1},
      {"replay_later_create", NEMB_REASON_IDENTITY_LATER_CREATE, 1},
      {"replay_first_not_create", NEMB_REASON_IDENTITY_FIRST_NOT_CREATE, 0},
      {"replay_create_signer", NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, 0},
      {"replay_removed_signer", NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, 3},
      {"replay_last_device", NEMB_REASON_IDENTITY_LAST_DEVICE, 1},
      {"replay_already_trusted", NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, 2},
      {"replay_unknown_device", NEMB_REASON_IDENTITY_UNKNOWN_DEVICE, 2},
      {"replay_recover_wrong_signer", NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, 1},
      {"replay_bad_signature", NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE, 1},
      {"replay_swapped", NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH, 1},
      {"replay_label_changed", NEMB_REASON_IDENTITY_LINK_MISMATCH, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes log = sample(c.name);
    EXPECT_EQ(verify(log, recovery_), NEMB_ERR_AUTHENTICATION);
    expect_reason(c.reason, c.position);
    uint32_t flag = 0;
    EXPECT_EQ(trusts(log, recovery_, recovery_, &flag), NEMB_ERR_AUTHENTICATION);
    expect_reason(c.reason, c.position);
  }
  EXPECT_EQ(verify(Bytes{0x80}, recovery_), NEMB_ERR_AUTHENTICATION);  // an empty log
  expect_reason(NEMB_REASON_IDENTITY_EMPTY_LOG);
}

TEST_F(IdentityExports, ArgumentChecks) {
  uint64_t count = kCountSentinel;
  uint32_t flag = kFlagSentinel;
  const uint8_t* l = log_.data();
  const uint8_t* k = recovery_.data();
  EXPECT_EQ(nemb_identity_verify(l, log_.size(), k, recovery_.size(), nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_verify(nullptr, 1, k, recovery_.size(), &count),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_verify(l, log_.size(), nullptr, 1984, &count), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_verify(nullptr, 0, k, recovery_.size(), &count), NEMB_ERR_MALFORMED);
  EXPECT_EQ(nemb_identity_verify(l, log_.size(), nullptr, 0, &count), NEMB_ERR_NOT_KEY_FILE);
  EXPECT_EQ(nemb_identity_trusts_device(l, log_.size(), k, recovery_.size(), nullptr, 1984, &flag),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_trusts_device(l, log_.size(), k, recovery_.size(), k, recovery_.size(),
                                        nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(count, kCountSentinel);
  EXPECT_EQ(flag, kFlagSentinel);
}

TEST_F(IdentityExports, LogSizeLimit) {
  // A log of exactly 16 MiB is examined (and is not a log); one byte more is refused unread.
  Bytes big(kMaxLog + 1, 0);
  big[0] = 0x81;
  EXPECT_EQ(nemb_identity_verify(big.data(), kMaxLog, recovery_.data(), recovery_.size(),
                                 &*std::make_unique<uint64_t>()),
            NEMB_ERR_MALFORMED);
  uint64_t count = kCountSentinel;
  EXPECT_EQ(
      nemb_identity_verify(big.data(), kMaxLog + 1, recovery_.data(), recovery_.size(), &count),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_verify_pinned(big.data(), kMaxLog + 1, binding_.data(), binding_.size(),
                                        identity_id_.data(), identity_id_.size(), &count),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(count, kCountSentinel);
}

TEST_F(IdentityExports, PinnedOpening) {
  uint64_t count = 0;
  EXPECT_EQ(pinned(log_, binding_, identity_id_, &count), NEMB_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(pinned(sample("log_six"), binding_, identity_id_, &count), NEMB_OK);
  EXPECT_EQ(pinned(log_before_, binding_, identity_id_, &count), NEMB_OK);
  EXPECT_EQ(count, 2u);

  Bytes other_id = identity_id_;
  other_id[0] ^= 1;
  Bytes bad_recovery_key = binding_;
  std::memset(bad_recovery_key.data() + 32, 0xff, 31);
  bad_recovery_key[63] = 0x7f;
  struct Case {
    const char* name;
    Bytes log;
    Bytes binding;
    Bytes id;
    int32_t code;
    uint32_t reason;
    uint64_t position = 0;
  };
  const uint32_t kMalformedBinding = NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING;
  const Case cases[] = {
      {"identity id of 31 bytes", log_, binding_, resized(identity_id_, 31),
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"identity id of 33 bytes", log_, binding_, resized(identity_id_, 33),
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"binding of 5390 bytes", log_, resized(binding_, 5390), identity_id_,
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"binding of 5388 bytes", log_, resized(binding_, 5388), identity_id_, NEMB_ERR_MALFORMED,
       kMalformedBinding},
      {"empty binding", log_, Bytes{}, identity_id_, NEMB_ERR_MALFORMED, kMalformedBinding},
      {"binding whose recovery key does not parse", log_, bad_recovery_key, identity_id_,
       NEMB_ERR_MALFORMED, kMalformedBinding},
      {"short binding, wrong pin", log_, resized(binding_, 5388), other_id, NEMB_ERR_MALFORMED,
       kMalformedBinding},
      {"another pinned id", log_, binding_, other_id, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_MISMATCH},
      {"binding signed by the phone", log_, sample("recovery_binding_by_phone"), identity_id_,
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_BINDING},
      {"log of another identity", sample("replay_later_create"), binding_, identity_id_,
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH},
      {"signature altered", log_, with(binding_, 5000, binding_[5000] ^ 1), identity_id_,
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_BINDING},
      {"replay fails", sample("replay_label_changed"), binding_, identity_id_,
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LINK_MISMATCH, 1},
      {"empty log", Bytes{0x80}, binding_, identity_id_, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_EMPTY_LOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pinned(c.log, c.binding, c.id), c.code);
    expect_reason(c.reason, c.position);
  }
  uint64_t untouched = kCountSentinel;
  EXPECT_EQ(nemb_identity_verify_pinned(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                        nullptr, 32, &untouched),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_verify_pinned(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                        identity_id_.data(), 32, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(untouched, kCountSentinel);
}

// identity_id calls nemb_identity_id; a failure must leave the filled buffer it passes alone.
struct NamedId {
  int32_t code = NEMB_OK;
  Bytes id;
  NembDetail detail{};
};

NamedId identity_id(const Bytes& log) {
  uint8_t placeholder = 7;
  NembBuffer out{&placeholder, 1, 0};
  NamedId named;
  named.detail = {12345, 6789};
  named.code = nemb_identity_id(log.data(), log.size(), &out, &named.detail);
  if (named.code == NEMB_OK) {
    named.id = take(out);
  } else {
    EXPECT_EQ(out.data, &placeholder);
    EXPECT_EQ(out.len, 1u);
  }
  return named;
}

// The identity id is the link stored in the first entry, read here from the log's CBOR by hand;
// nothing is replayed, so a first entry whose signature or link was changed still names what it
// stores, although no verifier accepts the log.
TEST_F(IdentityExports, IdentityIdIsTheFirstStoredLink) {
  nemb_abi_test::ItemReader reader(log_);
  reader.array();
  ASSERT_EQ(reader.array(), 7u);
  reader.uint();                                 // seq
  reader.uint();                                 // kind
  reader.bytes();                                // payload
  reader.text();                                 // label
  reader.bytes();                                // signer
  const size_t link_at = reader.position() + 2;  // after the head 0x58 0x20
  const Bytes link = reader.bytes();
  const size_t signature_at = reader.position() + 3;  // after the head 0x59 0x0d 0x2d
  ASSERT_FALSE(reader.failed());
  ASSERT_EQ(link, identity_id_);

  const Bytes bad_signature = with(log_, signature_at + 10, log_[signature_at + 10] ^ 1);
  const Bytes other_link = with(log_, link_at + 5, log_[link_at + 5] ^ 1);
  ASSERT_EQ(verify(bad_signature, recovery_), NEMB_ERR_AUTHENTICATION);
  ASSERT_EQ(verify(other_link, recovery_), NEMB_ERR_AUTHENTICATION);
  struct Case {
    const char* name;
    Bytes log;
    Bytes id;
  };
  const Case cases[] = {
      {"the log", log_, identity_id_},
      {"entries of six items", sample("log_six"), identity_id_},
      {"before the recovery", log_before_, identity_id_},
      {"a later entry fails its replay", sample("replay_label_changed"), identity_id_},
      {"the first signature changed", bad_signature, identity_id_},
      {"the first link changed", other_link,
       Bytes(other_link.begin() + link_at, other_link.begin() + link_at + 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NamedId named = identity_id(c.log);
    ASSERT_EQ(named.code, NEMB_OK);
    EXPECT_EQ(named.id, c.id);
    EXPECT_EQ(named.detail.reason, uint32_t{NEMB_REASON_NONE});
  }
}

TEST_F(IdentityExports, IdentityIdNeedsAStrictlyDecodedLog) {
  Bytes trailing = log_;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes log;
    int32_t code;
    uint32_t reason;
    uint64_t position;
  };
  const Case cases[] = {
      {"mixed item counts", sample("log_mixed"), NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_MALFORMED_LOG, 0},
      {"a trailing byte", trailing, NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_LOG, 0},
      {"cut by a byte", resized(log_, log_.size() - 1), NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_MALFORMED_LOG, 0},
      {"no log at all", Bytes{}, NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_LOG, 0},
      {"100,001 entries declared",
       {0x9a, 0x00, 0x01, 0x86, 0xa1},
       NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES,
       100001},
      {"an empty log", Bytes{0x80}, NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_EMPTY_LOG, 0},
      {"a log above 16 MiB", Bytes(kMaxLog + 1, 0x81), NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NamedId named = identity_id(c.log);
    EXPECT_EQ(named.code, c.code);
    EXPECT_EQ(named.detail.reason, c.reason);
    EXPECT_EQ(named.detail.position, c.position);
  }
  NembDetail detail{};
  EXPECT_EQ(nemb_identity_id(log_.data(), log_.size(), nullptr, &detail),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_ARGUMENT});
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_identity_id(nullptr, 1, &out, nullptr), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(out.len, 0u);
}

// The key a binding names is the recovery key the log is verified with; a binding that
// cannot be parsed gives nothing.
TEST_F(IdentityExports, RecoveryBindingKey) {
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_recovery_binding_key(binding_.data(), binding_.size(), &out), NEMB_OK);
  EXPECT_EQ(take(out), recovery_);

  Bytes bad_recovery_key = binding_;
  std::memset(bad_recovery_key.data() + 32, 0xff, 31);
  bad_recovery_key[63] = 0x7f;
  struct Case {
    const char* name;
    Bytes binding;
    int32_t code;
  };
  const Case cases[] = {
      {"binding of 5390 bytes", resized(binding_, 5390), NEMB_ERR_INVALID_ARGUMENT},
      {"binding of 5388 bytes", resized(binding_, 5388), NEMB_ERR_MALFORMED},
      {"empty binding", Bytes{}, NEMB_ERR_MALFORMED},
      {"recovery key that does not parse", bad_recovery_key, NEMB_ERR_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t placeholder = 7;
    NembBuffer filled{&placeholder, 1, 0};
    EXPECT_EQ(nemb_recovery_binding_key(c.binding.data(), c.binding.size(), &filled), c.code);
    EXPECT_EQ(filled.data, &placeholder);
  }
  EXPECT_EQ(nemb_recovery_binding_key(binding_.data(), binding_.size(), nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_recovery_binding_key(nullptr, 5389, &out), NEMB_ERR_INVALID_ARGUMENT);
}

// --- Epochs ---

class EpochExports : public IdentityExports {
 protected:
  int32_t epoch_count(const Bytes& chain, uint64_t* count = nullptr) {
    uint64_t out = kCountSentinel;
    const int32_t code = nemb_epoch_verify(chain.data(), chain.size(), &out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out, kCountSentinel);
    }
    if (count != nullptr) {
      *count = out;
    }
    return code;
  }

  int32_t key_of(const Bytes& chain, uint64_t epoch, Bytes* key = nullptr) {
    uint8_t placeholder = 9;
    NembBuffer out{&placeholder, 1, 0};
    const int32_t code = nemb_epoch_public_key(chain.data(), chain.size(), epoch, &out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out.data, &placeholder);
      EXPECT_EQ(out.len, 1u);
      return code;
    }
    EXPECT_EQ(out.len, 1216u);
    EXPECT_EQ(out.capacity, 1216u);
    const Bytes got = take(out);
    if (key != nullptr) {
      *key = got;
    }
    return code;
  }

  int32_t bound(const Bytes& log, const Bytes& binding, const Bytes& id, const Bytes& chain,
                const Bytes& epoch_binding, uint64_t* count = nullptr) {
    uint64_t out = kCountSentinel;
    const int32_t code = nemb_epoch_verify_bound(
        log.data(), log.size(), binding.data(), binding.size(), id.data(), id.size(), chain.data(),
        chain.size(), epoch_binding.data(), epoch_binding.size(), &out);
    uint64_t detailed = kCountSentinel;
    detail_ = kStaleDetail;
    EXPECT_EQ(nemb_epoch_verify_bound_detailed(log.data(), log.size(), binding.data(),
                                               binding.size(), id.data(), id.size(), chain.data(),
                                               chain.size(), epoch_binding.data(),
                                               epoch_binding.size(), &detailed, &detail_),
              code);
    expect_detail(detail_, code);
    EXPECT_EQ(detailed, out);
    if (code != NEMB_OK) {
      EXPECT_EQ(out, kCountSentinel);
    }
    if (count != nullptr) {
      *count = out;
    }
    return code;
  }

  const Bytes chain_ = sample("chain");
  const Bytes epoch_binding_ = sample("epoch_binding");
};

TEST_F(EpochExports, VerifyAndPublicKey) {
  uint64_t count = 0;
  EXPECT_EQ(epoch_count(chain_, &count), NEMB_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(epoch_count(Bytes{0x80}, &count), NEMB_OK);
  EXPECT_EQ(count, 0u);

  Bytes key;
  EXPECT_EQ(key_of(chain_, 0, &key), NEMB_OK);
  EXPECT_EQ(key, sample("epoch_key_0"));
  EXPECT_EQ(key_of(chain_, 2, &key), NEMB_OK);
  EXPECT_EQ(key, sample("epoch_key_2"));
  EXPECT_EQ(key_of(chain_, 3), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(key_of(chain_, UINT64_MAX), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(key_of(Bytes{0x80}, 0), NEMB_ERR_INVALID_ARGUMENT);
}

TEST_F(EpochExports, ChainFailures) {
  // Layout: 0x83, then per epoch 0x83, index, 0x59 0x04 0xc0, 1216 key bytes, 0x58 0x20, hash.
  const size_t epoch_size = 1 + 1 + 3 + 1216 + 2 + 32;
  Bytes trailing = chain_;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes chain;
    int32_t code;
  };
  const Case cases[] = {
      {"trailing byte", trailing, NEMB_ERR_MALFORMED},
      {"truncated", resized(chain_, chain_.size() - 1), NEMB_ERR_MALFORMED},
      {"epoch of 4 items", with(chain_, 1, 0x84), NEMB_ERR_MALFORMED},
      {"1,000,001 epochs declared", Bytes{0x9a, 0x00, 0x0f, 0x42, 0x41}, NEMB_ERR_MALFORMED},
      {"first key altered", with(chain_, 10, chain_[10] ^ 1), NEMB_ERR_AUTHENTICATION},
      {"second index wrong", with(chain_, 1 + epoch_size + 1, 0x05), NEMB_ERR_AUTHENTICATION},
      {"last hash altered", with(chain_, chain_.size() - 1, chain_.back() ^ 1),
       NEMB_ERR_AUTHENTICATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(epoch_count(c.chain), c.code);
    // The whole chain is verified even when its first epoch is asked for.
    EXPECT_EQ(key_of(c.chain, 0), c.code);
  }
  EXPECT_EQ(nemb_epoch_verify(chain_.data(), chain_.size(), nullptr), NEMB_ERR_INVALID_ARGUMENT);
  uint64_t count = kCountSentinel;
  EXPECT_EQ(nemb_epoch_verify(nullptr, 1, &count), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_epoch_public_key(chain_.data(), chain_.size(), 0, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  Bytes big(kMaxLog + 1, 0);
  EXPECT_EQ(nemb_epoch_verify(big.data(), kMaxLog + 1, &count), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_epoch_verify(big.data(), kMaxLog, &count), NEMB_ERR_MALFORMED);
  EXPECT_EQ(count, kCountSentinel);
}

TEST_F(EpochExports, BoundCheck) {
  uint64_t count = 0;
  EXPECT_EQ(bound(log_, binding_, identity_id_, chain_, epoch_binding_, &count), NEMB_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(bound(sample("log_six"), binding_, identity_id_, chain_, epoch_binding_), NEMB_OK);
  EXPECT_EQ(bound(log_, binding_, identity_id_, chain_, sample("epoch_binding_at_create")),
            NEMB_OK);

  Bytes other_id = identity_id_;
  other_id[31] ^= 1;
  Bytes trailing = chain_;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes log;
    Bytes binding;
    Bytes id;
    Bytes chain;
    Bytes epoch_binding;
    int32_t code;
    uint32_t reason;
    uint64_t position = 0;
  };
  const Bytes& l = log_;
  const Bytes& b = binding_;
  const Bytes& id = identity_id_;
  const Bytes& c = chain_;
  const Bytes& e = epoch_binding_;
  const Case cases[] = {
      {"epoch binding of 3510 bytes", l, b, id, c, resized(e, 3510), NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT},
      {"chain over 16 MiB", l, b, id, Bytes(kMaxLog + 1, 0), e, NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT},
      {"identity id of 31 bytes, short binding", l, b, resized(id, 31), c, resized(e, 3508),
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"recovery binding of 5390 bytes", l, resized(b, 5390), id, c, e, NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT},
      {"recovery binding of 5388 bytes", l, resized(b, 5388), id, c, e, NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING},
      {"log not canonical", sample("log_mixed"), b, id, c, e, NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_MALFORMED_LOG},
      {"pin fails before the short epoch binding", l, b, other_id, c, resized(e, 3508),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH},
      {"pin fails before the bad chain", l, b, other_id, trailing, e, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_MISMATCH},
      {"replay fails", sample("replay_label_changed"), b, id, c, e, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_LINK_MISMATCH, 1},
      {"epoch binding of 3508 bytes", l, b, id, c, resized(e, 3508), NEMB_ERR_MALFORMED,
       NEMB_REASON_EPOCH_MALFORMED_BINDING},
      {"empty epoch binding", l, b, id, c, Bytes{}, NEMB_ERR_MALFORMED,
       NEMB_REASON_EPOCH_MALFORMED_BINDING},
      {"chain not canonical", l, b, id, trailing, e, NEMB_ERR_MALFORMED,
       NEMB_REASON_EPOCH_MALFORMED_CHAIN},
      {"chain does not verify", l, b, id, with(c, 10, c[10] ^ 1), e, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND},
      {"empty chain", l, b, id, Bytes{0x80}, e, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND},
      {"signed by a device removed later", l, b, id, c, sample("epoch_binding_by_removed"),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_UNTRUSTED_SIGNER},
      {"count one short", l, b, id, c, sample("epoch_binding_count_short"), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND},
      {"head of an earlier epoch", l, b, id, c, sample("epoch_binding_earlier_head"),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_NOT_BOUND},
      {"binding point after the log given", log_before_, b, id, c, e, NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND},
      {"signature altered", l, b, id, c, with(e, 3000, e[3000] ^ 1), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_BAD_BINDING},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(bound(k.log, k.binding, k.id, k.chain, k.epoch_binding), k.code);
    expect_reason(k.reason, k.position);
  }
  EXPECT_EQ(nemb_epoch_verify_bound(l.data(), l.size(), b.data(), b.size(), id.data(), id.size(),
                                    c.data(), c.size(), e.data(), e.size(), nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  uint64_t untouched = kCountSentinel;
  EXPECT_EQ(nemb_epoch_verify_bound(l.data(), l.size(), b.data(), b.size(), id.data(), id.size(),
                                    nullptr, 1, e.data(), e.size(), &untouched),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_epoch_verify_bound(l.data(), l.size(), b.data(), b.size(), id.data(), id.size(),
                                    c.data(), c.size(), nullptr, 3509, &untouched),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(untouched, kCountSentinel);
}

}  // namespace
