#include "nemb-format/container_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/tests/freed_memory.h"
#include "nemb-format/tests/print_failure.h"
#include "testing/hex.h"

namespace nemb::format {

void PrintTo(const FormatError& error, std::ostream* os) {
  *os << "FormatError{kind " << static_cast<int>(error.kind) << ", "
      << decode_failure_name(error.codec) << "}";
}

namespace {

using test::from_hex;
using test::Hex;

RecipientEntry xwing_entry(uint8_t fill) {
  return RecipientEntry{kXWingRecipientType,
                        {Bytes(kEncapsulationSize, fill), Bytes(kWrappedCekSize, fill)}};
}

SignerEntry signer_entry(uint8_t fill) {
  SignerEntry signer;
  signer.verifying_key.fill(fill);
  signer.signature.fill(static_cast<uint8_t>(fill + 1));
  return signer;
}

ContainerHeader one_recipient_header() {
  ContainerHeader header;
  header.header_salt.fill(0x11);
  header.recipients.push_back(xwing_entry(0x22));
  header.encrypted_metadata = Bytes(17, 0x33);  // the sealed empty map: 0xA0 and a 16-byte tag
  return header;
}

// RawHeader writes a header record the way the writer does but without any of its checks, so that
// tests can build exactly the inputs the writer refuses to produce.
struct RawHeader {
  uint64_t version = 1;
  Bytes salt = Bytes(kHeaderSaltSize, 0x11);
  std::vector<RecipientEntry> recipients = {xwing_entry(0x22)};
  Bytes encrypted_metadata = Bytes(17, 0x33);
  std::vector<SignerEntry> signers;
  // Extension entries as raw (key, value) pairs, keys unchecked.
  std::vector<std::pair<uint64_t, Bytes>> extensions;
  // A signer entry written with another item count or algorithm.
  uint64_t signer_items = 3;
  uint64_t signer_algorithm = kHybridSignerAlgorithm;
  // Recipient types written as given (for types that do not fit 16 bits).
  std::optional<uint64_t> first_type;

