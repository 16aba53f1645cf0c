// The text form of key fingerprints: a 32-byte digest as 64 lower-case hex digits in 16 groups of
// four, joined by single spaces ("1a2b 3c4d ..."), short enough to compare by eye.
#pragma once

#include <cstddef>
#include <string>

#include "nemb-base/bytes.h"

namespace nemb {

constexpr size_t kFingerprintDigestSize = 32;
constexpr size_t kFingerprintTextSize = 2 * kFingerprintDigestSize + kFingerprintDigestSize / 2 - 1;
static_assert(kFingerprintTextSize == 79);

// fingerprint_text returns the text form of a fingerprint digest.
std::string fingerprint_text(FixedView<kFingerprintDigestSize> digest);

}  // namespace nemb
