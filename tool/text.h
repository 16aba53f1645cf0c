// Text the commands read and write: hex, fingerprints, white space around pasted keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "bytes.h"

namespace nemb_tool {

std::string to_hex(ByteView bytes);

// parse_hex reads exactly `size` bytes written as 2 * size hex digits.
std::vector<uint8_t> parse_hex(std::string_view text, size_t size, std::string_view what);

// parse_hash reads a 32-byte hash written as 64 hex digits, or as the 44 characters of its padded
// standard Base64 (the form of a root in a checkpoint), decoded strictly.
std::vector<uint8_t> parse_hash(std::string_view text, std::string_view what);

// fingerprint_of returns the fingerprint the library gives a public key (a recipient key or a
// hybrid signature key), ending the command with "<what>: <library message>" if it refuses it.
std::string fingerprint_of(ByteView public_key, std::string_view what);

// fingerprint_kind names the fingerprint of a public key by what the key does, so that the two
// fingerprints of one identity are never mistaken for each other: "encryption fingerprint" for a
// recipient public key, "signing fingerprint" for a signature public key.
std::string_view fingerprint_kind(ByteView public_key);

// same_fingerprint is true when `given` names the fingerprint `fingerprint`: the same 64 hex
// digits, in either case, grouped by spaces or not.
bool same_fingerprint(std::string_view given, std::string_view fingerprint);

// is_fingerprint is true for 64 hex digits, in either case, with any spaces between them.
bool is_fingerprint(std::string_view text);

// trim_white_space removes white space from both ends: every character with the Unicode
// White_Space property, as the armor reader skips it.
std::string_view trim_white_space(std::string_view text);

// kArmorTextLimit is the longest text read where armor is expected: far above the largest armor
// (a challenge's, 5646 bytes) with whatever quoting, indentation and line ends pasting adds.
constexpr size_t kArmorTextLimit = size_t{1} << 16;

// unquoted_line returns a line of pasted text without what pasting put around it: the white space
// at both ends, and a leading run of white space and ">" (e-mail quoting, nested or not), as the
// library's armor reader strips them from every line.
std::string_view unquoted_line(std::string_view line);

// armor_header returns the header word that begins the checked armor of `kind` (one of the
// library's NEMB_ARMOR_* kinds; "nemb-public-key:" for a recipient key), as the library writes it.
const std::string& armor_header(uint32_t kind = NEMB_ARMOR_RECIPIENT_KEY);

// armor_of returns the checked armor of `data` as `kind`: its header and checksum on the first
// line, then the Base64 in lines of 64 characters.
std::string armor_of(uint32_t kind, ByteView data);

// Dearmored is a text read as the checked armor of one kind, through the library's reader: the
// data, with whether a checksum came with it and matched, or the library's code and reason. The
// reader takes the text as people paste it: lines quoted with ">", indented, joined by spaces or
// wrapped anew, with or without the header and its checksum.
class Dearmored {
 public:
  Dearmored(std::string_view text, uint32_t kind);
  Dearmored(const Dearmored&) = delete;
  Dearmored& operator=(const Dearmored&) = delete;

  bool ok() const { return code_ == NEMB_OK; }
  int32_t code() const { return code_; }
  uint32_t reason() const { return detail_.reason; }
  // checked is true when a checksum came with the text and matched; a text without one reads
  // unchecked, and may have been changed on its way.
  bool checked() const { return checked_ == 1; }
  ByteView data() const { return data_.view(); }
  // meant is true when the text was meant as this kind of armor: it begins with the kind's header,
  // so that a failure is damage to be named, not a text of some other sort.
  bool meant() const { return meant_; }
  // failure says what is wrong with the text: "the <noun> was changed on its way: its checksum
  // does not match" where the checksum found a change, else the library's text for the reason.
  std::string failure(std::string_view noun) const;

 private:
  int32_t code_ = NEMB_OK;
  NembDetail detail_{};
  Buffer data_;
  uint32_t checked_ = 0;
  bool meant_ = false;
};

// unchecked_key_note is the line that says a public key read from armor without a checksum could
// not be checked: "note: the key <origin> has no checksum, so it could not be checked; compare its
// <kind of> fingerprint, <fingerprint>, with the one its owner gives you".
std::string unchecked_key_note(std::string_view origin, ByteView key);

// dearmor_pasted recovers a recipient public key from armor text as people paste it (see
// Dearmored), checking its checksum where it has one. Returns the library's code; `key` receives
// the 1216 key bytes on NEMB_OK.
int32_t dearmor_pasted(std::string_view text, Buffer& key);

}  // namespace nemb_tool
