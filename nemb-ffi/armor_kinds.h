// The kinds of checked armor that nemb_armor and nemb_dearmor take: each NEMB_ARMOR_* value with
// its format (header, checksum label, sizes, from the subsystems that own them) and the reason that
// names it when a text of that kind is given where another was asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "nemb.h"

#include "nemb-base/fingerprint.h"
#include "nemb-keyring/armor.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-sign/challenge.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::ffi {

struct ArmorKind {
  uint32_t kind;       // NEMB_ARMOR_*
  uint32_t is_reason;  // NEMB_REASON_ARMOR_IS_*
  keyring::ArmorFormat format;
};

// kArmorKinds lists the kinds in the order of their values (kArmorKinds[i].kind == i + 1), the
// order in which dearmor_checked receives their formats. A recipient key's checksum is its
// fingerprint and a signature key's its device id, the fingerprints nemb_public_key_fingerprint
// gives for them.
inline constexpr std::array<ArmorKind, 5> kArmorKinds = {{
    {NEMB_ARMOR_RECIPIENT_KEY,
     NEMB_REASON_ARMOR_IS_RECIPIENT_KEY,
     {keyring::kArmorHeader, keyring::kRecipientFingerprintLabel, keyring::kRecipientPublicKeySize,
      keyring::kRecipientPublicKeySize}},
    {NEMB_ARMOR_SIGNATURE_KEY,
     NEMB_REASON_ARMOR_IS_SIGNATURE_KEY,
     {keyring::kSignatureKeyArmorHeader, sign::kDeviceIdLabel, sign::kHybridPublicKeySize,
      sign::kHybridPublicKeySize}},
    {NEMB_ARMOR_SIGNATURE,
     NEMB_REASON_ARMOR_IS_SIGNATURE,
     {keyring::kSignatureArmorHeader, keyring::kArmorChecksumLabel, sign::kHybridSignatureSize,
      sign::kHybridSignatureSize}},
    {NEMB_ARMOR_CHALLENGE_ANSWER,
     NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER,
     {keyring::kChallengeAnswerArmorHeader, keyring::kArmorChecksumLabel,
      sign::kHybridSignatureSize, sign::kHybridSignatureSize}},
    {NEMB_ARMOR_CHALLENGE,
     NEMB_REASON_ARMOR_IS_CHALLENGE,
     {keyring::kChallengeArmorHeader, keyring::kArmorChecksumLabel, sign::kChallengeOverhead,
      sign::kMaxChallengeSize}},
}};

// armor_formats returns the formats of kArmorKinds, in their order.
constexpr std::array<keyring::ArmorFormat, kArmorKinds.size()> armor_formats() {
  std::array<keyring::ArmorFormat, kArmorKinds.size()> formats{};
  for (size_t i = 0; i < kArmorKinds.size(); ++i) {
    formats[i] = kArmorKinds[i].format;
  }
  return formats;
}

// armor_kind_index returns the index of a NEMB_ARMOR_* value in kArmorKinds, or nothing for a
// value that is no kind.
constexpr std::optional<size_t> armor_kind_index(uint32_t kind) {
  if (kind < 1 || kind > kArmorKinds.size()) {
    return std::nullopt;
  }
  return kind - 1;
}

constexpr size_t text_size(size_t index, size_t data_size) {
  return keyring::checked_armor_size(kArmorKinds[index].format.header.size(), data_size);
}

static_assert(kArmorKinds[0].kind == 1 && kArmorKinds[1].kind == 2 && kArmorKinds[2].kind == 3 &&
              kArmorKinds[3].kind == 4 && kArmorKinds[4].kind == 5);
static_assert(NEMB_ARMOR_LINE_CHARACTERS == keyring::kArmorLineLength);
static_assert(NEMB_ARMOR_CHECKSUM_TEXT_BYTES == keyring::kArmorChecksumTextSize);
static_assert(NEMB_MIN_CHALLENGE_BYTES == sign::kChallengeOverhead);
static_assert(NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES == text_size(0, NEMB_RECIPIENT_PUBLIC_KEY_BYTES));
static_assert(NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES == text_size(1, NEMB_HYBRID_PUBLIC_KEY_BYTES));
static_assert(NEMB_ARMOR_SIGNATURE_TEXT_BYTES == text_size(2, NEMB_HYBRID_SIGNATURE_BYTES));
static_assert(NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES == text_size(3, NEMB_HYBRID_SIGNATURE_BYTES));
static_assert(NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES == text_size(4, NEMB_MAX_CHALLENGE_BYTES));

}  // namespace nemb::ffi
