// Signed notes: a body text followed by a blank line and em-dash signature lines, each naming its
// key and carrying the Base64 of a 4-byte key ID and the signature bytes. Only one byte form of a
// note is accepted: a text that parses re-encodes to exactly itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

// A note text is at most 196,608 bytes and carries 1 to 32 signature lines.
constexpr size_t kMaxNoteSize = 0x30000;
constexpr size_t kMaxSignatureLines = 32;
// Key names and checkpoint origins are 1 to 256 bytes.
constexpr size_t kMaxKeyNameSize = 256;
constexpr size_t kKeyIdSize = 4;
// Every signature line opens with U+2014 EM DASH and a space.
constexpr std::string_view kSignatureLinePrefix = "\xE2\x80\x94 ";

using KeyId = std::array<uint8_t, kKeyIdSize>;

// SignatureEntry is one signature line: the key name, the key ID (compared as four bytes, never
// read as a number) and the signature bytes (at least one).
struct SignatureEntry {
  std::string key_name;
  KeyId key_id{};
  Bytes signature;
};

// Note is a parsed note: the body text including the line feed that ends its last line, and the
// signature lines in their order.
struct Note {
  std::string body;
  std::vector<SignatureEntry> signatures;
};

// is_valid_key_name reports whether `name` is 1 to 256 bytes, each printable ASCII other than
// space (0x21 … 0x7E), and none of them `+`. Checkpoint origins follow the same rule.
[[nodiscard]] bool is_valid_key_name(std::string_view name);

// parse_note splits a note text into its body and signature lines. The text must be at most
// kMaxNoteSize bytes of valid UTF-8 without control characters other than LF (no code point
// below U+0020 but LF, none in U+007F … U+009F), not empty and ending in LF. The body ends at the
// last blank line; every line after it must be "— <key name> <Base64>", with a valid key name and
// strict padded Base64 that decodes to at least 5 bytes, and there must be 1 to 32 such lines.
// Finally the note is re-encoded and must equal the text byte for byte. Any violation fails with
// Malformed. The body itself is not interpreted here.
Result<Note, TransparencyError> parse_note(std::string_view text);

// encode_note writes a note: the body, LF, then for each signature line the em dash and a space,
// the key name, a space, the padded Base64 of key ID ‖ signature, and LF.
std::string encode_note(const Note& note);

}  // namespace nemb::transparency
