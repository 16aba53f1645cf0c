#include "nemb-transparency/signed_note.h"

#include <algorithm>

#include "nemb-base/base64.h"
#include "nemb-base/utf8.h"

namespace nemb::transparency {
namespace {

// is_acceptable_non_ascii reports whether a run of bytes from 0x80 up is valid UTF-8 without a
// code point in U+0080 … U+009F; in a valid run those are exactly the pairs C2 80 … C2 9F.
bool is_acceptable_non_ascii(std::string_view run) {
  if (!is_valid_utf8(as_bytes(run))) {
    return false;
  }
  for (size_t j = 0; j + 1 < run.size(); ++j) {
    if (static_cast<uint8_t>(run[j]) == 0xC2 && static_cast<uint8_t>(run[j + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

// is_acceptable_text reports whether `text` is valid UTF-8 without a code point below U+0020 other
// than LF and without one in U+007F … U+009F. A UTF-8 sequence never contains an ASCII byte, so
// the ASCII bytes are checked on their own, 64 at a time (a loop the compiler vectorises), and
// each run of bytes from 0x80 up is validated by itself.
bool is_acceptable_text(std::string_view text) {
  constexpr size_t kBlock = 64;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= kBlock) {
      uint8_t high = 0;
      uint8_t bad = 0;
      for (size_t j = i; j < i + kBlock; ++j) {
        const auto b = static_cast<uint8_t>(text[j]);
        high |= static_cast<uint8_t>(b & 0x80);
        bad |= static_cast<uint8_t>(((b < 0x20) & (b != 0x0A)) | (b == 0x7F));
      }
      if (bad != 0) {
        return false;
      }
      if (high == 0) {
        i += kBlock;
        continue;
      }
    }
    // Byte by byte through a block that holds non-ASCII bytes, or through the last bytes.
    const size_t stop = std::min(text.size(), i + kBlock);
    while (i < stop) {
      const auto b = static_cast<uint8_t>(text[i]);
      if (b < 0x80) {
        if ((b < 0x20 && b != 0x0A) || b == 0x7F) {
          return false;
        }
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < text.size() && static_cast<uint8_t>(text[end]) >= 0x80) {
        ++end;
      }
      if (!is_acceptable_non_ascii(text.substr(i, end - i))) {
        return false;
      }
      i = end;
    }
  }
  return true;
}

// append_signature_line appends "— " ‖ name ‖ " " ‖ Base64(key ID ‖ signature) ‖ LF; `blob` is
// scratch space for key ID ‖ signature.
void append_signature_line(std::string& out, const SignatureEntry& entry, Bytes& blob) {
  blob.assign(entry.key_id.begin(), entry.key_id.end());
  blob.insert(blob.end(), entry.signature.begin(), entry.signature.end());
  out.append(kSignatureLinePrefix);
  out.append(entry.key_name);
  out.push_back(' ');
  out.append(base64_encode(blob));
  out.push_back('\n');
}

// encodes_to reports whether encode_note(note) equals `text`, writing the note out one line at a
// time instead of as a whole.
bool encodes_to(const Note& note, std::string_view text) {
  if (!text.starts_with(note.body) || text.substr(note.body.size()).substr(0, 1) != "\n") {
    return false;
  }
  size_t position = note.body.size() + 1;
  std::string line;
  Bytes blob;
  for (const SignatureEntry& entry : note.signatures) {
    line.clear();
    append_signature_line(line, entry, blob);
    if (text.substr(position, line.size()) != line) {
      return false;
    }
    position += line.size();
  }
  return position == text.size();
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
  if (text.size() > kMaxNoteSize || !is_acceptable_text(text) || text.empty() ||
      text.back() != '\n') {
    return fail(TransparencyError::malformed());
  }
  // The last LF LF, found going forward: std::string_view::find skips to each candidate with
  // memchr, where rfind would step back through every byte of the signature lines.
  size_t p = std::string_view::npos;
  for (size_t at = text.find("\n\n"); at != std::string_view::npos;
       at = text.find("\n\n", at + 1)) {
    p = at;
  }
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
  // Canonical check: the note written out again must be the text, byte for byte.
  if (!encodes_to(note, text)) {
    return fail(TransparencyError::malformed());
  }
  return note;
}

std::string encode_note(const Note& note) {
  std::string out = note.body;
  out.push_back('\n');
  Bytes blob;
  for (const SignatureEntry& entry : note.signatures) {
    append_signature_line(out, entry, blob);
  }
  return out;
}

}  // namespace nemb::transparency