  Bytes encode() const {
    CborWriter w;
    w.write_map_header(5 + extensions.size());
    w.write_uint(1);
    w.write_uint(version);
    w.write_uint(2);
    w.write_bytes(salt);
    w.write_uint(3);
    w.write_array_header(recipients.size());
    for (size_t i = 0; i < recipients.size(); ++i) {
      w.write_array_header(1 + recipients[i].fields.size());
      w.write_uint(i == 0 && first_type ? *first_type : recipients[i].type);
      for (const Bytes& field : recipients[i].fields) {
        w.write_bytes(field);
      }
    }
    w.write_uint(4);
    w.write_bytes(encrypted_metadata);
    w.write_uint(5);
    w.write_array_header(signers.size());
    for (const SignerEntry& signer : signers) {
      w.write_array_header(signer_items);
      w.write_uint(signer_algorithm);
      w.write_bytes(signer.verifying_key);
      w.write_bytes(signer.signature);
    }
    for (const auto& [key, value] : extensions) {
      w.write_uint(key);
      w.write_bytes(value);
    }
    return std::move(w).take();
  }
};

// --- Prefix ---

TEST(ContainerPrefix, BuildsTheFixedLayoutAndParsesItBack) {
  const PrefixBytes prefix = build_prefix({kFormatVersionWritten, 0, 1274});
  EXPECT_EQ(Hex(prefix), Hex(from_hex("4e454d420d0a1a0a00010100000004fa")));
  const auto parsed = parse_prefix(prefix);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (ContainerPrefix{1, 0, 1274}));
  EXPECT_FALSE(parsed->signature_required());
}

TEST(ContainerPrefix, ReadingRules) {
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    bool accepted;
  };
  // Each case changes one byte of a valid prefix (version 1, flags 0, L = 1274).
  const Case cases[] = {
      {"magic first byte", 0, 0x4F, false},
      {"magic last byte", 7, 0x0B, false},
      {"reserved byte", 8, 0x01, false},
      {"version 0", 9, 0x00, false},
      {"version 2 (format 0.5)", 9, 0x02, true},
      {"version 3 (format 1.0)", 9, 0x03, true},
      {"version 0xff (format 1.0)", 9, 0xFF, true},
      {"fixed byte 0", 10, 0x00, false},
      {"fixed byte 2", 10, 0x02, false},
      {"flags 1", 11, 0x01, true},
      {"flags 2", 11, 0x02, false},
      {"flags 0x81", 11, 0x81, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixBytes prefix = build_prefix({1, 0, 1274});
    prefix[c.offset] = c.value;
    const auto parsed = parse_prefix(prefix);
    EXPECT_EQ(parsed.ok(), c.accepted);
    if (!parsed) {
      EXPECT_EQ(parsed.error(), FormatError::prefix());
    }
  }
}

TEST(ContainerPrefix, HeaderLengthAndFormat05Flags) {
  struct Case {
    const char* name;
    ContainerPrefix prefix;
    bool accepted;
    bool signature_required;
  };
  const Case cases[] = {
      {"L = 0", {1, 0, 0}, false, false},
      {"L = 1", {1, 0, 1}, true, false},
      {"L = 1048576", {1, 0, 1048576}, true, false},
      {"L = 1048577", {1, 0, 1048577}, false, false},
      {"L = 2^32 - 1", {1, 0, 0xFFFFFFFF}, false, false},
      {"format 0.5 with flags 1", {2, 1, 100}, false, false},
      {"format 0.5", {2, 0, 100}, true, true},
      {"format 1.0 with flags 1", {1, 1, 100}, true, true},
      {"version 3 with flags 1", {3, 1, 100}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_prefix(build_prefix(c.prefix));
    ASSERT_EQ(parsed.ok(), c.accepted);
    if (parsed) {
      EXPECT_EQ(*parsed, c.prefix);
      EXPECT_EQ(parsed->signature_required(), c.signature_required);
    }
  }
}

// --- Outer header and header record ---

TEST(ContainerHeaderRecord, WorkedSizesOfAOneRecipientHeader) {
  const auto header = encode_header(one_recipient_header());
  ASSERT_TRUE(header);
  ASSERT_EQ(header->size(), 1236u);
  EXPECT_EQ(Hex(ByteView(*header).first(6)), Hex(from_hex("a50101025820")));
  // The recipient entry [1, bstr 1120, bstr 48] is 1 + 1 + 3 + 1120 + 2 + 48 bytes.
  CborWriter entry;
  entry.write_array_header(3);
  entry.write_uint(1);
  entry.write_bytes(Bytes(kEncapsulationSize, 0));
  entry.write_bytes(Bytes(kWrappedCekSize, 0));
  EXPECT_EQ(entry.size(), 1175u);

  std::array<uint8_t, kHeaderMacSize> mac{};
  mac.fill(0x44);
  const auto outer = encode_outer_header(*header, mac);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->size(), 1274u);
  EXPECT_EQ(outer_header_size(header->size()), 1274u);
  EXPECT_EQ(Hex(ByteView(*outer).first(4)), Hex(from_hex("825904d4")));

  const auto decoded_outer = decode_outer_header(*outer);
  ASSERT_TRUE(decoded_outer);
  EXPECT_EQ(Hex(decoded_outer->header), Hex(*header));
  EXPECT_EQ(Hex(decoded_outer->mac), Hex(mac));
  const auto decoded = decode_header(decoded_outer->header);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, one_recipient_header());
}

