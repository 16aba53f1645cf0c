// Logs, recovery bindings and enrolment requests made through the exports, checked with code
// written here from their formats: the CBOR items read by hand, link hashes and device ids
// recomputed with OpenSSL's SHA-256, and signatures checked with nemb_verify_message under the
// records' contexts. Nothing of the library's own reader is used; the listings' and the
// inspection's records are compared with what this reading finds.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"
#include "nemb-ffi/tests/cbor_items.h"

namespace {

using nemb_abi_test::Bytes;
using nemb_abi_test::ItemReader;
using nemb_abi_test::take;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes be64(uint64_t value) {
  Bytes out(8);
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes sha256(const Bytes& input) {
  Bytes digest(32);
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(size, 32u);
  return digest;
}

Bytes device_id(const Bytes& key) { return sha256(concat({bytes_of("NEMB/0.6 device id"), key})); }

template <size_t N>
Bytes field(const uint8_t (&bytes)[N]) {
  return Bytes(bytes, bytes + N);
}

template <typename Record>
std::string label_of(const Record& record) {
  return std::string(record.label, record.label_len);
}

// records_of copies the records out of a listing's buffer and frees it.
template <typename Record>
std::vector<Record> records_of(int32_t code, NembBuffer& buffer) {
  EXPECT_EQ(code, NEMB_OK);
  EXPECT_EQ(buffer.len % sizeof(Record), 0u);
  std::vector<Record> records(buffer.len / sizeof(Record));
  if (!records.empty()) {
    std::memcpy(records.data(), buffer.data, records.size() * sizeof(Record));
  }
  nemb_buffer_free(&buffer);
  return records;
}

bool verifies(const Bytes& key, std::string_view context, const Bytes& message,
              const Bytes& signature) {
  return nemb_verify_message(key.data(), key.size(),
                             reinterpret_cast<const uint8_t*>(context.data()), context.size(),
                             message.data(), message.size(), signature.data(),
                             signature.size()) == NEMB_OK;
}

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
  Bytes id() const { return device_id(public_key_); }

 private:
  NembSigningIdentity* handle_ = nullptr;
  Bytes public_key_;
};

Bytes taken(int32_t code, NembBuffer& out) {
  EXPECT_EQ(code, NEMB_OK);
  return take(out);
}

struct Entry {
  uint64_t seq;
  uint64_t kind;
  Bytes payload;
  std::string label;
  Bytes signer;
  Bytes link;
  Bytes signature;
};

// read_log reads a log: an array of entries, each an array of 7 items.
std::vector<Entry> read_log(const Bytes& log) {
  ItemReader reader(log);
  const size_t count = reader.array();
  std::vector<Entry> entries;
  for (size_t i = 0; i < count && !reader.failed(); ++i) {
    EXPECT_EQ(reader.array(), 7u);
    Entry e;
    e.seq = reader.uint();
    e.kind = reader.uint();
    e.payload = reader.bytes();
    e.label = reader.text();
    e.signer = reader.bytes();
    e.link = reader.bytes();
    e.signature = reader.bytes();
    entries.push_back(e);
  }
  EXPECT_TRUE(reader.at_end());
  return entries;
}

// check_log replays a log from its format's rules and returns the device ids trusted at its end.
std::map<Bytes, Bytes> check_log(const Bytes& log, const Bytes& recovery_key) {
  std::map<Bytes, Bytes> trusted;  // device id -> key
  Bytes prev(32, 0);
  const std::vector<Entry> entries = read_log(log);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.seq, i);
    // prev ‖ be64(seq) ‖ kind ‖ signer ‖ be64(len(payload)) ‖ payload [‖ be64(len(label)) ‖ label]
    Bytes message = concat({prev, be64(e.seq), Bytes{static_cast<uint8_t>(e.kind)}, e.signer,
                            be64(e.payload.size()), e.payload});
    if (e.kind != NEMB_IDENTITY_EVENT_REMOVE_DEVICE) {
      message = concat({message, be64(e.label.size()), bytes_of(e.label)});
    } else {
      EXPECT_TRUE(e.label.empty());
    }
    EXPECT_EQ(e.link, sha256(concat({bytes_of("NEMB/0.6 identity link"), be64(message.size()),
                                     message, be64(e.signature.size()), e.signature})));
    Bytes key;
    switch (e.kind) {
      case NEMB_IDENTITY_EVENT_CREATE:
        EXPECT_EQ(i, 0u);
        key = e.payload;
        break;
      case NEMB_IDENTITY_EVENT_ADD_DEVICE:
      case NEMB_IDENTITY_EVENT_REMOVE_DEVICE:
        EXPECT_TRUE(trusted.contains(e.signer));
        key = trusted[e.signer];
        break;
      case NEMB_IDENTITY_EVENT_RECOVER:
        key = recovery_key;
        break;
      default:
        ADD_FAILURE() << "kind " << e.kind;
    }
    EXPECT_EQ(e.signer, device_id(key));
    EXPECT_EQ(e.signature.size(), static_cast<size_t>(NEMB_HYBRID_SIGNATURE_BYTES));
    EXPECT_TRUE(verifies(key, "NEMB/0.6 identity entry", message, e.signature));
    switch (e.kind) {
      case NEMB_IDENTITY_EVENT_CREATE:
      case NEMB_IDENTITY_EVENT_ADD_DEVICE:
        EXPECT_EQ(e.payload.size(), static_cast<size_t>(NEMB_HYBRID_PUBLIC_KEY_BYTES));
        EXPECT_FALSE(trusted.contains(device_id(e.payload)));
        trusted[device_id(e.payload)] = e.payload;
        break;
      case NEMB_IDENTITY_EVENT_REMOVE_DEVICE:
        EXPECT_TRUE(trusted.contains(e.payload));
        EXPECT_GT(trusted.size(), 1u);
        trusted.erase(e.payload);
        break;
      case NEMB_IDENTITY_EVENT_RECOVER:
        trusted.clear();
        trusted[device_id(e.payload)] = e.payload;
        break;
      default:
        break;
    }
    prev = e.link;
  }
  return trusted;
}

