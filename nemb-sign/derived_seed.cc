#include "nemb-sign/derived_seed.h"

#include <algorithm>
#include <string_view>

#include "nemb-base/fault.h"

namespace nemb::sign {

SecretArray<32> expand_signing_seed(const HybridSigningKey& signing_key, ByteView label) {
  const auto is = [&](std::string_view reserved) {
    return std::equal(label.begin(), label.end(), reserved.begin(), reserved.end(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  };
  check(!is(kEd25519SeedLabel) && !is(kMlDsa65SeedLabel),
        "a derived seed under the label of the key's own half");
  return expand_seed(signing_key.signing_seed_.view(), label);
}

}  // namespace nemb::sign