TEST(ContainerHeaderRecord, OuterHeaderIsReadStrictly) {
  const Bytes header = *encode_header(one_recipient_header());
  const std::array<uint8_t, kHeaderMacSize> mac{};
  const Bytes outer = *encode_outer_header(header, mac);

  Bytes trailing = outer;
  trailing.push_back(0x00);
  EXPECT_EQ(decode_outer_header(trailing).error(), FormatError(DecodeFailure::NonCanonical));

  // The header's length written with a four-byte argument instead of two.
  CborWriter long_head;
  long_head.write_array_header(2);
  Bytes non_shortest = std::move(long_head).take();
  non_shortest.push_back(0x5A);
  non_shortest.insert(non_shortest.end(), {0x00, 0x00, 0x04, 0xD4});
  non_shortest.insert(non_shortest.end(), header.begin(), header.end());
  non_shortest.insert(non_shortest.end(), {0x58, 0x20});
  non_shortest.insert(non_shortest.end(), mac.begin(), mac.end());
  EXPECT_EQ(decode_outer_header(non_shortest).error(), FormatError(DecodeFailure::NonCanonical));

  CborWriter short_mac;
  short_mac.write_array_header(2);
  short_mac.write_bytes(header);
  short_mac.write_bytes(Bytes(31, 0));
  EXPECT_EQ(decode_outer_header(short_mac.view()).error(), FormatError(DecodeFailure::Malformed));

  CborWriter three;
  three.write_array_header(3);
  three.write_bytes(header);
  three.write_bytes(mac);
  three.write_bytes(mac);
  EXPECT_EQ(decode_outer_header(three.view()).error(), FormatError(DecodeFailure::Malformed));

  EXPECT_EQ(decode_outer_header({}).error(), FormatError(DecodeFailure::TooLarge));
}

