// The outcomes of reading a record, shared by every record codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nemb::format {

// DecodeFailure is why a record was not accepted. Record readers return it directly, or wrap it in
// an error type of their own that is constructible from it (see decode_strict).
//   TooLarge: the input length lies outside the record's bounds (checked before any parsing).
//   Malformed: a reader failure, a wrong count, a field of the wrong type, size or value.
//   UnsupportedField: an unknown key below 64, or a field value the record reserves for later.
//   UnsupportedVersion: a version field with a value this library does not read.
//   NonCanonical: the bytes decode, but are not exactly what the writer produces for the value
//     (non-shortest heads, trailing bytes, or any other alternative form).
enum class DecodeFailure : uint8_t {
  TooLarge,
  Malformed,
  UnsupportedField,
  UnsupportedVersion,
  NonCanonical,
};

// decode_failure_name returns a fixed name for each failure, for test output and debugging only.
constexpr std::string_view decode_failure_name(DecodeFailure failure) {
  switch (failure) {
    case DecodeFailure::TooLarge:
      return "TooLarge";
    case DecodeFailure::Malformed:
      return "Malformed";
    case DecodeFailure::UnsupportedField:
      return "UnsupportedField";
    case DecodeFailure::UnsupportedVersion:
      return "UnsupportedVersion";
    case DecodeFailure::NonCanonical:
      return "NonCanonical";
  }
  return "unknown";
}

// DecodeLimits are the inclusive bounds on the encoded length of a record.
struct DecodeLimits {
  size_t min_size = 0;
  size_t max_size = 0;
};

}  // namespace nemb::format
