#include "nemb-keyring/armor.h"

#include <array>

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

}  // namespace nemb::keyring