TEST(ContainerHeaderRecord, ReadingRules) {
  struct Case {
    const char* name;
    RawHeader raw;
    std::optional<FormatError> failure;  // nullopt: accepted
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto change, std::optional<FormatError> failure) {
    RawHeader raw;
    change(raw);
    cases.push_back({name, raw, failure});
  };
  const FormatError malformed(DecodeFailure::Malformed);
  const FormatError unsupported_field(DecodeFailure::UnsupportedField);

  add(
      "one recipient", [](RawHeader&) {}, std::nullopt);
  add(
      "version 2", [](RawHeader& r) { r.version = 2; }, DecodeFailure::UnsupportedVersion);
  add(
      "version 65536", [](RawHeader& r) { r.version = 65536; }, malformed);
  add(
      "salt of 31 bytes", [](RawHeader& r) { r.salt.pop_back(); }, malformed);
  add(
      "64 recipients", [](RawHeader& r) { r.recipients.assign(64, xwing_entry(1)); }, std::nullopt);
  add(
      "65 recipients", [](RawHeader& r) { r.recipients.assign(65, xwing_entry(1)); }, malformed);
  add(
      "no recipients", [](RawHeader& r) { r.recipients.clear(); }, malformed);
  add(
      "type 7 with two byte strings",
      [](RawHeader& r) {
        r.recipients.push_back({7, {Bytes(3, 7), Bytes(65536, 7)}});
      },
      std::nullopt);
  add(
      "type 65535 with no byte string",
      [](RawHeader& r) {
        r.recipients.push_back({65535, {}});
      },
      std::nullopt);
  add(
      "type 2 with seven byte strings",
      [](RawHeader& r) {
        r.recipients.push_back({2, std::vector<Bytes>(7, Bytes(1, 2))});
      },
      std::nullopt);
  add(
      "type 2 with eight byte strings",
      [](RawHeader& r) {
        r.recipients.push_back({2, std::vector<Bytes>(8, Bytes(1, 2))});
      },
      malformed);
  add(
      "type 2 with a byte string of 65537 bytes",
      [](RawHeader& r) {
        r.recipients.push_back({2, {Bytes(65537, 2)}});
      },
      malformed);
  add(
      "type 0", [](RawHeader& r) { r.first_type = 0; }, malformed);
  add(
      "type 65536", [](RawHeader& r) { r.first_type = 65536; }, malformed);
  add(
      "type 1 with a 1119-byte encapsulation",
      [](RawHeader& r) { r.recipients[0].fields[0].pop_back(); }, malformed);
  add(
      "type 1 with a 49-byte wrapped key",
      [](RawHeader& r) { r.recipients[0].fields[1].push_back(0); }, malformed);
  add(
      "type 1 with a third byte string",
      [](RawHeader& r) { r.recipients[0].fields.push_back(Bytes(1, 0)); }, malformed);
  add(
      "encrypted metadata of 16 bytes", [](RawHeader& r) { r.encrypted_metadata.resize(16); },
      std::nullopt);
  add(
      "encrypted metadata of 15 bytes", [](RawHeader& r) { r.encrypted_metadata.resize(15); },
      malformed);
  add(
      "encrypted metadata of 262160 bytes",
      [](RawHeader& r) { r.encrypted_metadata.resize(262160); }, std::nullopt);
  add(
      "encrypted metadata of 262161 bytes",
      [](RawHeader& r) { r.encrypted_metadata.resize(262161); }, malformed);
  add(
      "one signer", [](RawHeader& r) { r.signers = {signer_entry(5)}; }, std::nullopt);
  add(
      "two signers",
      [](RawHeader& r) {
        r.signers = {signer_entry(5), signer_entry(6)};
      },
      malformed);
  add(
      "signer entry of four items",
      [](RawHeader& r) {
        r.signers = {signer_entry(5)};
        r.signer_items = 4;
      },
      unsupported_field);
  add(
      "signer algorithm 2",
      [](RawHeader& r) {
        r.signers = {signer_entry(5)};
        r.signer_algorithm = 2;
      },
      unsupported_field);
  add(
      "extension 64 with a 65536-byte value",
      [](RawHeader& r) {
        r.extensions = {{64, Bytes(65536, 9)}};
      },
      std::nullopt);
  add(
      "extension 65535",
      [](RawHeader& r) {
        r.extensions = {{65535, Bytes{}}};
      },
      std::nullopt);
  add(
      "extension key 6",
      [](RawHeader& r) {
        r.extensions = {{6, Bytes{}}};
      },
      unsupported_field);
  add(
      "extension key 63",
      [](RawHeader& r) {
        r.extensions = {{63, Bytes{}}};
      },
      unsupported_field);
  add(
      "extension key 65536",
      [](RawHeader& r) {
        r.extensions = {{65536, Bytes{}}};
      },
      malformed);
  add(
      "extension value of 65537 bytes",
      [](RawHeader& r) {
        r.extensions = {{64, Bytes(65537, 0)}};
      },
      malformed);
  add(
      "extension keys descending",
      [](RawHeader& r) {
        r.extensions = {{65, Bytes{}}, {64, Bytes{}}};
      },
      malformed);
  add(
      "16 extensions",
      [](RawHeader& r) {
        for (uint64_t k = 64; k < 80; ++k) {
          r.extensions.emplace_back(k, Bytes{});
        }
      },
      std::nullopt);
  add(
      "17 extensions",
      [](RawHeader& r) {
        for (uint64_t k = 64; k < 81; ++k) {
          r.extensions.emplace_back(k, Bytes{});
        }
      },
      malformed);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.raw.encode();
    const auto decoded = decode_header(bytes);
    if (!c.failure) {
      ASSERT_TRUE(decoded) << "rejected";
      // Accepted values round-trip, and the writer agrees with the reader.
      const auto encoded = encode_header(*decoded);
      ASSERT_TRUE(encoded);
      EXPECT_EQ(Hex(*encoded), Hex(bytes));
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *c.failure);
    }
  }
}

