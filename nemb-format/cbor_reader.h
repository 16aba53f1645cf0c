// CborReader: the reading half of the canonical CBOR profile (RFC 8949 major types 0, 2, 3, 4 and
// 5 only). It tolerates non-shortest argument encodings; decode_strict rejects them afterwards by
// re-encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"

namespace nemb::format {

// CborExpected names what a failed read was looking for.
enum class CborExpected : uint8_t {
  Uint,    // major type 0, any value
  Uint8,   // major type 0, value at most 255
  Uint16,  // major type 0, value at most 65535
  Bytes,   // major type 2, definite length, content present
  Text,    // major type 3, definite length, content present and valid UTF-8
  Array,   // major type 4
  Map,     // major type 5
  Key,     // a particular map key (expect_key)
};

// ReadFailure is a reader failure: the position of the item head that could not be read and what
// the read expected there. Record readers turn it into their own malformed outcome.
struct ReadFailure {
  size_t position = 0;
  CborExpected expected = CborExpected::Uint;

  bool operator==(const ReadFailure&) const = default;
};

// ItemCount is the count from an array or map head: a definite number of entries, or the mark of
// an indefinite length (additional information 31), which no record of ours accepts.
struct ItemCount {
  uint64_t count = 0;
  bool indefinite = false;

  bool operator==(const ItemCount&) const = default;
};

template <typename T>
using ReadResult = Result<T, ReadFailure>;

// CborReader reads items front to back from a borrowed slice. Every read checks that the bytes it
// needs are present and moves the position only on success, so after a failure position() still
// points at the head of the offending item. Byte and text strings come back as views into the
// input. The reader is cheap to copy; a copy reads ahead without moving the original.
class CborReader {
 public:
  explicit CborReader(ByteView input) : in_(input) {}

  // read_u8, read_u16 and read_u64 read an unsigned integer in any argument width and fail on any
  // other major type or on a value above the type's range.
  ReadResult<uint8_t> read_u8();
  ReadResult<uint16_t> read_u16();
  ReadResult<uint64_t> read_u64();

  // peek_u64 is read_u64 without moving the position. Records whose own keys are optional use it
  // to tell their next own key from the first extension key.
  ReadResult<uint64_t> peek_u64() const;

  // read_bytes reads a definite-length byte string and returns a view of its content. An
  // indefinite length, a length beyond the end of the input and any other type fail.
  ReadResult<ByteView> read_bytes();

  // read_text reads a definite-length text string whose content is valid UTF-8 and returns a view
  // of it.
  ReadResult<std::string_view> read_text();

  // read_array_header and read_map_header read the head of an array or map and return its count or
  // the indefinite mark. The reader does not compare the count with what remains: a count that
  // promises more entries than the input holds fails when the entries are read.
  ReadResult<ItemCount> read_array_header();
  ReadResult<ItemCount> read_map_header();

  // expect_key reads a map key with read_u8 and succeeds only if it equals `key`.
  Status<ReadFailure> expect_key(uint8_t key);

  // position is the number of bytes consumed so far.
  size_t position() const { return in_.position(); }
  size_t remaining() const { return in_.remaining(); }
  bool at_end() const { return in_.at_end(); }

 private:
  ReadResult<uint64_t> read_uint(CborExpected expected, uint64_t max);
  ReadResult<ByteView> read_string(uint8_t major, CborExpected expected);
  ReadResult<ItemCount> read_container_header(uint8_t major, CborExpected expected);

  ByteReader in_;
};

}  // namespace nemb::format
