#include "nemb-transparency/signed_note.h"

#include <algorithm>

#include "nemb-base/base64.h"
#include "nemb-base/utf8.h"

namespace nemb::transparency {
namespace {

// has_forbidden_code_point reports a code point below U+0020 other than LF, or one in U+007F …
// U+009F. The text is valid UTF-8, so 0xC2 is always a lead byte and U+0080 … U+009F are exactly
// the pairs C2 80 … C2 9F.
bool has_forbidden_code_point(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b < 0x20 && b != 0x0A) || b == 0x7F) {
      return true;
    }
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        return true;
      }
    }
  }
  return false;
}

// split_lines splits at every LF and drops the empty piece after the final LF. The text is empty
// or ends in LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool is_valid_key_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameSize) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b >= 0x21 && b <= 0x7E && b != '+';
  });
}

Result<Note, TransparencyError> parse_note(std::string_view text) {
  if (text.size() > kMaxNoteSize || !is_valid_utf8(as_bytes(text)) ||
      has_forbidden_code_point(text) || text.empty() || text.back() != '\n') {
    return fail(TransparencyError::malformed());
  }
  const size_t p = text.rfind("\n\n");
  if (p == std::string_view::npos) {
    return fail(TransparencyError::malformed());
  }
  Note note;
  note.body = std::string(text.substr(0, p + 1));
  for (const std::string_view line : split_lines(text.substr(p + 2))) {
    if (note.signatures.size() == kMaxSignatureLines || !line.starts_with(kSignatureLinePrefix)) {
      return fail(TransparencyError::malformed());
    }
    const std::string_view rest = line.substr(kSignatureLinePrefix.size());
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
      return fail(TransparencyError::malformed());
    }
    const std::string_view name = rest.substr(0, space);
    if (!is_valid_key_name(name)) {
      return fail(TransparencyError::malformed());
    }
    const auto blob = base64_decode_strict(rest.substr(space + 1));
    if (!blob || blob->size() < kKeyIdSize + 1) {
      return fail(TransparencyError::malformed());
    }
    SignatureEntry entry;
    entry.key_name = std::string(name);
    std::copy_n(blob->begin(), kKeyIdSize, entry.key_id.begin());
    entry.signature.assign(blob->begin() + kKeyIdSize, blob->end());
    note.signatures.push_back(std::move(entry));
  }
  if (note.signatures.empty()) {
    return fail(TransparencyError::malformed());
  }
  if (encode_note(note) != text) {
    return fail(TransparencyError::malformed());
  }
  return note;
}

std::string encode_note(const Note& note) {
  std::string out = note.body;
  out.push_back('\n');
  for (const SignatureEntry& entry : note.signatures) {
    // line = "— " ‖ name ‖ " " ‖ Base64(key ID ‖ signature) ‖ LF
    Bytes blob(entry.key_id.begin(), entry.key_id.end());
    blob.insert(blob.end(), entry.signature.begin(), entry.signature.end());
    out.append(kSignatureLinePrefix);
    out.append(entry.key_name);
    out.push_back(' ');
    out.append(base64_encode(blob));
    out.push_back('\n');
  }
  return out;
}

}  // namespace nemb::transparency