TEST(ContainerHeaderRecord, WriterRefusesWhatTheReaderRejects) {
  struct Case {
    const char* name;
    void (*change)(ContainerHeader&);
  };
  const Case cases[] = {
      {"no recipients", [](ContainerHeader& h) { h.recipients.clear(); }},
      {"65 recipients", [](ContainerHeader& h) { h.recipients.assign(65, xwing_entry(1)); }},
      {"type 0", [](ContainerHeader& h) { h.recipients[0].type = 0; }},
      {"short encapsulation", [](ContainerHeader& h) { h.recipients[0].fields[0].pop_back(); }},
      {"one field of type 1", [](ContainerHeader& h) { h.recipients[0].fields.pop_back(); }},
      {"eight fields of type 9",
       [](ContainerHeader& h) {
         h.recipients.push_back({9, std::vector<Bytes>(8)});
       }},
      {"metadata of 15 bytes", [](ContainerHeader& h) { h.encrypted_metadata.resize(15); }},
      {"metadata of 262161 bytes", [](ContainerHeader& h) { h.encrypted_metadata.resize(262161); }},
      {"two signers",
       [](ContainerHeader& h) {
         h.signers = {signer_entry(1), signer_entry(2)};
       }},
      {"extension key 63",
       [](ContainerHeader& h) {
         h.extensions = {{63, {}}};
       }},
      {"17 extensions",
       [](ContainerHeader& h) {
         for (uint16_t k = 64; k < 81; ++k) {
           h.extensions.push_back({k, {}});
         }
       }},
      {"longer than 1048576 bytes",
       [](ContainerHeader& h) {
         for (uint16_t k = 64; k < 80; ++k) {
           h.extensions.push_back({k, Bytes(65536, 0)});
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContainerHeader header = one_recipient_header();
    c.change(header);
    const auto encoded = encode_header(header);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), FormatError::refused());
  }
}

TEST(ContainerHeaderRecord, OuterHeaderLimit) {
  // An I that makes the outer header exactly 1048576 bytes long is written; one byte more is not.
  const size_t largest = kMaxOuterHeaderSize - (1 + 5 + 2 + kHeaderMacSize);
  EXPECT_EQ(outer_header_size(largest), kMaxOuterHeaderSize);
  const std::array<uint8_t, kHeaderMacSize> mac{};
  EXPECT_TRUE(encode_outer_header(Bytes(largest, 0), mac));
  EXPECT_EQ(encode_outer_header(Bytes(largest + 1, 0), mac).error(), FormatError::refused());
}

// --- Metadata record ---

ObjectMetadata metadata_with(std::optional<std::string> file_name,
                             std::optional<std::string> label) {
  ObjectMetadata metadata;
  if (file_name) {
    metadata.file_name = secret_text(*file_name);
  }
  if (label) {
    metadata.label = secret_text(*label);
  }
  return metadata;
}

TEST(ObjectMetadataRecord, FileNameRules) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"report.pdf", true},
      {"caf\xc3\xa9.txt", true},
      {"CON1", true},
      {"CONX", true},
      {"COM0", true},
      {"com10", true},
      {"LPT", true},
      {"x.con", true},
      {"a b", true},
      {"\xc2\xa0", true},  // U+00A0, the first allowed character above U+009F
      {"~", true},
      {std::string(255, 'a'), true},
      {"", false},
      {std::string(256, 'a'), false},
      {".", false},
      {"..", false},
      {"...", false},
      {"name.", false},
      {"name ", false},
      {"a:b", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"tab\there", false},
      {"\x1f", false},
      {"del\x7f", false},
      {"c1\xc2\x80", false},    // U+0080
      {"c1\xc2\x9f.x", false},  // U+009F
      {"CON", false},
      {"con.txt", false},
      {"nul.txt", false},
      {"Aux", false},
      {"pRn.tar.gz", false},
      {"lpt9.tar.gz", false},
      {"COM1", false},
      {"\xff", false},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_portable_file_name(as_bytes(c.name)), c.accepted);
    const auto encoded = encode_metadata(metadata_with(c.name, std::nullopt), SignerField::Include);
    EXPECT_EQ(encoded.ok(), c.accepted);
    if (!encoded) {
      EXPECT_EQ(encoded.error(), FormatError::file_name_refused());
    }
  }
  // With both texts refused, the file name is named.
  EXPECT_EQ(encode_metadata(metadata_with("con", ""), SignerField::Include).error(),
            FormatError::file_name_refused());
}

