#include "text.h"

#include <array>
#include <vector>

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

// The length is checked before any indexing, so 2 * i + 1 stays inside text. refuse does not
// return, because usage_error throws.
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
  // hex_digits gives an empty string for unreadable text, so without the length test two
  // unreadable inputs would compare as equal.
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

// Passes repeat until one removes nothing, since the list is tried in a fixed order: in a space, a
// tab and "x", the tab is tried first and missed, the space goes, and the next pass takes the tab.
// The result is a view into the caller's text.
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

std::string_view unquoted_line(std::string_view line) {
  line = trim_white_space(line);
  while (line.starts_with('>')) {
    line = trim_white_space(line.substr(1));
  }
  return line;
}

namespace {

// armor_size is the size of the data that each kind of armor holds (the shortest, for a
// challenge).
size_t armor_size(uint32_t kind) {
  switch (kind) {
    case NEMB_ARMOR_RECIPIENT_KEY:
      return NEMB_RECIPIENT_PUBLIC_KEY_BYTES;
    case NEMB_ARMOR_SIGNATURE_KEY:
      return NEMB_HYBRID_PUBLIC_KEY_BYTES;
    case NEMB_ARMOR_SIGNATURE:
    case NEMB_ARMOR_CHALLENGE_ANSWER:
      return NEMB_HYBRID_SIGNATURE_BYTES;
    default:
      return NEMB_MIN_CHALLENGE_BYTES;
  }
}

// The kinds of armor, in the order of their NEMB_ARMOR_* values from 1.
constexpr uint32_t kArmorKinds[] = {NEMB_ARMOR_RECIPIENT_KEY, NEMB_ARMOR_SIGNATURE_KEY,
                                    NEMB_ARMOR_SIGNATURE, NEMB_ARMOR_CHALLENGE_ANSWER,
                                    NEMB_ARMOR_CHALLENGE};

// first_line returns the first line of pasted text that holds anything, unquoted.
std::string_view first_line(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = unquoted_line(text.substr(0, end));
    if (!line.empty()) {
      return line;
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return text;
}

}  // namespace

const std::string& armor_header(uint32_t kind) {
  // The library writes the headers; the tool learns them from the armor of bytes of each size.
  static const auto kHeaders = [] {
    std::vector<std::string> headers;
    for (const uint32_t k : kArmorKinds) {
      const std::vector<uint8_t> any(armor_size(k));
      Buffer armor;
      check(nemb_armor(k, any.data(), any.size(), armor.out(), nullptr), "cannot armor");
      const std::string_view text = armor.text();
      headers.emplace_back(text.substr(0, text.find(' ')));
    }
    return headers;
  }();
  return kHeaders.at(kind - 1);
}

std::string armor_of(uint32_t kind, ByteView data) {
  Buffer armor;
  check(nemb_armor(kind, data.data(), data.size(), armor.out(), nullptr), "cannot armor");
  return std::string(armor.text());
}

Dearmored::Dearmored(std::string_view text, uint32_t kind) {
  const std::string_view first = first_line(text);
  meant_ = first.starts_with(armor_header(kind));
  if (text.find('\0') != std::string_view::npos) {
    code_ = NEMB_ERR_INVALID_ARGUMENT;
    detail_.reason = NEMB_REASON_ARGUMENT;
    return;
  }
  const std::string terminated(text);
  code_ = nemb_dearmor(terminated.c_str(), kind, data_.out(), &checked_, &detail_);
  if (detail_.reason == NEMB_REASON_ARMOR_CHECKSUM_MISMATCH ||
      detail_.reason == NEMB_REASON_ARMOR_MALFORMED_CHECKSUM) {
    meant_ = true;
  }
}

std::string Dearmored::failure(std::string_view noun) const {
  if (detail_.reason == NEMB_REASON_ARMOR_CHECKSUM_MISMATCH) {
    return "the " + std::string(noun) + " was changed on its way: its checksum does not match";
  }
  return nemb_reason_message(detail_.reason);
}

std::string unchecked_key_note(std::string_view origin, ByteView key) {
  Buffer fingerprint;
  std::string compare = "compare its fingerprint";
  if (nemb_public_key_fingerprint(key.data(), key.size(), fingerprint.out()) == NEMB_OK) {
    compare = "compare its " + std::string(fingerprint_kind(key)) + ", " +
              std::string(fingerprint.text()) + ",";
  }
  return "note: the key " + std::string(origin) + " has no checksum, so it could not be checked; " +
         compare + " with the one its owner gives you";
}

int32_t dearmor_pasted(std::string_view text, Buffer& key) {
  if (text.find('\0') != std::string_view::npos) {
    return NEMB_ERR_INVALID_ARGUMENT;
  }
  const std::string terminated(text);
  return nemb_dearmor(terminated.c_str(), NEMB_ARMOR_RECIPIENT_KEY, key.out(), nullptr, nullptr);
}

}  // namespace nemb_tool
