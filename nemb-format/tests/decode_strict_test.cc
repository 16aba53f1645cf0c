#include "nemb-format/decode_strict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/tests/print_failure.h"
#include "nemb-format/tests/sample_record.h"
#include "testing/hex.h"

namespace nemb::format {
namespace {

using sample::decode_sample;
using sample::encode_sample;
using sample::SampleRecord;
using test::from_hex;
using test::Hex;

// Pieces of sample records in hex: the version entry, the salt entry, and the map head for n
// entries (n < 24).
const std::string kVersion = "0101";
const std::string kSalt =
    "02"
    "481111111111111111";
std::string map(int n) { return std::string("a") + static_cast<char>('0' + n); }

TEST(DecodeStrict, SampleRecordCases) {
  struct Case {
    std::string name;
    std::string hex;
    std::optional<DecodeFailure> failure;  // nullopt: accepted
  };
  const std::string minimal = map(2) + kVersion + kSalt;
  const Case cases[] = {
      {"minimal", minimal, std::nullopt},
      {"with a name", map(3) + kVersion + kSalt + "03626162", std::nullopt},
      {"with numbers", map(3) + kVersion + kSalt + "048305181819ffff", std::nullopt},
      {"extension key 64", map(3) + kVersion + kSalt + "184040", std::nullopt},
      {"extension key 65535", map(3) + kVersion + kSalt + "19ffff4100", std::nullopt},
      {"four extensions", map(6) + kVersion + kSalt + "184040184140184240184340", std::nullopt},

      // Everything the reader tolerates but the writer never produces.
      {"number 5 as 18 05", map(3) + kVersion + kSalt + "04811805", DecodeFailure::NonCanonical},
      {"version as 18 01", map(2) + "011801" + kSalt, DecodeFailure::NonCanonical},
      {"key as 18 02", map(2) + kVersion + "1802481111111111111111", DecodeFailure::NonCanonical},
      {"key as 1b 00..01", map(2) + "1b000000000000000101" + kSalt, DecodeFailure::NonCanonical},
      {"map head as b8 02", "b802" + kVersion + kSalt, DecodeFailure::NonCanonical},
      {"salt length as 58 08", map(2) + kVersion + "02" + "58081111111111111111",
       DecodeFailure::NonCanonical},
      {"name length as 78 02", map(3) + kVersion + kSalt + "0378026162",
       DecodeFailure::NonCanonical},
      {"array head as 98 01", map(3) + kVersion + kSalt + "04980105", DecodeFailure::NonCanonical},
      {"extension key as 19 00 40", map(3) + kVersion + kSalt + "19004040",
       DecodeFailure::NonCanonical},
      {"trailing zero byte", minimal + "00", DecodeFailure::NonCanonical},
      {"record repeated", minimal + minimal, DecodeFailure::NonCanonical},
      {"name the writer refuses", map(3) + kVersion + kSalt + "03612f",
       DecodeFailure::NonCanonical},

      {"indefinite map", "bf" + kVersion + kSalt + "ff", DecodeFailure::Malformed},
      {"indefinite array", map(3) + kVersion + kSalt + "049f05ff", DecodeFailure::Malformed},
      {"indefinite byte string", map(2) + kVersion + "025f48" + "1111111111111111" + "ff",
       DecodeFailure::Malformed},
      {"indefinite text", map(3) + kVersion + kSalt + "037f626162ff", DecodeFailure::Malformed},
      {"name not UTF-8", map(3) + kVersion + kSalt + "0362c328", DecodeFailure::Malformed},
      {"name a lone surrogate", map(3) + kVersion + kSalt + "0363eda080", DecodeFailure::Malformed},
      {"name empty", map(3) + kVersion + kSalt + "0360", DecodeFailure::Malformed},
      {"array instead of map", "820101", DecodeFailure::Malformed},
      {"tagged map", "d818" + minimal, DecodeFailure::Malformed},
      {"break byte", "ff", DecodeFailure::Malformed},
      {"map of one entry", map(1) + kVersion, DecodeFailure::Malformed},
      {"keys swapped", map(2) + kSalt + kVersion, DecodeFailure::Malformed},
      {"negative version", map(2) + "0120" + kSalt, DecodeFailure::Malformed},
      {"version above 16 bits", map(2) + "011a00010000" + kSalt, DecodeFailure::Malformed},
      {"salt of 7 bytes", map(2) + kVersion + "024711111111111111", DecodeFailure::Malformed},
      {"salt length past the end", map(2) + kVersion + "0249" + "1111111111111111",
       DecodeFailure::Malformed},
      {"salt length 2^64-1", map(2) + kVersion + "025bffffffffffffffff1111",
       DecodeFailure::Malformed},
      {"map promises an extra entry", map(3) + kVersion + kSalt, DecodeFailure::Malformed},
      {"map promises 2^64-1 entries", "bbffffffffffffffff" + kVersion + kSalt,
       DecodeFailure::Malformed},
      {"extension key 65536", map(3) + kVersion + kSalt + "1a0001000040", DecodeFailure::Malformed},
      {"name after numbers", map(4) + kVersion + kSalt + "04810503616161",
       DecodeFailure::Malformed},
      {"name twice", map(4) + kVersion + kSalt + "0361610361 62", DecodeFailure::Malformed},
      {"extension keys descending", map(4) + kVersion + kSalt + "184140184040",
       DecodeFailure::Malformed},
      {"extension key repeated", map(4) + kVersion + kSalt + "184040184040",
       DecodeFailure::Malformed},
      {"five extensions", map(7) + kVersion + kSalt + "18404018414018424018434018444040",
       DecodeFailure::Malformed},
      {"extension value is text", map(3) + kVersion + kSalt + "184060", DecodeFailure::Malformed},

      {"version 2", map(2) + "0102" + kSalt, DecodeFailure::UnsupportedVersion},
      {"version 256", map(2) + "01190100" + kSalt, DecodeFailure::UnsupportedVersion},
      {"unknown own key 5", map(3) + kVersion + kSalt + "0540", DecodeFailure::UnsupportedField},
      {"unknown own key 63", map(3) + kVersion + kSalt + "183f40", DecodeFailure::UnsupportedField},
      {"unknown own key after an extension", map(4) + kVersion + kSalt + "1840400540",
       DecodeFailure::Malformed},

      {"empty input", "", DecodeFailure::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hex = c.hex;
    std::erase(hex, ' ');
    const Bytes input = from_hex(hex);
    const auto got = decode_sample(input);
    if (c.failure) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.failure);
      continue;
    }
    ASSERT_TRUE(got) << decode_failure_name(got.error());
    const auto again = encode_sample(*got);
    ASSERT_TRUE(again);
    EXPECT_EQ(Hex(*again), Hex(input));
  }
}

// Writing then strictly reading returns the same value, at every argument width and with the
// largest extension values.
TEST(DecodeStrict, RoundTrip) {
  const Bytes salt(8, 0x5A);
  const std::vector<SampleRecord> records = {
      {salt, std::nullopt, {}, {}},
      {salt, std::string(32, 'n'), {0, 23, 24, 255, 256, 65535, 65536, 0xFFFFFFFF}, {}},
      {salt, "h\xC3\xA9llo \xF0\x9F\x98\x80", {0x100000000, UINT64_MAX}, {}},
      {salt,
       std::nullopt,
       {},
       {{64, Bytes(65536, 0xEE)}, {1000, {}}, {65534, from_hex("00")}, {65535, Bytes(300, 1)}}},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const auto encoded = encode_sample(records[i]);
    ASSERT_TRUE(encoded);
    const auto decoded = decode_sample(*encoded);
    ASSERT_TRUE(decoded) << decode_failure_name(decoded.error());
    EXPECT_EQ(*decoded, records[i]);
  }
}

// Extension values may hold 65536 bytes, not one more.
TEST(DecodeStrict, ExtensionValueSizeLimit) {
  for (const size_t size : {size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(size);
    CborWriter w;
    w.write_map_header(3);
    w.write_uint(1);
    w.write_uint(1);
    w.write_uint(2);
    w.write_bytes(Bytes(8, 0));
    w.write_uint(64);
    w.write_bytes(Bytes(size, 0xAB));
    const auto got = decode_sample(w.view());
    if (size == 65536) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->extensions.at(0).value.size(), size);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), DecodeFailure::Malformed);
    }
  }
}

