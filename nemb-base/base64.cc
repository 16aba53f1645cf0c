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
  // The text is sized once and written by index: signature blobs of a few kilobytes are encoded
  // on every checkpoint check, so this loop is on a hot path.
  std::string out(base64_encoded_size(bytes.size()), '=');
  const size_t whole = bytes.size() / 3 * 3;
  size_t o = 0;
  for (size_t i = 0; i < whole; i += 3) {
    // 24 bits = b0 ‖ b1 ‖ b2, written as four 6-bit characters.
    const uint32_t bits =
        (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | uint32_t{bytes[i + 2]};
    out[o] = kAlphabet[(bits >> 18) & 63];
    out[o + 1] = kAlphabet[(bits >> 12) & 63];
    out[o + 2] = kAlphabet[(bits >> 6) & 63];
    out[o + 3] = kAlphabet[bits & 63];
    o += 4;
  }
  // One or two bytes left give two or three characters; the "=" already there pads the rest.
  const ByteView tail = bytes.subspan(whole);
  if (!tail.empty()) {
    const uint32_t bits =
        (uint32_t{tail[0]} << 16) | (tail.size() == 2 ? uint32_t{tail[1]} << 8 : uint32_t{0});
    out[o] = kAlphabet[(bits >> 18) & 63];
    out[o + 1] = kAlphabet[(bits >> 12) & 63];
    if (tail.size() == 2) {
      out[o + 2] = kAlphabet[(bits >> 6) & 63];
    }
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
  // With the length a multiple of four, the data characters end in a whole group (no padding), a
  // group of three (one "=") or a group of two ("=="). Every value outside the alphabet maps to
  // kInvalid, whose top bit no 6-bit value has, so one OR over a group finds it.
  const size_t whole = data_chars / 4;
  const size_t rest = data_chars % 4;
  Bytes out(whole * 3 + (rest == 0 ? 0 : rest - 1));
  const auto value = [&](size_t i) {
    return uint32_t{kDecodeTable[static_cast<uint8_t>(text[i])]};
  };
  for (size_t g = 0; g < whole; ++g) {
    const uint32_t a = value(4 * g);
    const uint32_t b = value(4 * g + 1);
    const uint32_t c = value(4 * g + 2);
    const uint32_t d = value(4 * g + 3);
    if (((a | b | c | d) & 0x80) != 0) {
      return std::nullopt;
    }
    const uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    out[3 * g] = static_cast<uint8_t>(bits >> 16);
    out[3 * g + 1] = static_cast<uint8_t>(bits >> 8);
    out[3 * g + 2] = static_cast<uint8_t>(bits);
  }
  if (rest != 0) {
    const size_t i = 4 * whole;
    const uint32_t a = value(i);
    const uint32_t b = value(i + 1);
    const uint32_t c = rest == 3 ? value(i + 2) : 0;
    if (((a | b | c) & 0x80) != 0) {
      return std::nullopt;
    }
    // 12 bits ("==") or 18 bits ("=") of which 8 or 16 are data; the unused low bits of the last
    // data character (4 with "==", 2 with "=") must be zero so that no two texts decode to the
    // same bytes.
    const uint32_t bits = (a << 18) | (b << 12) | (c << 6);
    const uint32_t unused = rest == 2 ? (bits & 0xFFFF) : (bits & 0xFF);
    if (unused != 0) {
      return std::nullopt;
    }
    out[3 * whole] = static_cast<uint8_t>(bits >> 16);
    if (rest == 3) {
      out[3 * whole + 1] = static_cast<uint8_t>(bits >> 8);
    }
  }
  return out;
}

}  // namespace nemb
