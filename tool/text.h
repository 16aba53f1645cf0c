// Text the commands read and write: hex, fingerprints, white space around pasted keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// armor_header returns the first line of the armor the library writes ("nemb-public-key:"), which
// begins every armored key in a list of them.
const std::string& armor_header();

// dearmor_pasted recovers a recipient public key from armor text as people paste it: white space
// is trimmed from every line and blank lines are dropped, then the library reads the rest. Returns
// the library's code; `key` receives the 1216 key bytes on NEMB_OK.
int32_t dearmor_pasted(std::string_view text, Buffer& key);

}  // namespace nemb_tool