TEST(ObjectMetadataRecord, LabelRules) {
  struct Case {
    std::string label;
    bool accepted;
  };
  const Case cases[] = {
      {"invoice 2024/03", true},
      {" ~", true},
      {std::string(255, 'x'), true},
      {"", false},
      {std::string(256, 'x'), false},
      {"tab\t", false},
      {"del\x7f", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_valid_label(as_bytes(c.label)), c.accepted);
    const auto encoded =
        encode_metadata(metadata_with(std::nullopt, c.label), SignerField::Include);
    EXPECT_EQ(encoded.ok(), c.accepted);
    if (!encoded) {
      EXPECT_EQ(encoded.error(), FormatError::label_refused());
    }
  }
}

TEST(ObjectMetadataRecord, EmptyRecordIsTheEmptyMap) {
  const auto encoded = encode_metadata(ObjectMetadata{}, SignerField::Include);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(Hex(*encoded), Hex(from_hex("a0")));
  const auto decoded = decode_metadata(*encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, ObjectMetadata{});
}

TEST(ObjectMetadataRecord, RoundTripWithSignerAndExtensions) {
  ObjectMetadata metadata = metadata_with("a.txt", "L");
  metadata.signer = signer_entry(7);
  metadata.extensions = {{64, Bytes{1, 2}}, {65535, Bytes(65536, 3)}};

  const auto with_signer = encode_metadata(metadata, SignerField::Include);
  ASSERT_TRUE(with_signer);
  EXPECT_EQ(Hex(ByteView(*with_signer).first(12)), Hex(from_hex("a50165612e74787402614c03")));
  const auto decoded = decode_metadata(*with_signer);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, metadata);

  // Without its signer the map has four entries and key 3 is gone; that encoding is itself a
  // valid record.
  const auto without_signer = encode_metadata(metadata, SignerField::Omit);
  ASSERT_TRUE(without_signer);
  EXPECT_EQ(Hex(ByteView(*without_signer).first(11)), Hex(from_hex("a40165612e74787402614c")));
  EXPECT_EQ((*without_signer)[11], 0x18);
  EXPECT_EQ(without_signer->size(), with_signer->size() - 5366);
  const auto decoded_without = decode_metadata(*without_signer);
  ASSERT_TRUE(decoded_without);
  EXPECT_FALSE(decoded_without->signer);
  EXPECT_EQ(decoded_without->extensions, metadata.extensions);
}

TEST(ObjectMetadataRecord, ReadingRules) {
  struct Case {
    const char* name;
    std::string hex;
    std::optional<FormatError> failure;
  };
  const FormatError malformed(DecodeFailure::Malformed);
  const FormatError non_canonical(DecodeFailure::NonCanonical);
  const FormatError unsupported_field(DecodeFailure::UnsupportedField);
  const Case cases[] = {
      {"file name", "a1016161", std::nullopt},
      {"label", "a1026161", std::nullopt},
      {"both",
       "a20161610261"
       "62",
       std::nullopt},
      {"extension 64", "a1184040", std::nullopt},
      {"label before file name",
       "a202616201"
       "6161",
       malformed},
      {"file name twice", "a2016161016162", malformed},
      {"key 0", "a1006161", malformed},
      {"key 4", "a1046161", unsupported_field},
      {"key 63", "a1183f40", unsupported_field},
      {"file name as bytes", "a1014161", malformed},
      {"empty file name", "a10160", malformed},
      {"file name the writer refuses", "a101634e554c", non_canonical},
      {"label with a tab", "a1026109", non_canonical},
      {"file name not UTF-8", "a10161ff", malformed},
      {"signer of two items",
       "a10382"
       "01"
       "40",
       unsupported_field},
      {"signer algorithm 2",
       "a10383"
       "02"
       "40"
       "40",
       unsupported_field},
      {"signer with short key",
       "a10383"
       "01"
       "40"
       "40",
       malformed},
      {"trailing byte", "a000", non_canonical},
      {"map head b8 00", "b800", non_canonical},
      {"array instead of map", "80", malformed},
      {"empty input", "", DecodeFailure::TooLarge},
      {"20 entries", "b4", malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_metadata(from_hex(c.hex));
    if (!c.failure) {
      EXPECT_TRUE(decoded);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *c.failure);
    }
  }
}

