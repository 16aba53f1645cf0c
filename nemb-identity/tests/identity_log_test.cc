// The identity log codec: the canonical encoding, the strict decoder and its failure kinds, entry
// messages, link hashes and device ids. Signatures are not checked here, so the entries carry
// arbitrary signature bytes.
#include "nemb-identity/identity_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nemb-format/cbor_writer.h"
#include "nemb-identity/tests/largest_allocation.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::from_hex;
using nemb::test::Hex;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 7 + seed);
  }
  return out;
}

DeviceId filled_id(uint8_t value) {
  DeviceId id;
  id.fill(value);
  return id;
}

IdentityEntry sample_entry(uint64_t seq, EventKind kind, std::string label = "phone") {
  IdentityEntry entry;
  entry.seq = seq;
  entry.kind = kind;
  if (kind == EventKind::RemoveDevice) {
    entry.payload = pattern(kDeviceIdSize, 9);
  } else {
    entry.payload = pattern(sign::kHybridPublicKeySize, static_cast<uint8_t>(seq));
    entry.label = std::move(label);
  }
  entry.signer = filled_id(0x11);
  entry.link = filled_id(static_cast<uint8_t>(0x20 + seq));
  entry.signature = pattern(sign::kHybridSignatureSize, 0x33);
  return entry;
}

IdentityLog sample_log(uint8_t item_count) {
  IdentityLog log;
  log.item_count = item_count;
  log.entries.push_back(sample_entry(0, EventKind::Create, "laptop"));
  log.entries.push_back(sample_entry(1, EventKind::AddDevice, ""));
  log.entries.push_back(sample_entry(2, EventKind::RemoveDevice));
  log.entries.push_back(sample_entry(3, EventKind::Recover, "\xc3\xa9t\xc3\xa9"));
  return log;
}

Bytes encoded(const IdentityLog& log) {
  auto bytes = encode_log(log);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes{});
}

// RawEntry holds the encoding of each item of one entry, so a test can replace any of them with
// bytes that no writer would produce.
struct RawEntry {
  Bytes head{0x87};
  Bytes seq{0x00};
  Bytes kind{0x02};
  Bytes payload;
  Bytes label;
  Bytes signer;
  Bytes link;
  Bytes signature;

  Bytes encode() const {
    Bytes out;
    for (const Bytes* part : {&head, &seq, &kind, &payload, &label, &signer, &link, &signature}) {
      out.insert(out.end(), part->begin(), part->end());
    }
    return out;
  }
};

Bytes byte_item(ByteView content) {
  format::CborWriter w;
  w.write_bytes(content);
  return std::move(w).take();
}

// text_item writes a text string head and the bytes as given, valid UTF-8 or not.
Bytes text_item(std::string_view content) {
  Bytes out = byte_item(as_bytes(content));
  out[0] = static_cast<uint8_t>((out[0] & 0x1F) | 0x60);  // major type 3 instead of 2
  return out;
}

RawEntry raw_entry(EventKind kind) {
  const IdentityEntry entry = sample_entry(0, kind);
  RawEntry raw;
  raw.kind = {static_cast<uint8_t>(kind)};
  raw.payload = byte_item(entry.payload);
  raw.label = text_item(entry.label);
  raw.signer = byte_item(entry.signer);
  raw.link = byte_item(entry.link);
  raw.signature = byte_item(entry.signature);
  return raw;
}

