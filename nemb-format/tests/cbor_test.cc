#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "testing/hex.h"

namespace nemb::format {
namespace {

using test::from_hex;
using test::Hex;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Every argument width at both ends of its range (RFC 8949 Section 3): the writer picks the
// shortest, and the reader gives back the value from every major type's head.
struct HeadCase {
  uint64_t value;
  const char* uint_hex;  // write_uint(value)
};
const HeadCase kHeadCases[] = {
    {0, "00"},
    {23, "17"},
    {24, "1818"},
    {255, "18ff"},
    {256, "190100"},
    {65535, "19ffff"},
    {65536, "1a00010000"},
    {0xFFFFFFFF, "1affffffff"},
    {0x100000000, "1b0000000100000000"},
    {kU64Max, "1bffffffffffffffff"},
};

// with_major replaces the major type bits of an encoded head.
Bytes with_major(Bytes head, uint8_t major) {
  head[0] = static_cast<uint8_t>((head[0] & 0x1F) | (major << 5));
  return head;
}

TEST(CborHead, ShortestFormAtEveryWidthBoundary) {
  for (const HeadCase& c : kHeadCases) {
    SCOPED_TRACE(c.uint_hex);
    const Bytes expected = from_hex(c.uint_hex);

    CborWriter w;
    w.write_uint(c.value);
    w.write_array_header(c.value);
    w.write_map_header(c.value);
    Bytes all = expected;
    const Bytes array_head = with_major(expected, 4);
    const Bytes map_head = with_major(expected, 5);
    all.insert(all.end(), array_head.begin(), array_head.end());
    all.insert(all.end(), map_head.begin(), map_head.end());
    EXPECT_EQ(Hex(w.view()), Hex(all));

    CborReader r(w.view());
    const auto u = r.read_u64();
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, c.value);
    EXPECT_EQ(r.position(), expected.size());
    const auto array = r.read_array_header();
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (ItemCount{c.value, false}));
    const auto map = r.read_map_header();
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (ItemCount{c.value, false}));
    EXPECT_TRUE(r.at_end());
  }
}

// Byte and text strings carry the same length heads; their content is returned as a view into the
// input, not a copy.
TEST(CborHead, StringLengthsRoundTripAsBorrowedViews) {
  const size_t lengths[] = {0, 1, 23, 24, 255, 256, 65535, 65536};
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const Bytes content(length, 0x61);
    const std::string text(length, 'a');
    CborWriter w;
    w.write_bytes(content);
    w.write_text(text);
    const ByteView out = w.view();

    CborWriter head;
    head.write_uint(length);
    const size_t head_size = head.size();
    EXPECT_EQ(out.size(), 2 * (head_size + length));
    EXPECT_EQ(out[0], static_cast<uint8_t>(0x40 | (head.view()[0] & 0x1F)));

    CborReader r(out);
    const auto bytes = r.read_bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->data(), out.data() + head_size);
    EXPECT_EQ(Hex(*bytes), Hex(content));
    const auto read_text = r.read_text();
    ASSERT_TRUE(read_text);
    EXPECT_EQ(*read_text, text);
    EXPECT_TRUE(r.at_end());
  }
}

template <typename Writer>
void write_example(Writer& w) {
  w.write_map_header(2);
  w.write_uint(1);
  w.write_bytes(from_hex("00112233"));
  w.write_uint(300);
  w.write_text("x");
}

TEST(CborWriter, SecretWriterWritesTheSameBytes) {
  CborWriter plain;
  SecretCborWriter secret;
  write_example(plain);
  write_example(secret);
  const Bytes expected = from_hex("a201440011223319012c6178");
  EXPECT_EQ(Hex(plain.view()), Hex(expected));
  const SecretBytes taken = std::move(secret).take();
  EXPECT_EQ(Hex(ByteView(taken)), Hex(expected));
}

TEST(CborWriter, InvalidUtf8TextIsAFault) {
  CborWriter w;
  const char bad[] = {'a', static_cast<char>(0xC3)};
  EXPECT_THROW(w.write_text(std::string_view(bad, sizeof(bad))), InternalFault);
}

enum class Op { U8, U16, U64, Bytes, Text, Array, Map };

