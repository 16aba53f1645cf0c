#include "nemb-base/fingerprint.h"

namespace nemb {

std::string fingerprint_text(FixedView<kFingerprintDigestSize> digest) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kFingerprintTextSize);
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i > 0 && i % 2 == 0) {
      text.push_back(' ');
    }
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace nemb
