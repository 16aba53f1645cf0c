#include "nemb-keyring/armor.h"

#include <algorithm>
#include <array>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::keyring {
namespace {

// kWhiteSpace lists the UTF-8 encodings of the 25 code points with the Unicode White_Space
// property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. Nothing else is trimmed: U+001C to U+001F and U+FEFF are not white
// space.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// trim_white_space removes White_Space code points from both ends. UTF-8 is self-synchronising,
// so in valid UTF-8 a whole encoding found at either end is a whole code point.
std::string_view trim_white_space(std::string_view text) {
  bool trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
        break;
      }
    }
  }
  trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

// white_space_at returns the length of the White_Space code point at the start of `text`, or 0.
size_t white_space_at(std::string_view text) {
  for (const std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

// pasted_words splits pasted text into words: each line without its leading white space and
// quote markers, split at runs of white space.
std::vector<std::string_view> pasted_words(std::string_view text) {
  std::vector<std::string_view> words;
  bool line_start = true;
  size_t word_start = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    const size_t space = white_space_at(rest);
    const bool quote = line_start && rest.front() == '>';
    if (space > 0 || quote) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
      if (rest.front() == '\n') {
        line_start = true;
      }
      i += quote ? 1 : space;
      continue;
    }
    line_start = false;
    if (word_start == std::string_view::npos) {
      word_start = i;
    }
    ++i;
  }
  if (word_start != std::string_view::npos) {
    words.push_back(text.substr(word_start));
  }
  return words;
}

bool is_hex_group(std::string_view word) {
  return word.size() == 4 && std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::array<uint8_t, 32> recipient_fingerprint(FixedView<kRecipientPublicKeySize> public_key) {
  crypto::Sha256 hasher;
  hasher.update(as_bytes(kRecipientFingerprintLabel));
  hasher.update(public_key);
  return hasher.finish();
}

std::string armor_public_key(FixedView<kRecipientPublicKeySize> public_key) {
  const std::string base64 = base64_encode(public_key);
  std::string out;
  out.reserve(kArmorSize);
  out.append(kArmorHeader);
  for (std::string_view rest = base64; !rest.empty();) {
    const std::string_view line = rest.substr(0, kArmorLineLength);
    rest.remove_prefix(line.size());
    out.push_back('\n');
    out.append(line);
  }
  out.push_back('\n');
  check(out.size() == kArmorSize, "armor has its fixed size");
  return out;
}

Result<RecipientPublicKey, ArmorError> dearmor_public_key(std::string_view text) {
  std::string content;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A CR right before the LF belongs to the line end; a last line without LF keeps its CR,
    // which is white space and trimmed with the content.
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (trim_white_space(line).empty() || line.starts_with(kArmorHeader)) {
      continue;
    }
    content.append(line);
  }
  const auto decoded = base64_decode_strict(trim_white_space(content));
  if (!decoded) {
    return fail(ArmorError{ArmorErrorKind::MalformedBase64});
  }
  if (decoded->size() != kRecipientPublicKeySize) {
    return fail(ArmorError{ArmorErrorKind::InvalidLength, decoded->size()});
  }
  RecipientPublicKey key;
  std::copy(decoded->begin(), decoded->end(), key.begin());
  return key;
}

std::string armor_checksum(const ArmorFormat& format, ByteView data) {
  crypto::Sha256 hasher;
  hasher.update(as_bytes(format.checksum_label));
  hasher.update(data);
  return fingerprint_text(hasher.finish());
}

std::string armor_checked(const ArmorFormat& format, ByteView data) {
  check(data.size() >= format.min_size && data.size() <= format.max_size,
        "armor_checked: data of a size its format does not take");
  const std::string base64 = base64_encode(data);
  std::string out;
  out.reserve(checked_armor_size(format.header.size(), data.size()));
  // header ‖ " " ‖ checksum ‖ LF ‖ (line ‖ LF)*
  out.append(format.header);
  out.push_back(' ');
  out.append(armor_checksum(format, data));
  out.push_back('\n');
  for (std::string_view rest = base64; !rest.empty();) {
    const std::string_view line = rest.substr(0, kArmorLineLength);
    rest.remove_prefix(line.size());
    out.append(line);
    out.push_back('\n');
  }
  check(out.size() == checked_armor_size(format.header.size(), data.size()),
        "checked armor has its computed size");
  return out;
}

Result<Dearmored, CheckedArmorError> dearmor_checked(std::string_view text,
                                                     std::span<const ArmorFormat> formats,
                                                     size_t expected) {
  check(expected < formats.size(), "dearmor_checked: no such format");
  const ArmorFormat& format = formats[expected];
  const std::vector<std::string_view> words = pasted_words(text);
  size_t next = 0;
  std::string checksum;
  if (!words.empty() && words[0].starts_with(kArmorHeaderPrefix)) {
    const auto named = std::find_if(formats.begin(), formats.end(),
                                    [&](const ArmorFormat& f) { return f.header == words[0]; });
    if (named == formats.end()) {
      return fail(CheckedArmorError{CheckedArmorErrorKind::UnknownHeader});
    }
    const auto index = static_cast<size_t>(named - formats.begin());
    if (index != expected) {
      return fail(CheckedArmorError{CheckedArmorErrorKind::OtherKind, 0, index});
    }
    next = 1;
    if (next < words.size() && is_hex_group(words[next])) {
      if (words.size() - next < kArmorChecksumGroups ||
          !std::all_of(words.begin() + static_cast<std::ptrdiff_t>(next),
                       words.begin() + static_cast<std::ptrdiff_t>(next + kArmorChecksumGroups),
                       is_hex_group)) {
        return fail(CheckedArmorError{CheckedArmorErrorKind::MalformedChecksum});
      }
      for (size_t group = 0; group < kArmorChecksumGroups; ++group) {
        if (group > 0) {
          checksum.push_back(' ');
        }
        for (const char c : words[next + group]) {
          checksum.push_back(lower(c));
        }
      }
      next += kArmorChecksumGroups;
    }
  }
  std::string content;
  for (size_t i = next; i < words.size(); ++i) {
    content.append(words[i]);
  }
  auto decoded = base64_decode_strict(content);
  if (!decoded) {
    return fail(CheckedArmorError{CheckedArmorErrorKind::NotBase64});
  }
  const bool checked = !checksum.empty();
  if (checked && armor_checksum(format, *decoded) != checksum) {
    return fail(CheckedArmorError{CheckedArmorErrorKind::ChecksumMismatch});
  }
  if (decoded->size() < format.min_size || decoded->size() > format.max_size) {
    return fail(CheckedArmorError{CheckedArmorErrorKind::WrongLength, decoded->size()});
  }
  return Dearmored{std::move(*decoded), checked};
}

}  // namespace nemb::keyring
