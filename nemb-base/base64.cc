#include "nemb-base/base64.h"

#include <array>
#include <cstdint>

namespace nemb {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// kDecodeTable maps each byte to its 6-bit value, or kInvalid outside the alphabet ("=" included).
constexpr std::array<uint8_t, 256> kDecodeTable = [] {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}();

}  // namespace

std::string base64_encode(ByteView bytes) {
  std::string out;
  out.reserve(base64_encoded_size(bytes.size()));
  ByteReader reader(bytes);
  while (const auto group = reader.take<3>()) {
    // 24 bits = b0 ‖ b1 ‖ b2, written as four 6-bit characters.
    const uint32_t bits =
        (uint32_t{(*group)[0]} << 16) | (uint32_t{(*group)[1]} << 8) | uint32_t{(*group)[2]};
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(kAlphabet[(bits >> 6) & 63]);
    out.push_back(kAlphabet[bits & 63]);
  }
  const ByteView tail = reader.rest();
  if (tail.size() == 1) {
    const uint32_t bits = uint32_t{tail[0]} << 16;
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.append("==");
  } else if (tail.size() == 2) {
    const uint32_t bits = (uint32_t{tail[0]} << 16) | (uint32_t{tail[1]} << 8);
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(kAlphabet[(bits >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<Bytes> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  // Padding is one or two "=" at the very end; a third, or one anywhere else, is not in the
  // decode table and fails below.
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  const size_t data_chars = text.size() - padding;

  Bytes out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  size_t bit_count = 0;
  for (size_t i = 0; i < data_chars; ++i) {
    const uint8_t value = kDecodeTable[static_cast<uint8_t>(text[i])];
    if (value == kInvalid) {
      return std::nullopt;
    }
    bits = (bits << 6) | value;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> bit_count));
      bits &= (uint32_t{1} << bit_count) - 1;
    }
  }
  // What is left are the unused low bits of the last data character (4 with "==", 2 with "="),
  // which must be zero so that no two texts decode to the same bytes.
  if (bits != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace nemb
