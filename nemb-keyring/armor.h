// The text armor of a recipient public key: a header line, then the Base64 of the 1216 key bytes
// in lines of 64 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"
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

}  // namespace nemb::keyring