// Both bounds are inclusive and checked before any parsing: an input outside them is TooLarge even
// when it is not CBOR at all.
TEST(DecodeStrict, LengthBounds) {
  const auto encoded = encode_sample({Bytes(8, 1), "name", {}, {}});
  ASSERT_TRUE(encoded);
  const size_t n = encoded->size();
  const Bytes garbage(n, 0xFF);
  struct Case {
    const char* name;
    DecodeLimits limits;
    bool ok;
  };
  const Case cases[] = {
      {"exactly the length", {n, n}, true},
      {"upper bound one short", {1, n - 1}, false},
      {"lower bound one over", {n + 1, n + 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_strict(*encoded, c.limits, sample::read_sample, encode_sample);
    EXPECT_EQ(static_cast<bool>(got), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error(), DecodeFailure::TooLarge);
    }
    const auto junk = decode_strict(garbage, c.limits, sample::read_sample, encode_sample);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), c.ok ? DecodeFailure::Malformed : DecodeFailure::TooLarge);
  }
  const Bytes huge(sample::kLimits.max_size + 1, 0xA0);
  const auto too_big = decode_sample(huge);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), DecodeFailure::TooLarge);
}

// A record with failures of its own: a list of small numbers whose count limit is reported with
// the count, and whose codec failures arrive through the constructor from DecodeFailure. Its
// writer returns SecretBytes directly.
struct ListError {
  ListError(DecodeFailure f) : codec(f) {}  // NOLINT: implicit, as decode_strict needs
  static ListError too_many(uint64_t count) {
    ListError e(DecodeFailure::Malformed);
    e.too_many_count = count;
    return e;
  }
  DecodeFailure codec;
  std::optional<uint64_t> too_many_count;
};