Bytes one_entry_log(const RawEntry& entry) {
  Bytes out{0x81};
  const Bytes body = entry.encode();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

IdentityErrorKind decode_failure(ByteView bytes) {
  const auto decoded = decode_log(bytes);
  EXPECT_FALSE(decoded.ok());
  return decoded ? IdentityErrorKind::EmptyLog : decoded.error().kind;
}

TEST(IdentityLogCodec, WritesTheCanonicalLayout) {
  IdentityLog log;
  log.entries.push_back(sample_entry(5, EventKind::RemoveDevice));
  const IdentityEntry& e = log.entries[0];

  ByteWriter expected;
  expected.append(from_hex("818705035820"));  // array(1), array(7), seq 5, kind 3, bytes(32)
  expected.append(e.payload);
  expected.append(from_hex("605820"));  // empty text, bytes(32)
  expected.append(e.signer);
  expected.append(from_hex("5820"));
  expected.append(e.link);
  expected.append(from_hex("590d2d"));
  expected.append(e.signature);
  EXPECT_EQ(Hex(encoded(log)), Hex(expected.view()));

  log.item_count = 6;
  const Bytes six = encoded(log);
  EXPECT_EQ(six[1], 0x86);
  EXPECT_EQ(six.size(), expected.size());
}

TEST(IdentityLogCodec, RoundTripsBothItemCounts) {
  for (const uint8_t count : {uint8_t{7}, uint8_t{6}}) {
    SCOPED_TRACE(count);
    const IdentityLog log = sample_log(count);
    const Bytes bytes = encoded(log);
    EXPECT_EQ(bytes[1], 0x80 | count);
    const auto decoded = decode_log(bytes);
    ASSERT_TRUE(decoded.ok()) << identity_error_name(decoded.error().kind);
    EXPECT_EQ(*decoded, log);
    EXPECT_EQ(decoded->item_count, count);
    EXPECT_EQ(Hex(encoded(*decoded)), Hex(bytes));
  }
}

// A log's encoding is its outer head followed by its entries' encodings, which is what lets a
// producer append an entry to a log's bytes without encoding the log again.
TEST(IdentityLogCodec, LogIsItsHeadThenItsEntries) {
  for (const uint8_t count : {uint8_t{7}, uint8_t{6}}) {
    SCOPED_TRACE(count);
    const IdentityLog log = sample_log(count);
    Bytes pieces = encode_log_head(log.entries.size());
    for (const IdentityEntry& entry : log.entries) {
      const auto bytes = encode_entry(entry, count);
      ASSERT_TRUE(bytes.has_value());
      pieces.insert(pieces.end(), bytes->begin(), bytes->end());
    }
    EXPECT_EQ(Hex(pieces), Hex(encoded(log)));
  }
  for (const auto& [count, head] : {std::pair<size_t, const char*>{0, "80"},
                                    {23, "97"},
                                    {24, "9818"},
                                    {256, "990100"},
                                    {100000, "9a000186a0"}}) {
    EXPECT_EQ(Hex(encode_log_head(count)), Hex(from_hex(head)));
  }
  EXPECT_FALSE(encode_entry(sample_entry(0, EventKind::Create), 5).has_value());
  IdentityEntry unsigned_entry = sample_entry(1, EventKind::AddDevice);
  unsigned_entry.signature.pop_back();
  EXPECT_FALSE(encode_entry(unsigned_entry, 7).has_value());
}

TEST(IdentityLogCodec, EmptyLogDecodesToNoEntries) {
  const Bytes empty{0x80};
  const auto decoded = decode_log(empty);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->entries.empty());
  EXPECT_EQ(Hex(encoded(*decoded)), Hex(empty));
}

