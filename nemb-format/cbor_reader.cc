#include "nemb-format/cbor_reader.h"

#include <limits>
#include <optional>

#include "nemb-base/utf8.h"
#include "nemb-format/cbor_major_type.h"

namespace nemb::format {
namespace {

// Head is a decoded item head (RFC 8949 Section 3): the major type, the additional information
// and the argument it carries. For additional information 31 the argument is 0.
struct Head {
  uint8_t major = 0;
  uint8_t info = 0;
  uint64_t argument = 0;
};

// read_head decodes one head from `in`. It fails, leaving `in` partly advanced (callers read from a
// copy), on a missing initial byte, on additional information 28..30, and on a truncated argument.
std::optional<Head> read_head(ByteReader& in) {
  const auto initial = in.read_u8();
  if (!initial) {
    return std::nullopt;
  }
  Head head;
  head.major = static_cast<uint8_t>(*initial >> 5);
  head.info = static_cast<uint8_t>(*initial & 0x1F);
  if (head.info < kInfoOneByte || head.info == kInfoIndefinite) {
    head.argument = head.info == kInfoIndefinite ? 0 : head.info;
    return head;
  }
  std::optional<uint64_t> argument;
  switch (head.info) {
    case kInfoOneByte:
      argument = in.read_u8();
      break;
    case kInfoTwoBytes:
      argument = in.read_be16();
      break;
    case kInfoFourBytes:
      argument = in.read_be32();
      break;
    case kInfoEightBytes:
      argument = in.read_be64();
      break;
    default:
      return std::nullopt;  // 28..30: reserved, not well-formed
  }
  if (!argument) {
    return std::nullopt;
  }
  head.argument = *argument;
  return head;
}

bool is(const Head& head, MajorType major) { return head.major == static_cast<uint8_t>(major); }

}  // namespace

ReadResult<uint64_t> CborReader::read_uint(CborExpected expected, uint64_t max) {
  ByteReader ahead = in_;
  const auto head = read_head(ahead);
  if (!head || !is(*head, MajorType::Unsigned) || head->info == kInfoIndefinite ||
      head->argument > max) {
    return fail(ReadFailure{position(), expected});
  }
  in_ = ahead;
  return head->argument;
}

ReadResult<uint8_t> CborReader::read_u8() {
  const auto value = read_uint(CborExpected::Uint8, std::numeric_limits<uint8_t>::max());
  if (!value) {
    return fail(value.error());
  }
  return static_cast<uint8_t>(*value);
}

ReadResult<uint16_t> CborReader::read_u16() {
  const auto value = read_uint(CborExpected::Uint16, std::numeric_limits<uint16_t>::max());
  if (!value) {
    return fail(value.error());
  }
  return static_cast<uint16_t>(*value);
}

ReadResult<uint64_t> CborReader::read_u64() {
  return read_uint(CborExpected::Uint, std::numeric_limits<uint64_t>::max());
}

ReadResult<uint64_t> CborReader::peek_u64() const {
  CborReader ahead = *this;
  return ahead.read_u64();
}

ReadResult<ByteView> CborReader::read_string(uint8_t major, CborExpected expected) {
  ByteReader ahead = in_;
  const auto head = read_head(ahead);
  if (!head || head->major != major || head->info == kInfoIndefinite) {
    return fail(ReadFailure{position(), expected});
  }
  // The length is compared with what remains as a 64-bit value before it is narrowed, so a huge
  // length argument can neither wrap an addition nor be truncated into a small one.
  const uint64_t length = head->argument;
  if (length > static_cast<uint64_t>(ahead.remaining())) {
    return fail(ReadFailure{position(), expected});
  }
  const auto content = ahead.take(static_cast<size_t>(length));
  if (!content) {
    return fail(ReadFailure{position(), expected});
  }
  in_ = ahead;
  return *content;
}

ReadResult<ByteView> CborReader::read_bytes() {
  return read_string(static_cast<uint8_t>(MajorType::Bytes), CborExpected::Bytes);
}

ReadResult<std::string_view> CborReader::read_text() {
  CborReader ahead = *this;
  const auto content = ahead.read_string(static_cast<uint8_t>(MajorType::Text), CborExpected::Text);
  if (!content || !is_valid_utf8(*content)) {
    return fail(ReadFailure{position(), CborExpected::Text});
  }
  *this = ahead;
  return as_text(*content);
}

ReadResult<ItemCount> CborReader::read_container_header(uint8_t major, CborExpected expected) {
  ByteReader ahead = in_;
  const auto head = read_head(ahead);
  if (!head || head->major != major) {
    return fail(ReadFailure{position(), expected});
  }
  in_ = ahead;
  return ItemCount{head->argument, head->info == kInfoIndefinite};
}

ReadResult<ItemCount> CborReader::read_array_header() {
  return read_container_header(static_cast<uint8_t>(MajorType::Array), CborExpected::Array);
}

ReadResult<ItemCount> CborReader::read_map_header() {
  return read_container_header(static_cast<uint8_t>(MajorType::Map), CborExpected::Map);
}

Status<ReadFailure> CborReader::expect_key(uint8_t key) {
  CborReader ahead = *this;
  const auto value = ahead.read_u8();
  if (!value || *value != key) {
    return fail(ReadFailure{position(), CborExpected::Key});
  }
  *this = ahead;
  return ok_status();
}

}  // namespace nemb::format
