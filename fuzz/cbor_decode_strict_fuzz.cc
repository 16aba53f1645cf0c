// Fuzz target for the canonical CBOR profile. Checks, on arbitrary input:
//  - decode_strict of a sample extensible record accepts only bytes that its writer reproduces
//    exactly, and decoding is stable;
//  - every raw reader operation stays inside the input, leaves the position alone on failure and
//    agrees with the others (read_u8 / read_u16 / read_u64 / peek_u64 on the same head);
//  - whatever the reader returns, the writer writes back in at most as many bytes and reads back
//    to the same value;
//  - read_extensions returns only fields the writer-side check accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nemb-base/bytes.h"
#include "nemb-base/utf8.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/extension_field.h"
#include "nemb-format/tests/sample_record.h"

namespace {

using nemb::Bytes;
using nemb::ByteView;
using nemb::format::CborReader;
using nemb::format::CborWriter;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool inside(ByteView part, ByteView whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_strict_decode(ByteView input) {
  const auto decoded = nemb::format::sample::decode_sample(input);
  if (!decoded) {
    return;
  }
  const auto again = nemb::format::sample::encode_sample(*decoded);
  require(again.has_value());
  require(Bytes(input.begin(), input.end()) == *again);
  const auto twice = nemb::format::sample::decode_sample(*again);
  require(twice && *twice == *decoded);
}

// check_unsigned compares the integer reads on one head and round-trips the value.
void check_unsigned(const CborReader& at, ByteView input) {
  CborReader r64 = at;
  const auto v = r64.read_u64();
  const auto peeked = at.peek_u64();
  require(static_cast<bool>(v) == static_cast<bool>(peeked));
  if (!v) {
    require(r64.position() == at.position());
    return;
  }
  require(*peeked == *v);
  CborReader r8 = at;
  const auto v8 = r8.read_u8();
  require(static_cast<bool>(v8) == (*v <= 0xFF));
  require(!v8 || (*v8 == *v && r8.position() == r64.position()));
  CborReader r16 = at;
  const auto v16 = r16.read_u16();
  require(static_cast<bool>(v16) == (*v <= 0xFFFF));
  require(!v16 || (*v16 == *v && r16.position() == r64.position()));

  CborWriter w;
  w.write_uint(*v);
  require(w.size() <= r64.position() - at.position());
  require(r64.position() <= input.size());
  CborReader back(w.view());
  const auto reread = back.read_u64();
  require(reread && *reread == *v && back.at_end());
}

// read_item reads one item with whichever operation accepts its head, descending into definite
// arrays and maps. It returns false where the input stops being a sequence of profile items.
bool read_item(CborReader& r, ByteView input, int depth) {
  const size_t before = r.position();
  check_unsigned(r, input);
  if (r.read_u64()) {
    require(r.position() > before);
    return true;
  }
  require(r.position() == before);
  if (const auto bytes = r.read_bytes()) {
    require(inside(*bytes, input) && r.position() > before && r.position() <= input.size());
    CborWriter w;
    w.write_bytes(*bytes);
    require(w.size() <= r.position() - before);
    CborReader back(w.view());
    const auto reread = back.read_bytes();
    require(reread && reread->size() == bytes->size() &&
            std::equal(reread->begin(), reread->end(), bytes->begin()));
    return true;
  }
  require(r.position() == before);
  if (const auto text = r.read_text()) {
    const ByteView content = nemb::as_bytes(*text);
    require(inside(content, input) && nemb::is_valid_utf8(content));
    CborWriter w;
    w.write_text(*text);
    require(w.size() <= r.position() - before);
    return true;
  }
  require(r.position() == before);
  const auto array = r.read_array_header();
  const auto header = array ? array : r.read_map_header();
  if (!header) {
    require(r.position() == before);
    return false;
  }
  require(r.position() > before && r.position() <= input.size());
  if (header->indefinite || depth >= 16) {
    return false;
  }
  // Every item takes at least one byte, so even a count of 2^64-1 ends with the input.
  const int per_entry = array ? 1 : 2;
  for (uint64_t i = 0; i < header->count; ++i) {
    for (int j = 0; j < per_entry; ++j) {
      if (!read_item(r, input, depth + 1)) {
        return false;
      }
    }
  }
  return true;
}

void check_extensions(ByteView input) {
  if (input.empty()) {
    return;
  }
  const uint64_t count = input[0] % 8;
  CborReader r(input.subspan(1));
  const auto fields = nemb::format::read_extensions(r, count, 0);
  if (!fields) {
    return;
  }
  require(fields->size() == count);
  require(nemb::format::extensions_are_valid(*fields, 0, count));
  CborWriter w;
  w.write_extensions(*fields);
  require(w.size() <= r.position());
  CborReader back(w.view());
  const auto reread = nemb::format::read_extensions(back, count, 0);
  require(reread && *reread == *fields && back.at_end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  check_strict_decode(input);
  CborReader r(input);
  while (!r.at_end() && read_item(r, input, 0)) {
  }
  check_extensions(input);
  return 0;
}
