// SampleRecord: a small extensible keyed record with the shapes the real records use (a version,
// a fixed-size byte string, optional own fields, a nested array, extension fields). The codec
// tests and the decode_strict fuzz target read and write it through the public codec operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/utf8.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/decode_strict.h"
#include "nemb-format/extension_field.h"

namespace nemb::format::sample {

// Layout, a map with the keys in this order:
//   1  version   unsigned, always 1 (another value that fits 16 bits is UnsupportedVersion)
//   2  salt      byte string of exactly 8 bytes
//   3  name      optional text, 1..32 bytes; the writer also refuses a '/' in it
//   4  numbers   optional array of 1..8 unsigned integers (absent when empty)
//   64..65535    at most 4 extension fields
inline constexpr size_t kSaltSize = 8;
inline constexpr size_t kMaxNameSize = 32;
inline constexpr size_t kMaxNumbers = 8;
inline constexpr size_t kMaxExtensions = 4;
inline constexpr DecodeLimits kLimits{1, 300000};

struct SampleRecord {
  Bytes salt;
  std::optional<std::string> name;
  std::vector<uint64_t> numbers;
  std::vector<ExtensionField> extensions;

  bool operator==(const SampleRecord&) const = default;
};

// encode_sample writes the record, or refuses (nothing) a value that breaks the layout.
inline std::optional<Bytes> encode_sample(const SampleRecord& record) {
  if (record.salt.size() != kSaltSize || record.numbers.size() > kMaxNumbers) {
    return std::nullopt;
  }
  uint64_t last_key = 2;
  uint64_t count = 2;
  if (record.name) {
    if (record.name->empty() || record.name->size() > kMaxNameSize ||
        record.name->find('/') != std::string::npos || !is_valid_utf8(as_bytes(*record.name))) {
      return std::nullopt;
    }
    last_key = 3;
    ++count;
  }
  if (!record.numbers.empty()) {
    last_key = 4;
    ++count;
  }
  if (!extensions_are_valid(record.extensions, last_key, kMaxExtensions)) {
    return std::nullopt;
  }
  count += record.extensions.size();

  CborWriter w;
  w.write_map_header(count);
  w.write_uint(1);
  w.write_uint(1);
  w.write_uint(2);
  w.write_bytes(record.salt);
  if (record.name) {
    w.write_uint(3);
    w.write_text(*record.name);
  }
  if (!record.numbers.empty()) {
    w.write_uint(4);
    w.write_array_header(record.numbers.size());
    for (const uint64_t n : record.numbers) {
      w.write_uint(n);
    }
  }
  w.write_extensions(record.extensions);
  return std::move(w).take();
}

// read_sample is the record reader that decode_strict runs.
inline Result<SampleRecord, DecodeFailure> read_sample(CborReader& r) {
  const auto header = r.read_map_header();
  if (!header || header->indefinite || header->count < 2 || header->count > 4 + kMaxExtensions) {
    return fail(DecodeFailure::Malformed);
  }
  uint64_t remaining = header->count - 2;
  SampleRecord record;
  if (!r.expect_key(1)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto version = r.read_u16();
  if (!version) {
    return fail(DecodeFailure::Malformed);
  }
  if (*version != 1) {
    return fail(DecodeFailure::UnsupportedVersion);
  }
  if (!r.expect_key(2)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto salt = r.read_bytes();
  if (!salt || salt->size() != kSaltSize) {
    return fail(DecodeFailure::Malformed);
  }
  record.salt.assign(salt->begin(), salt->end());

  uint64_t last_key = 2;
  const auto next_key_is = [&](uint64_t key) {
    if (remaining == 0) {
      return false;
    }
    const auto next = r.peek_u64();
    return next && *next == key;
  };
  if (next_key_is(3)) {
    (void)r.read_u64();
    const auto name = r.read_text();
    if (!name || name->empty() || name->size() > kMaxNameSize) {
      return fail(DecodeFailure::Malformed);
    }
    record.name = std::string(*name);
    last_key = 3;
    --remaining;
  }
  if (next_key_is(4)) {
    (void)r.read_u64();
    const auto numbers = r.read_array_header();
    if (!numbers || numbers->indefinite || numbers->count < 1 || numbers->count > kMaxNumbers) {
      return fail(DecodeFailure::Malformed);
    }
    for (uint64_t i = 0; i < numbers->count; ++i) {
      const auto n = r.read_u64();
      if (!n) {
        return fail(DecodeFailure::Malformed);
      }
      record.numbers.push_back(*n);
    }
    last_key = 4;
    --remaining;
  }
  if (remaining > kMaxExtensions) {
    return fail(DecodeFailure::Malformed);
  }
  auto extensions = read_extensions(r, remaining, last_key);
  if (!extensions) {
    return fail(extensions.error());
  }
  record.extensions = std::move(*extensions);
  return record;
}

// decode_sample reads a record strictly.
inline Result<SampleRecord, DecodeFailure> decode_sample(ByteView bytes) {
  return decode_strict(bytes, kLimits, read_sample, encode_sample);
}

}  // namespace nemb::format::sample