// The extension values of an opened record are decrypted metadata: whichever way a decoding ends,
// and whenever a record is assigned over, a value is wiped before its memory is freed.
TEST(ObjectMetadataRecord, ExtensionValuesAreWipedBeforeTheyAreFreed) {
  const Bytes secret(100, 0xC5);
  const auto record = [&](auto&& write_rest) {
    CborWriter w;
    w.write_map_header(3);
    w.write_uint(1);
    w.write_text("f");
    w.write_uint(64);
    w.write_bytes(secret);
    write_rest(w);
    return Bytes(w.view().begin(), w.view().end());
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<FormatError> failure;
  };
  const Case cases[] = {
      {"decoded", record([](CborWriter& w) {
         w.write_uint(65);
         w.write_bytes(Bytes{1});
       }),
       std::nullopt},
      {"next value not a byte string", record([](CborWriter& w) {
         w.write_uint(65);
         w.write_text("x");
       }),
       FormatError(DecodeFailure::Malformed)},
      {"next key out of order", record([](CborWriter& w) {
         w.write_uint(64);
         w.write_bytes(Bytes{1});
       }),
       FormatError(DecodeFailure::Malformed)},
      {"record cut short", record([](CborWriter&) {}), FormatError(DecodeFailure::Malformed)},
      {"not canonical",
       [&] {
         Bytes bytes = record([](CborWriter& w) {
           w.write_uint(65);
           w.write_bytes(Bytes{1});
         });
         bytes.push_back(0x00);
         return bytes;
       }(),
       FormatError(DecodeFailure::NonCanonical)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nemb::test::FreedMemoryWatch watch(secret);
    {
      auto decoded = decode_metadata(c.bytes);
      ASSERT_EQ(decoded.ok(), !c.failure);
      if (c.failure) {
        EXPECT_EQ(decoded.error(), *c.failure);
      } else {
        // Assigning over a record releases its values as well.
        *decoded = ObjectMetadata{};
        EXPECT_FALSE(watch.freed_unwiped());
        *decoded = *decode_metadata(c.bytes);
        const ObjectMetadata empty;
        *decoded = empty;
      }
    }
    EXPECT_FALSE(watch.freed_unwiped());
  }
}

TEST(ObjectMetadataRecord, ExtensionLimits) {
  ObjectMetadata metadata = metadata_with("f", "l");
  for (uint16_t k = 64; k < 80; ++k) {
    metadata.extensions.push_back({k, {}});
  }
  const auto sixteen = encode_metadata(metadata, SignerField::Include);
  ASSERT_TRUE(sixteen);
  EXPECT_TRUE(decode_metadata(*sixteen));

  metadata.extensions.push_back({80, {}});
  EXPECT_EQ(encode_metadata(metadata, SignerField::Include).error(), FormatError::refused());
  // The same 17 extensions written by hand: 19 map entries pass the count check, but only 16 of
  // them may be extensions.
  CborWriter w;
  w.write_map_header(19);
  w.write_uint(1);
  w.write_text("f");
  w.write_uint(2);
  w.write_text("l");
  w.write_extensions(metadata.extensions);
  EXPECT_EQ(decode_metadata(w.view()).error(), FormatError(DecodeFailure::Malformed));

  // A record longer than 262144 bytes is refused, and rejected before parsing.
  ObjectMetadata large;
  for (uint16_t k = 64; k < 69; ++k) {
    large.extensions.push_back({k, Bytes(65536, 0)});
  }
  EXPECT_EQ(encode_metadata(large, SignerField::Include).error(), FormatError::refused());
  EXPECT_EQ(decode_metadata(Bytes(kMaxMetadataSize + 1, 0xA0)).error(),
            FormatError(DecodeFailure::TooLarge));
}

}  // namespace
}  // namespace nemb::format
