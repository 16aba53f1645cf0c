#include "text.h"

#include <array>

#include "nemb.h"

#include "failure.h"

namespace nemb_tool {

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// hex_digits returns the hex digits of text without its spaces, in lower case, or an empty string
// when anything else is in it.
std::string hex_digits(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    if (c == ' ') {
      continue;
    }
    const int digit = hex_digit(c);
    if (digit < 0) {
      return std::string();
    }
    out.push_back(kDigits[digit]);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> parse_hex(std::string_view text, size_t size, std::string_view what) {
  const auto refuse = [&]() {
    usage_error(std::string(what) + " must be " + std::to_string(size * 2) + " hex digits");
  };
  if (text.size() != size * 2) {
    refuse();
  }
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      refuse();
    }
    out[i] = static_cast<uint8_t>((high << 4) | low);
  }
  return out;
}

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// base64_hash decodes the padded standard Base64 of 32 bytes: 43 characters, then "=". The last
// character before the padding carries 2 unused bits, which must be zero, so each hash has one
// accepted text.
bool base64_hash(std::string_view text, std::vector<uint8_t>& out) {
  constexpr size_t kCharacters = (NEMB_HASH_BYTES * 8 + 5) / 6;
  if (text.size() != kCharacters + 1 || text.back() != '=') {
    return false;
  }
  out.assign(NEMB_HASH_BYTES, 0);
  uint32_t bits = 0;
  int held = 0;
  size_t next = 0;
  for (size_t i = 0; i < kCharacters; ++i) {
    const int value = base64_value(text[i]);
    if (value < 0) {
      return false;
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[next++] = static_cast<uint8_t>(bits >> held);
      bits &= (uint32_t{1} << held) - 1;
    }
  }
  return next == NEMB_HASH_BYTES && bits == 0;
}

}  // namespace

std::vector<uint8_t> parse_hash(std::string_view text, std::string_view what) {
  std::vector<uint8_t> out;
  if (text.size() == size_t{2} * NEMB_HASH_BYTES &&
      text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
    return parse_hex(text, NEMB_HASH_BYTES, what);
  }
  if (!base64_hash(text, out)) {
    usage_error(std::string(what) + " must be a " + std::to_string(NEMB_HASH_BYTES) +
                "-byte hash: " + std::to_string(2 * NEMB_HASH_BYTES) +
                " hex digits, or its Base64 as a checkpoint writes it");
  }
  return out;
}

std::string_view fingerprint_kind(ByteView public_key) {
  return public_key.size() == NEMB_RECIPIENT_PUBLIC_KEY_BYTES ? "encryption fingerprint"
                                                              : "signing fingerprint";
}

std::string fingerprint_of(ByteView public_key, std::string_view what) {
  Buffer text;
  check(nemb_public_key_fingerprint(public_key.data(), public_key.size(), text.out()), what);
  return std::string(text.text());
}

bool is_fingerprint(std::string_view text) {
  return hex_digits(text).size() == size_t{2} * NEMB_HASH_BYTES;
}

bool same_fingerprint(std::string_view given, std::string_view fingerprint) {
  const std::string digits = hex_digits(given);
  return digits.size() == size_t{2} * NEMB_HASH_BYTES && digits == hex_digits(fingerprint);
}

namespace {

// The characters with the Unicode White_Space property, in UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80"};

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  bool trimmed = true;
  while (trimmed) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

const std::string& armor_header() {
  static const std::string kHeader = [] {
    const uint8_t any_key[NEMB_RECIPIENT_PUBLIC_KEY_BYTES] = {};
    Buffer armor;
    check(nemb_public_key_armor(any_key, sizeof any_key, armor.out()), "cannot armor a key");
    const std::string_view text = armor.text();
    return std::string(text.substr(0, text.find('\n')));
  }();
  return kHeader;
}

int32_t dearmor_pasted(std::string_view text, Buffer& key) {
  std::string lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim_white_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty()) {
      lines.append(line);
      lines.push_back('\n');
    }
  }
  if (lines.find('\0') != std::string::npos) {
    return NEMB_ERR_INVALID_ARGUMENT;
  }
  return nemb_public_key_dearmor(lines.c_str(), key.out());
}

}  // namespace nemb_tool
