// Fuzz target for the container's header records. The input is read as a prefix with its outer
// header, and as a header record I on its own. Checks:
//  - a prefix that parses builds back to the same 16 bytes;
//  - an outer header that decodes encodes back to exactly the input, and its I view lies inside
//    the input;
//  - a header record that decodes encodes back to exactly the input and decodes again to the same
//    value (one byte form per value), and keeps the record's limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nemb-base/bytes.h"
#include "nemb-format/container_records.h"

namespace {

namespace format = nemb::format;
using nemb::Bytes;
using nemb::ByteView;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_prefix_and_outer_header(ByteView input) {
  if (input.size() < format::kPrefixSize) {
    return;
  }
  const auto prefix = format::parse_prefix(input.first<format::kPrefixSize>());
  if (!prefix) {
    return;
  }
  const format::PrefixBytes again = format::build_prefix(*prefix);
  require(ByteView(again).size() == format::kPrefixSize &&
          std::equal(again.begin(), again.end(), input.begin()));
  const ByteView rest = input.subspan(format::kPrefixSize);
  if (rest.size() < prefix->header_length) {
    return;
  }
  const ByteView outer_bytes = rest.first(prefix->header_length);
  const auto outer = format::decode_outer_header(outer_bytes);
  if (!outer) {
    return;
  }
  require(outer->header.data() >= outer_bytes.data() &&
          outer->header.data() + outer->header.size() <= outer_bytes.data() + outer_bytes.size());
  const auto encoded = format::encode_outer_header(outer->header, outer->mac);
  require(encoded && Bytes(outer_bytes.begin(), outer_bytes.end()) == *encoded);
  require(format::outer_header_size(outer->header.size()) == outer_bytes.size());
}

void check_header(ByteView input) {
  const auto header = format::decode_header(input);
  if (!header) {
    return;
  }
  require(header->recipients.size() >= format::kMinRecipients &&
          header->recipients.size() <= format::kMaxRecipients);
  require(header->signers.size() <= format::kMaxSigners);
  require(header->extensions.size() <= format::kMaxHeaderExtensions);
  const auto encoded = format::encode_header(*header);
  require(encoded && Bytes(input.begin(), input.end()) == *encoded);
  const auto twice = format::decode_header(*encoded);
  require(twice && *twice == *header);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  check_prefix_and_outer_header(input);
  check_header(input);
  return 0;
}
