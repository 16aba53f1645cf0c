// The text armor of a recipient public key: a header line, then the Base64 of the 1216 key bytes
// in lines of 64 characters. And the checked armor, for every kind of binary value people pass
// around as text (keys, signatures, challenges): the same layout with a checksum on the header
// line, read leniently from what people paste.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nemb-base/base64.h"
#include "nemb-base/bytes.h"
#include "nemb-base/fingerprint.h"
#include "nemb-base/result.h"
#include "nemb-keyring/recipient_key.h"

namespace nemb::keyring {

// kArmorHeader opens the armor; a line that begins with it is skipped when dearmoring.
constexpr std::string_view kArmorHeader = "nemb-public-key:";
constexpr size_t kArmorLineLength = 64;
// 1216 bytes give 1624 Base64 characters in 26 lines: header ‖ 26 × (LF ‖ line) ‖ LF.
constexpr size_t kArmorSize = 16 + 26 + 1624 + 1;

enum class ArmorErrorKind {
  // The Base64 content is not strictly valid (including white space left inside it).
  MalformedBase64,
  // The content decodes, but not to exactly kRecipientPublicKeySize bytes.
  InvalidLength,
};

// ArmorError is the failure of dearmor_public_key; `given` is the decoded length for
// InvalidLength.
struct ArmorError {
  ArmorErrorKind kind;
  size_t given = 0;
};

// kRecipientFingerprintLabel prefixes the key in a recipient public key's fingerprint.
constexpr std::string_view kRecipientFingerprintLabel = "NEMB/1.0 recipient fingerprint";

// recipient_fingerprint returns SHA-256("NEMB/1.0 recipient fingerprint" ‖ public key), the digest
// behind the fingerprint text people compare to recognise a recipient key.
std::array<uint8_t, 32> recipient_fingerprint(FixedView<kRecipientPublicKeySize> public_key);

// armor_public_key returns the kArmorSize-byte armor: kArmorHeader, then for each 64-character
// chunk of the padded Base64 of the key a line feed and the chunk, then a final line feed. Any
// 1216 bytes are armored; their content is not checked.
std::string armor_public_key(FixedView<kRecipientPublicKeySize> public_key);

// dearmor_public_key recovers the key bytes from armored text. Lines end at LF (a CR right before
// the LF is part of the line end); lines that are empty once Unicode White_Space is trimmed are
// skipped, as is any line that begins with the exact bytes of kArmorHeader; the other lines are
// joined untrimmed, the joined text is trimmed, and the result is decoded as strict Base64.
// Fails with MalformedBase64 or InvalidLength. The text is expected to be valid UTF-8; other bytes
// are simply never white space and fail the Base64 decoding.
Result<RecipientPublicKey, ArmorError> dearmor_public_key(std::string_view text);

// --- Checked armor ---
//
// Layout, for data of one kind:
//   header ‖ " " ‖ checksum ‖ LF, then the padded Base64 of the data in lines of 64 characters
//   (the last one holds the rest), each followed by LF;
//   checksum = the fingerprint text (nemb-base/fingerprint.h) of SHA-256(checksum label ‖ data):
//   64 lower-case hex digits in 16 groups of 4 joined by single spaces.
// The header is one word ending in a colon. For a recipient key it is kArmorHeader with the
// fingerprint label, so the checksum is the key's fingerprint and dearmor_public_key, which skips
// a line beginning with kArmorHeader whatever follows, reads the checked armor unchanged.

// ArmorFormat is one kind of checked armor: its header, the label its checksum hashes, and the
// sizes its data may have (inclusive).
struct ArmorFormat {
  std::string_view header;
  std::string_view checksum_label;
  size_t min_size;
  size_t max_size;
};

// kArmorChecksumLabel is the checksum label of the kinds that have no fingerprint of their own.
constexpr std::string_view kArmorChecksumLabel = "NEMB/1.0 armor checksum";
// The headers of the kinds other than recipient keys.
constexpr std::string_view kSignatureKeyArmorHeader = "nemb-signature-key:";
constexpr std::string_view kSignatureArmorHeader = "nemb-signature:";
constexpr std::string_view kChallengeAnswerArmorHeader = "nemb-challenge-answer:";
constexpr std::string_view kChallengeArmorHeader = "nemb-challenge:";
// Every header begins with this; a first word that does too but is no known header is refused.
constexpr std::string_view kArmorHeaderPrefix = "nemb-";

constexpr size_t kArmorChecksumGroups = 16;
constexpr size_t kArmorChecksumTextSize = kFingerprintTextSize;

// checked_armor_size returns the length of the checked armor of `data_size` bytes under a header
// of `header_size` characters.
constexpr size_t checked_armor_size(size_t header_size, size_t data_size) {
  const size_t base64 = base64_encoded_size(data_size);
  const size_t lines = (base64 + kArmorLineLength - 1) / kArmorLineLength;
  return header_size + 1 + kArmorChecksumTextSize + 1 + base64 + lines;
}

// armor_checksum returns the checksum text of `data` under `format`.
std::string armor_checksum(const ArmorFormat& format, ByteView data);

// armor_checked returns the checked armor of `data`, whose size must lie within the format's
// sizes (a fault otherwise: the caller checks its arguments). The data is not otherwise checked.
std::string armor_checked(const ArmorFormat& format, ByteView data);

enum class CheckedArmorErrorKind {
  // The content left after the header and checksum is not strict Base64.
  NotBase64,
  // The content decodes, but to a size outside the expected format's (`given` holds it).
  WrongLength,
  // The first word begins with kArmorHeaderPrefix but is no header of the formats.
  UnknownHeader,
  // A header is followed by a word of four hex digits, but not by 16 of them.
  MalformedChecksum,
  // The checksum does not match the decoded data.
  ChecksumMismatch,
  // The header is that of another format (`other` is its index among the formats).
  OtherKind,
};

// CheckedArmorError is the failure of dearmor_checked.
struct CheckedArmorError {
  CheckedArmorErrorKind kind;
  size_t given = 0;
  size_t other = 0;
};

// Dearmored is the data read from a checked armor, and whether a checksum came with it (and
// matched); without one, nothing says whether the data arrived unchanged.
struct Dearmored {
  Bytes data;
  bool checked = false;
};

// dearmor_checked reads armored text of formats[expected] from what people paste. The text is
// taken as words: each line (ended by LF) loses any leading run of white space and ">" (the
// quoting of e-mail replies, nested or not), and the words are what remains between runs of
// Unicode White_Space (CR and LF included, so CRLF lines, blank lines and lines joined by spaces
// all read alike). Then, in this order:
//   1. A first word that begins with "nemb-" must be one of the formats' headers (UnknownHeader),
//      and that of formats[expected] (OtherKind).
//   2. After a header, a word of four hex digits (either case) opens a checksum of 16 such words
//      (MalformedChecksum); without one the text is unchecked, as a header without a checksum
//      (the armor of dearmor_public_key) or no header at all leaves it.
//   3. The remaining words, joined, are decoded as strict Base64 (NotBase64).
//   4. A checksum present must match the data (ChecksumMismatch), checked before the size, since
//      a text cut short is also one changed on its way.
//   5. The data's size must lie within the format's (WrongLength).
// The text is expected to be valid UTF-8. `expected` must index `formats` (a fault otherwise).
Result<Dearmored, CheckedArmorError> dearmor_checked(std::string_view text,
                                                     std::span<const ArmorFormat> formats,
                                                     size_t expected);

}  // namespace nemb::keyring
