// Dearmoring arbitrary text: whatever is accepted must armor and dearmor back to the same key,
// and strict Base64 must accept a text only if encoding its bytes gives that text back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nemb-base/base64.h"
#include "nemb-base/fault.h"
#include "nemb-keyring/armor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The export hands the dearmorer a NUL-terminated string, so it sees the bytes up to the
  // first NUL.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string_view text(input.c_str());

  const auto key = nemb::keyring::dearmor_public_key(text);
  if (key) {
    const std::string armored = nemb::keyring::armor_public_key(*key);
    const auto again = nemb::keyring::dearmor_public_key(armored);
    nemb::check(again.ok() && *again == *key, "armor of a dearmored key round-trips");
  }

  const auto decoded = nemb::base64_decode_strict(std::string_view(input));
  if (decoded) {
    nemb::check(nemb::base64_encode(*decoded) == input, "strict Base64 is canonical");
  }
  return 0;
}
