// Base64 with the standard alphabet and "=" padding (RFC 4648, Section 4), decoded strictly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"

namespace nemb {

// base64_encoded_size returns the length of the padded Base64 text of `byte_count` bytes.
constexpr size_t base64_encoded_size(size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// base64_encode returns the padded Base64 text of `bytes`.
std::string base64_encode(ByteView bytes);

// base64_decode_strict decodes padded Base64 and accepts each byte string in exactly one form:
// only alphabet characters, "=" only as the last one or two characters and exactly as much of it
// as the data length requires (so the length is a multiple of four), and the unused low bits of
// the last data character zero. White space is not skipped. The empty text decodes to no bytes.
// Returns nothing on any violation.
std::optional<Bytes> base64_decode_strict(std::string_view text);

}  // namespace nemb