// run performs one read and reduces its outcome to a number: the integer, the string length, or
// the item count (kU64Max for the indefinite mark).
ReadResult<uint64_t> run(Op op, CborReader& r) {
  const auto lift = [](const auto& result, auto to_number) -> ReadResult<uint64_t> {
    if (!result) {
      return fail(result.error());
    }
    return to_number(*result);
  };
  const auto count = [](const ItemCount& c) { return c.indefinite ? kU64Max : c.count; };
  switch (op) {
    case Op::U8:
      return lift(r.read_u8(), [](uint8_t v) { return uint64_t{v}; });
    case Op::U16:
      return lift(r.read_u16(), [](uint16_t v) { return uint64_t{v}; });
    case Op::U64:
      return r.read_u64();
    case Op::Bytes:
      return lift(r.read_bytes(), [](ByteView v) { return uint64_t{v.size()}; });
    case Op::Text:
      return lift(r.read_text(), [](std::string_view v) { return uint64_t{v.size()}; });
    case Op::Array:
      return lift(r.read_array_header(), count);
    case Op::Map:
      return lift(r.read_map_header(), count);
  }
  return fail(ReadFailure{});
}

TEST(CborReader, AcceptsAnyArgumentWidth) {
  struct Case {
    const char* hex;
    Op op;
    uint64_t value;
  };
  const Case cases[] = {
      {"05", Op::U8, 5},
      {"1805", Op::U8, 5},
      {"190005", Op::U8, 5},
      {"1a00000005", Op::U8, 5},
      {"1b0000000000000005", Op::U8, 5},
      {"18ff", Op::U8, 255},
      {"1b00000000000000ff", Op::U8, 255},
      {"19ffff", Op::U16, 65535},
      {"1a0000ffff", Op::U16, 65535},
      {"1bffffffffffffffff", Op::U64, kU64Max},
      {"5800", Op::Bytes, 0},
      {"59000161", Op::Bytes, 1},
      {"7a0000000161", Op::Text, 1},
      {"7b000000000000000161", Op::Text, 1},
      {"6100", Op::Text, 1},
      {"980a", Op::Array, 10},
      {"b90001", Op::Map, 1},
      {"9f", Op::Array, kU64Max},
      {"bf", Op::Map, kU64Max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes input = from_hex(c.hex);
    CborReader r(input);
    const auto got = run(c.op, r);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.value);
    EXPECT_TRUE(r.at_end());
  }
}

// Each rejected read is a value, leaves the position where it was, and names what it expected.
TEST(CborReader, RejectsAndStaysPut) {
  struct Case {
    const char* name;
    const char* hex;
    Op op;
    CborExpected expected;
  };
  const Case cases[] = {
      {"256 as u8", "190100", Op::U8, CborExpected::Uint8},
      {"65536 as u16", "1a00010000", Op::U16, CborExpected::Uint16},
      {"2^64-1 as u8", "1bffffffffffffffff", Op::U8, CborExpected::Uint8},
      {"empty input", "", Op::U64, CborExpected::Uint},
      {"one-byte argument missing", "18", Op::U64, CborExpected::Uint},
      {"eight-byte argument truncated", "1b00000000000000", Op::U64, CborExpected::Uint},
      {"additional information 28", "1c", Op::U64, CborExpected::Uint},
      {"additional information 30", "1e00", Op::U64, CborExpected::Uint},
      {"indefinite unsigned", "1f", Op::U64, CborExpected::Uint},
      {"negative integer", "20", Op::U64, CborExpected::Uint},
      {"byte string for an integer", "4100", Op::U64, CborExpected::Uint},
      {"tag", "c000", Op::U64, CborExpected::Uint},
      {"false", "f4", Op::U64, CborExpected::Uint},
      {"null", "f6", Op::U64, CborExpected::Uint},
      {"float", "f93c00", Op::U64, CborExpected::Uint},
      {"break", "ff", Op::U64, CborExpected::Uint},
      {"indefinite byte string", "5f4100ff", Op::Bytes, CborExpected::Bytes},
      {"byte string past the end", "4300", Op::Bytes, CborExpected::Bytes},
      {"byte length 2^32", "5b000000010000000000", Op::Bytes, CborExpected::Bytes},
      {"byte length 2^63", "5b800000000000000000", Op::Bytes, CborExpected::Bytes},
      {"byte length 2^64-1", "5bffffffffffffffff0000", Op::Bytes, CborExpected::Bytes},
      {"byte length 2^32-1", "5affffffff00", Op::Bytes, CborExpected::Bytes},
      {"text for bytes", "6161", Op::Bytes, CborExpected::Bytes},
      {"indefinite text", "7f6161ff", Op::Text, CborExpected::Text},
      {"text past the end", "62c3", Op::Text, CborExpected::Text},
      {"text length 2^64-1", "7bffffffffffffffff00", Op::Text, CborExpected::Text},
      {"text not UTF-8", "62c328", Op::Text, CborExpected::Text},
      {"text with 0xff", "61ff", Op::Text, CborExpected::Text},
      {"text with a surrogate", "63eda080", Op::Text, CborExpected::Text},
      {"text truncated sequence", "61e2", Op::Text, CborExpected::Text},
      {"bytes for text", "4161", Op::Text, CborExpected::Text},
      {"map for array", "a0", Op::Array, CborExpected::Array},
      {"integer for array", "00", Op::Array, CborExpected::Array},
      {"array count truncated", "9b0000", Op::Array, CborExpected::Array},
      {"array additional information 29", "9d", Op::Array, CborExpected::Array},
      {"array for map", "80", Op::Map, CborExpected::Map},
      {"indefinite array for map", "9f", Op::Map, CborExpected::Map},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = from_hex(c.hex);
    CborReader r(input);
    const auto got = run(c.op, r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), (ReadFailure{0, c.expected}));
    EXPECT_EQ(r.position(), 0u);
  }
}