TEST(IdentityLogCodec, EntryFieldRules) {
  struct Case {
    const char* name;
    EventKind kind;
    std::function<void(RawEntry&)> change;
    bool accepted;
    IdentityErrorKind failure = IdentityErrorKind::MalformedLog;
  };
  const std::string label256(256, 'a');
  const std::string label257(257, 'a');
  const std::vector<Case> cases = {
      {"unchanged", EventKind::AddDevice, [](RawEntry&) {}, true},
      {"head declares 6", EventKind::AddDevice, [](RawEntry& e) { e.head = {0x86}; }, true},
      {"head declares 5", EventKind::AddDevice, [](RawEntry& e) { e.head = {0x85}; }, false},
      {"head declares 8", EventKind::AddDevice, [](RawEntry& e) { e.head = {0x88}; }, false},
      {"indefinite entry head", EventKind::AddDevice, [](RawEntry& e) { e.head = {0x9f}; }, false},
      {"entry is a map", EventKind::AddDevice, [](RawEntry& e) { e.head = {0xa7}; }, false},
      {"seq 5 in two bytes", EventKind::AddDevice,
       [](RawEntry& e) {
         e.seq = {0x18, 0x05};
       },
       false},
      {"seq as a negative integer", EventKind::AddDevice, [](RawEntry& e) { e.seq = {0x20}; },
       false},
      {"seq of 2^64 - 1", EventKind::AddDevice,
       [](RawEntry& e) { e.seq = from_hex("1bffffffffffffffff"); }, true},
      {"kind 0", EventKind::AddDevice, [](RawEntry& e) { e.kind = {0x00}; }, false},
      {"kind 5", EventKind::AddDevice, [](RawEntry& e) { e.kind = {0x05}; }, false},
      {"kind 256", EventKind::AddDevice,
       [](RawEntry& e) {
         e.kind = {0x19, 0x01, 0x00};
       },
       false},
      {"kind 2 in two bytes", EventKind::AddDevice,
       [](RawEntry& e) {
         e.kind = {0x18, 0x02};
       },
       false},
      {"payload as text", EventKind::AddDevice, [](RawEntry& e) { e.payload[0] = 0x79; }, false},
      {"payload of any length", EventKind::AddDevice,
       [](RawEntry& e) { e.payload = byte_item(pattern(1983, 1)); }, true},
      {"empty payload", EventKind::AddDevice, [](RawEntry& e) { e.payload = {0x40}; }, true},
      {"indefinite payload", EventKind::AddDevice,
       [](RawEntry& e) { e.payload = from_hex("5f4101ff"); }, false},
      {"RemoveDevice with 32 bytes", EventKind::RemoveDevice, [](RawEntry&) {}, true},
      {"RemoveDevice with 31 bytes", EventKind::RemoveDevice,
       [](RawEntry& e) { e.payload = byte_item(pattern(31, 1)); }, false},
      {"RemoveDevice with 33 bytes", EventKind::RemoveDevice,
       [](RawEntry& e) { e.payload = byte_item(pattern(33, 1)); }, false},
      {"RemoveDevice with a label", EventKind::RemoveDevice,
       [](RawEntry& e) { e.label = text_item("x"); }, false},
      {"label of 256 bytes", EventKind::AddDevice,
       [&](RawEntry& e) { e.label = text_item(label256); }, true},
      {"label of 257 bytes", EventKind::AddDevice,
       [&](RawEntry& e) { e.label = text_item(label257); }, false, IdentityErrorKind::LabelTooLong},
      {"RemoveDevice label of 257 bytes", EventKind::RemoveDevice,
       [&](RawEntry& e) { e.label = text_item(label257); }, false, IdentityErrorKind::LabelTooLong},
      {"label not UTF-8", EventKind::AddDevice,
       [](RawEntry& e) { e.label = text_item("\xc3\x28"); }, false},
      {"label as bytes", EventKind::AddDevice, [](RawEntry& e) { e.label = {0x40}; }, false},
      {"label length in two bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.label = from_hex("780161"); }, false},
      {"signer of 31 bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.signer = byte_item(pattern(31, 2)); }, false},
      {"signer of 33 bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.signer = byte_item(pattern(33, 2)); }, false},
      {"link of 31 bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.link = byte_item(pattern(31, 2)); }, false},
      {"signature of 3372 bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.signature = byte_item(pattern(3372, 2)); }, false},
      {"signature of 3374 bytes", EventKind::AddDevice,
       [](RawEntry& e) { e.signature = byte_item(pattern(3374, 2)); }, false},
      {"signature length in four bytes", EventKind::AddDevice,
       [](RawEntry& e) {
         e.signature.erase(e.signature.begin(), e.signature.begin() + 3);
         const Bytes head = from_hex("5a00000d2d");
         e.signature.insert(e.signature.begin(), head.begin(), head.end());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawEntry raw = raw_entry(c.kind);
    c.change(raw);
    const Bytes bytes = one_entry_log(raw);
    const auto decoded = decode_log(bytes);
    if (c.accepted) {
      ASSERT_TRUE(decoded.ok()) << identity_error_name(decoded.error().kind);
      EXPECT_EQ(Hex(encoded(*decoded)), Hex(bytes));
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(identity_error_name(decoded.error().kind), identity_error_name(c.failure));
    }
  }
}

TEST(IdentityLogCodec, LogShapeRules) {
  const Bytes seven = one_entry_log(raw_entry(EventKind::AddDevice));
  RawEntry six_raw = raw_entry(EventKind::AddDevice);
  six_raw.head = {0x86};
  const Bytes six_body = six_raw.encode();
  const Bytes seven_body(seven.begin() + 1, seven.end());

  const auto join = [](std::initializer_list<ByteView> parts) {
    Bytes out;
    for (const ByteView part : parts) {
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  const Bytes two{0x82};
  const Bytes one{0x81};
  EXPECT_TRUE(decode_log(join({two, seven_body, seven_body})).ok());
  EXPECT_TRUE(decode_log(join({two, six_body, six_body})).ok());

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"7 then 6", join({two, seven_body, six_body})},
      {"6 then 7", join({two, six_body, seven_body})},
      {"fewer entries than declared", join({two, seven_body})},
      {"one byte after the last entry", join({seven, Bytes{0x00}})},
      {"a second log after the first", join({seven, seven})},
      {"count 1 in two bytes", join({Bytes{0x98, 0x01}, seven_body})},
      {"indefinite outer array", join({Bytes{0x9f}, seven_body, Bytes{0xff}})},
      {"outer map", join({Bytes{0xa1}, seven_body})},
      {"nothing at all", Bytes{}},
      {"only the head", one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identity_error_name(decode_failure(c.bytes)),
              identity_error_name(IdentityErrorKind::MalformedLog));
  }
}

TEST(IdentityLogCodec, ReaderFailuresComeBeforeTheCanonicalCheck) {
  // A non-shortest head in the first entry and a label too long in the second: the reading
  // failure is reported, as it would be before any re-encoding.
  RawEntry first = raw_entry(EventKind::AddDevice);
  first.seq = {0x18, 0x00};
  RawEntry second = raw_entry(EventKind::AddDevice);
  second.seq = {0x01};
  second.label = text_item(std::string(257, 'a'));
  Bytes bytes{0x82};
  for (const RawEntry* entry : {&first, &second}) {
    const Bytes body = entry->encode();
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  EXPECT_EQ(identity_error_name(decode_failure(bytes)),
            identity_error_name(IdentityErrorKind::LabelTooLong));
  bytes[0] = 0x81;  // the second entry is now trailing bytes
  bytes.resize(1 + first.encode().size());
  EXPECT_EQ(identity_error_name(decode_failure(bytes)),
            identity_error_name(IdentityErrorKind::MalformedLog));
}

TEST(IdentityLogCodec, EveryTruncationFails) {
  IdentityLog log;
  log.entries.push_back(sample_entry(0, EventKind::Create));
  log.entries.push_back(sample_entry(1, EventKind::RemoveDevice));
  const Bytes bytes = encoded(log);
  for (size_t size = 0; size < bytes.size(); ++size) {
    const auto decoded = decode_log(ByteView(bytes).first(size));
    ASSERT_FALSE(decoded.ok()) << size;
    ASSERT_EQ(decoded.error().kind, IdentityErrorKind::MalformedLog) << size;
  }
}

TEST(IdentityLogCodec, EntryCountBoundFromTheHead) {
  // 100,000 entries pass the count check (and fail later for want of data); 100,001 fail at the
  // head with the declared count. Neither reserves memory for the declared entries.
  struct Case {
    const char* hex;
    IdentityErrorKind failure;
    uint64_t count;
  };
  const Case cases[] = {
      {"9a000186a0", IdentityErrorKind::MalformedLog, 0},
      {"9a000186a1", IdentityErrorKind::TooManyEntries, 100001},
      {"9bffffffffffffffff", IdentityErrorKind::TooManyEntries, UINT64_MAX},
      {"9a000186a087", IdentityErrorKind::MalformedLog, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes bytes = from_hex(c.hex);
    test::LargestAllocation largest;
    const auto decoded = decode_log(bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(identity_error_name(decoded.error().kind), identity_error_name(c.failure));
    if (c.failure == IdentityErrorKind::TooManyEntries) {
      EXPECT_EQ(decoded.error().position, c.count);
    }
    EXPECT_LT(largest.bytes(), 1024u);
  }
}

TEST(IdentityLogCodec, ReservationFollowsTheInputLength) {
  // A real entry followed by a claim of 100,000: the reservation is bounded by the input.
  Bytes bytes = one_entry_log(raw_entry(EventKind::AddDevice));
  bytes.erase(bytes.begin());
  const Bytes head = from_hex("9a000186a0");
  bytes.insert(bytes.begin(), head.begin(), head.end());
  test::LargestAllocation largest;
  EXPECT_EQ(decode_failure(bytes), IdentityErrorKind::MalformedLog);
  EXPECT_LT(largest.bytes(), 32 * bytes.size());
}

TEST(IdentityLogCodec, EncoderRefusesValuesOutsideTheLayout) {
  const auto refused = [](const std::function<void(IdentityLog&)>& change) {
    IdentityLog log = sample_log(7);
    change(log);
    return !encode_log(log).has_value();
  };
  EXPECT_TRUE(refused([](IdentityLog& l) { l.item_count = 5; }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.item_count = 8; }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[2].label = "x"; }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[2].payload.pop_back(); }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[0].label = std::string(257, 'a'); }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[0].label = "\xff"; }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[1].signature.pop_back(); }));
  EXPECT_TRUE(refused([](IdentityLog& l) { l.entries[1].kind = static_cast<EventKind>(5); }));
  EXPECT_FALSE(refused([](IdentityLog& l) { l.entries[0].label = std::string(256, 'a'); }));
}

// hex_of joins hex pieces and decodes them.
Bytes hex_of(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) {
    joined += piece;
  }
  return from_hex(joined);
}

TEST(EntryMessage, LayoutWithAndWithoutLabel) {
  LinkHash prev;
  prev.fill(0xaa);
  IdentityEntry entry;
  entry.seq = 7;
  entry.kind = EventKind::Create;
  entry.payload = {'x', 'y'};
  entry.label = "\xc3\xa9";
  entry.signer = filled_id(0x5b);
  const std::string prev_hex(64, 'a');
  std::string signer_hex;
  std::string removed_hex;
  for (int i = 0; i < 32; ++i) {
    signer_hex += "5b";
    removed_hex += "0d";
  }
  const std::string_view seq = "0000000000000007";
  EXPECT_EQ(Hex(entry_message(prev, entry)),
            Hex(hex_of({prev_hex, seq, "01", signer_hex, "0000000000000002", "7879",
                        "0000000000000002", "c3a9"})));

  // An empty label still contributes its eight-byte length.
  entry.kind = EventKind::AddDevice;
  entry.label.clear();
  EXPECT_EQ(Hex(entry_message(prev, entry)),
            Hex(hex_of({prev_hex, seq, "02", signer_hex, "0000000000000002", "7879",
                        "0000000000000000"})));

  // RemoveDevice ends with be64(32) and the device id, without a label length.
  entry.kind = EventKind::RemoveDevice;
  entry.payload = Bytes(32, 0x0d);
  EXPECT_EQ(Hex(entry_message(prev, entry)),
            Hex(hex_of({prev_hex, seq, "03", signer_hex, "0000000000000020", removed_hex})));
}

TEST(EntryHashes, KnownAnswers) {
  // Expected values computed independently: SHA-256 over the labelled, length-framed inputs.
  EXPECT_EQ(Hex(link_hash(as_bytes("abc"), as_bytes("de"))),
            Hex(from_hex("71a2c78a7b1ea89f4e07bfa76c54a1c7e37e459d460b8ee5b4520828fa3167e9")));
}

}  // namespace
}  // namespace nemb::identity