constexpr uint64_t kMaxListCount = 3;

Result<std::vector<uint8_t>, ListError> read_list(CborReader& r) {
  const auto header = r.read_array_header();
  if (!header || header->indefinite) {
    return fail(ListError(DecodeFailure::Malformed));
  }
  if (header->count > kMaxListCount) {
    return fail(ListError::too_many(header->count));
  }
  std::vector<uint8_t> list;
  for (uint64_t i = 0; i < header->count; ++i) {
    const auto v = r.read_u8();
    if (!v) {
      return fail(ListError(DecodeFailure::Malformed));
    }
    list.push_back(*v);
  }
  return list;
}

SecretBytes write_list(const std::vector<uint8_t>& list) {
  SecretCborWriter w;
  w.write_array_header(list.size());
  for (const uint8_t v : list) {
    w.write_uint(v);
  }
  return std::move(w).take();
}

TEST(DecodeStrict, RecordSpecificErrors) {
  struct Case {
    const char* hex;
    bool ok;
    DecodeFailure codec;
    std::optional<uint64_t> too_many_count;
  };
  const Case cases[] = {
      {"83010a18ff", true, DecodeFailure::Malformed, std::nullopt},
      {"8301180a18ff", false, DecodeFailure::NonCanonical, std::nullopt},
      {"830101", false, DecodeFailure::Malformed, std::nullopt},
      {"8201190100", false, DecodeFailure::Malformed, std::nullopt},
      {"8401020304", false, DecodeFailure::Malformed, 4},
      {"9bffffffffffffffff", false, DecodeFailure::Malformed, UINT64_MAX},
      {"8001", false, DecodeFailure::NonCanonical, std::nullopt},
      {"80808080808080808080", false, DecodeFailure::TooLarge, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes input = from_hex(c.hex);
    const auto got =
        decode_strict(input, DecodeLimits{1, 3 + 2 * kMaxListCount}, read_list, write_list);
    ASSERT_EQ(static_cast<bool>(got), c.ok);
    if (c.ok) {
      continue;
    }
    EXPECT_EQ(got.error().codec, c.codec);
    EXPECT_EQ(got.error().too_many_count, c.too_many_count);
  }
}

}  // namespace
}  // namespace nemb::format