// A failure in the middle of a record reports the position of the offending head, and the reader
// can go on from there.
TEST(CborReader, FailurePositionIsTheOffendingHead) {
  // 0a, then the byte string "abc", then the map {1: []}
  const Bytes input = from_hex("0a43616263a10180");
  CborReader r(input);
  ASSERT_TRUE(r.read_u8());
  const auto as_text = r.read_text();
  ASSERT_FALSE(as_text);
  EXPECT_EQ(as_text.error(), (ReadFailure{1, CborExpected::Text}));
  const auto bytes = r.read_bytes();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->data(), input.data() + 2);
  EXPECT_EQ(r.position(), 5u);
  const auto peeked = r.peek_u64();
  ASSERT_FALSE(peeked);
  EXPECT_EQ(peeked.error(), (ReadFailure{5, CborExpected::Uint}));
  ASSERT_TRUE(r.read_map_header());
  ASSERT_TRUE(r.peek_u64());
  EXPECT_EQ(r.position(), 6u);
  const auto wrong_key = r.expect_key(2);
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error(), (ReadFailure{6, CborExpected::Key}));
  ASSERT_TRUE(r.expect_key(1));
  EXPECT_EQ(r.read_array_header().value(), (ItemCount{0, false}));
  EXPECT_TRUE(r.at_end());
  const auto past_end = r.read_u8();
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), (ReadFailure{8, CborExpected::Uint8}));
}

// Lengths are checked against what remains of the view, never by adding them to the position:
// with the position past the start, a length of 2^64 - k wraps such a sum to a small number. The
// bytes behind the end of the view are present in memory, so only the check itself stops the read.
TEST(CborReader, LengthsAreCheckedAgainstTheRemainingView) {
  struct Case {
    const char* name;
    const char* hex;  // one byte 0x00, then a byte-string head and its content
    size_t view_size;
  };
  const Case cases[] = {
      {"2^64-1 after one byte", "005bffffffffffffffff0000", 12},
      {"2^64-9 after one byte", "005bfffffffffffffff70000", 12},
      {"one byte beyond the view", "0043616263", 4},
      {"content entirely beyond the view", "0043616263", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes buffer = from_hex(c.hex);
    CborReader r(ByteView(buffer).first(c.view_size));
    ASSERT_TRUE(r.read_u8());
    const auto got = r.read_bytes();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), (ReadFailure{1, CborExpected::Bytes}));
    EXPECT_EQ(r.position(), 1u);
  }
}

TEST(CborReader, ExpectKeyReadsAnyWidthButOnlyUpTo255) {
  struct Case {
    const char* hex;
    uint8_t key;
    bool ok;
  };
  const Case cases[] = {
      {"01", 1, true},     {"1801", 1, true},    {"1b0000000000000001", 1, true},
      {"02", 1, false},    {"190101", 1, false}, {"41", 1, false},
      {"18ff", 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes input = from_hex(c.hex);
    CborReader r(input);
    EXPECT_EQ(static_cast<bool>(r.expect_key(c.key)), c.ok);
    EXPECT_EQ(r.at_end(), c.ok);
  }
}

}  // namespace
}  // namespace nemb::format