TEST(IdentityFormat, ProducedRecordsFollowTheirLayouts) {
  const Device a(21), b(22), c(23), d(24), recovery(29);
  NembBuffer out = nemb_buffer_empty();

  const Bytes created = taken(nemb_identity_create(a.handle(), "laptop", &out, nullptr), out);
  const std::vector<Entry> first = read_log(created);
  ASSERT_EQ(first.size(), 1u);
  const Bytes id = first[0].link;
  EXPECT_EQ(first[0].payload, a.public_key());
  EXPECT_EQ(first[0].label, "laptop");

  // identity id ‖ recovery key ‖ signature by the first device over the two.
  const Bytes binding =
      taken(nemb_recovery_binding_create(created.data(), created.size(), a.handle(),
                                         recovery.public_key().data(), recovery.public_key().size(),
                                         &out, nullptr),
            out);
  ASSERT_EQ(binding.size(), 32u + 1984u + 3373u);
  const Bytes bound(binding.begin(), binding.begin() + 2016);
  EXPECT_EQ(bound, concat({id, recovery.public_key()}));
  EXPECT_TRUE(verifies(a.public_key(), "NEMB/1.0 recovery binding", bound,
                       Bytes(binding.begin() + 2016, binding.end())));

  // A request: [key, id, label, signature], the signature over key ‖ id ‖ be64(len) ‖ label.
  const auto enrolment = [&](const Device& device, const char* label) {
    const Bytes request = taken(
        nemb_device_enrolment_request(device.handle(), id.data(), id.size(), label, &out, nullptr),
        out);
    ItemReader reader(request);
    EXPECT_EQ(reader.array(), 4u);
    const Bytes key = reader.bytes();
    const Bytes named = reader.bytes();
    const std::string text = reader.text();
    const Bytes signature = reader.bytes();
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(key, device.public_key());
    EXPECT_EQ(named, id);
    EXPECT_EQ(text, label);
    EXPECT_TRUE(verifies(key, "NEMB/1.1 device enrolment",
                         concat({key, id, be64(text.size()), bytes_of(text)}), signature));
    // The inspection gives the fields read here, and the key's device id.
    NembEnrolmentRequestInfo info;
    EXPECT_EQ(nemb_device_enrolment_request_inspect(request.data(), request.size(), &info, nullptr),
              NEMB_OK);
    EXPECT_EQ(field(info.public_key), key);
    EXPECT_EQ(field(info.identity_id), named);
    EXPECT_EQ(field(info.device_id), device_id(key));
    EXPECT_EQ(label_of(info), text);
    return request;
  };
  const auto head = [](const Bytes& log) { return read_log(log).back().link; };

  // Every kind of entry: B added by A, A removed by B, C recovered onto, D added by C and D
  // removing itself.
  Bytes log = created;
  const auto grow = [&](int32_t code) {
    log = taken(code, out);
    return check_log(log, recovery.public_key());
  };
  const Bytes request_b = enrolment(b, "phone");
  auto trusted = grow(nemb_identity_add_device(log.data(), log.size(), binding.data(),
                                               binding.size(), head(log).data(), 32, a.handle(),
                                               request_b.data(), request_b.size(), &out, nullptr));
  EXPECT_EQ(trusted.size(), 2u);
  const Bytes id_a = a.id();
  trusted = grow(nemb_identity_remove_device(log.data(), log.size(), binding.data(), binding.size(),
                                             head(log).data(), 32, b.handle(), id_a.data(),
                                             id_a.size(), &out, nullptr));
  EXPECT_EQ(trusted.size(), 1u);
  EXPECT_TRUE(trusted.contains(b.id()));
  const Bytes request_c = enrolment(c, "");
  trusted = grow(nemb_identity_recover(log.data(), log.size(), binding.data(), binding.size(),
                                       head(log).data(), 32, recovery.handle(), request_c.data(),
                                       request_c.size(), &out, nullptr));
  EXPECT_EQ(trusted.size(), 1u);
  EXPECT_TRUE(trusted.contains(c.id()));
  const Bytes request_d = enrolment(d, std::string(256, 'd').c_str());
  trusted = grow(nemb_identity_add_device(log.data(), log.size(), binding.data(), binding.size(),
                                          head(log).data(), 32, c.handle(), request_d.data(),
                                          request_d.size(), &out, nullptr));
  const Bytes id_d = d.id();
  trusted = grow(nemb_identity_remove_device(log.data(), log.size(), binding.data(), binding.size(),
                                             head(log).data(), 32, d.handle(), id_d.data(),
                                             id_d.size(), &out, nullptr));
  EXPECT_EQ(trusted.size(), 1u);
  EXPECT_TRUE(trusted.contains(c.id()));

  const std::vector<Entry> entries = read_log(log);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[1].label, "phone");
  EXPECT_EQ(entries[3].signer, recovery.id());
  EXPECT_EQ(entries[4].label, std::string(256, 'd'));

  // The listing names the same devices by the same ids.
  NembIdentitySummary summary;
  const std::vector<NembDevice> listed = records_of<NembDevice>(
      nemb_identity_devices(log.data(), log.size(), binding.data(), binding.size(), id.data(),
                            id.size(), &summary, &out, nullptr),
      out);
  EXPECT_EQ(field(summary.identity_id), id);
  EXPECT_EQ(field(summary.head), entries.back().link);
  EXPECT_EQ(summary.entry_count, 6u);
  EXPECT_EQ(summary.device_count, 1u);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].added, 3u);
  EXPECT_EQ(field(listed[0].device_id), c.id());
  EXPECT_EQ(field(listed[0].public_key), c.public_key());
  EXPECT_EQ(listed[0].label_len, 0u);

  // The history has one record per entry read here: the device an entry is about is the id in a
  // RemoveDevice's payload, else the id of its payload key.
  const std::vector<NembHistoryEntry> history = records_of<NembHistoryEntry>(
      nemb_identity_history(log.data(), log.size(), binding.data(), binding.size(), id.data(),
                            id.size(), &out, nullptr),
      out);
  ASSERT_EQ(history.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& e = entries[i];
    EXPECT_EQ(history[i].seq, e.seq);
    EXPECT_EQ(history[i].event, e.kind);
    EXPECT_EQ(field(history[i].device_id),
              e.kind == NEMB_IDENTITY_EVENT_REMOVE_DEVICE ? e.payload : device_id(e.payload));
    EXPECT_EQ(field(history[i].signer_id), e.signer);
    EXPECT_EQ(label_of(history[i]), e.label);
    EXPECT_EQ(history[i].label[history[i].label_len], '\0');
  }
}

}  // namespace
