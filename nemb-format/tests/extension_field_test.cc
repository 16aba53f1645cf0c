#include "nemb-format/extension_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/tests/print_failure.h"
#include "testing/hex.h"

namespace nemb::format {
namespace {

using test::from_hex;
using test::Hex;

// Entry is one raw map entry for a read_extensions input: a key written with write_uint and a
// byte-string value of the given size, filled with the key's low byte.
struct Entry {
  uint64_t key;
  size_t value_size;
};

Bytes entries(const std::vector<Entry>& list) {
  CborWriter w;
  for (const Entry& e : list) {
    w.write_uint(e.key);
    w.write_bytes(Bytes(e.value_size, static_cast<uint8_t>(e.key)));
  }
  return std::move(w).take();
}

TEST(ReadExtensions, KeyAndValueRules) {
  struct Case {
    const char* name;
    std::vector<Entry> list;
    uint64_t last_key;
    bool ok;
    DecodeFailure failure;
  };
  constexpr auto kOk = DecodeFailure::Malformed;  // unused when ok
  const Case cases[] = {
      {"none", {}, 5, true, kOk},
      {"lowest key 64", {{64, 1}}, 0, true, kOk},
      {"highest key 65535", {{65535, 1}}, 0, true, kOk},
      {"ascending", {{64, 0}, {100, 2}, {65535, 3}}, 5, true, kOk},
      {"value of 65536 bytes", {{64, 65536}}, 5, true, kOk},
      {"key 63 is an unknown own field", {{63, 1}}, 0, false, DecodeFailure::UnsupportedField},
      {"key 6 after own key 5", {{6, 1}}, 5, false, DecodeFailure::UnsupportedField},
      {"key 0 with no own key", {{0, 1}}, 0, false, DecodeFailure::Malformed},
      {"key equal to the last own key", {{5, 1}}, 5, false, DecodeFailure::Malformed},
      {"key below the last own key", {{3, 1}}, 5, false, DecodeFailure::Malformed},
      {"key 65536", {{65536, 1}}, 0, false, DecodeFailure::Malformed},
      {"key 2^64-1", {{UINT64_MAX, 1}}, 0, false, DecodeFailure::Malformed},
      {"repeated key", {{64, 1}, {64, 1}}, 5, false, DecodeFailure::Malformed},
      {"descending keys", {{65, 1}, {64, 1}}, 5, false, DecodeFailure::Malformed},
      {"unknown own key after an extension", {{64, 1}, {7, 1}}, 5, false, DecodeFailure::Malformed},
      {"value of 65537 bytes", {{64, 65537}}, 5, false, DecodeFailure::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = entries(c.list);
    CborReader r(input);
    const auto got = read_extensions(r, c.list.size(), c.last_key);
    if (!c.ok) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.failure);
      continue;
    }
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i) {
      EXPECT_EQ((*got)[i].key, c.list[i].key);
      EXPECT_EQ((*got)[i].value, Bytes(c.list[i].value_size, static_cast<uint8_t>(c.list[i].key)));
    }
    EXPECT_TRUE(r.at_end());
  }
}

TEST(ReadExtensions, ReaderFailuresAreMalformed) {
  struct Case {
    const char* name;
    const char* hex;
    uint64_t count;
  };
  const Case cases[] = {
      {"count promises more entries than present", "18404100", 2},
      {"key is a byte string", "41404100", 1},
      {"value is text", "18406100", 1},
      {"value is an unsigned integer", "184000", 1},
      {"value is an indefinite byte string", "18405f4100ff", 1},
      {"value length past the end", "18404500", 1},
      {"value length 2^64-1", "18405bffffffffffffffff00", 1},
      {"empty input", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = from_hex(c.hex);
    CborReader r(input);
    const auto got = read_extensions(r, c.count, 5);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), DecodeFailure::Malformed);
  }
}

// A huge declared count with no data behind it fails at the first missing key instead of
// allocating or looping for the count.
TEST(ReadExtensions, HugeCountOverShortInput) {
  const Bytes input = entries({{64, 1}});
  CborReader r(input);
  const auto got = read_extensions(r, UINT64_MAX, 5);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), DecodeFailure::Malformed);
}

TEST(WriteExtensions, WritesKeyThenValueInOrder) {
  const std::vector<ExtensionField> fields = {{64, from_hex("aa")}, {300, {}}};
  CborWriter w;
  w.write_extensions(fields);
  EXPECT_EQ(Hex(w.view()), Hex(from_hex("184041aa19012c40")));
  CborReader r(w.view());
  const auto back = read_extensions(r, fields.size(), 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, fields);
}

TEST(ExtensionsAreValid, WriterSideRules) {
  struct Case {
    const char* name;
    std::vector<ExtensionField> fields;
    uint64_t last_key;
    size_t max_count;
    bool valid;
  };
  const Case cases[] = {
      {"none", {}, 5, 0, true},
      {"at the count limit", {{64, {}}, {65, {}}}, 5, 2, true},
      {"one over the count limit", {{64, {}}, {65, {}}, {66, {}}}, 5, 2, false},
      {"key 65535 with a 65536-byte value", {{65535, Bytes(65536)}}, 5, 16, true},
      {"value of 65537 bytes", {{64, Bytes(65537)}}, 5, 16, false},
      {"key 63", {{63, {}}}, 5, 16, false},
      {"key not above last own key", {{64, {}}}, 64, 16, false},
      {"repeated key", {{70, {}}, {70, {}}}, 5, 16, false},
      {"descending keys", {{71, {}}, {70, {}}}, 5, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extensions_are_valid(c.fields, c.last_key, c.max_count), c.valid);
  }
}

}  // namespace
}  // namespace nemb::format
