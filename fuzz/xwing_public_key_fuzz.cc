// Fuzzes X-Wing's parse_public_key: any 1216 bytes (shorter inputs are zero-padded, longer ones
// truncated) either fail with one of the two documented error kinds or parse to a key whose
// bytes() are the input and that can be encapsulated to.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nemb-crypto/xwing/xwing.h"

namespace xwing = nemb::crypto::xwing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xwing::PublicKeyBytes public_key{};
  std::copy(data, data + std::min(size, public_key.size()), public_key.begin());

  const auto parsed = xwing::parse_public_key(public_key);
  if (!parsed) {
    const auto kind = parsed.error().kind;
    if (kind != nemb::crypto::CryptoErrorKind::HpkeFailed &&
        kind != nemb::crypto::CryptoErrorKind::DegeneratePublicKey) {
      std::abort();
    }
    return 0;
  }
  if (parsed->bytes() != public_key) {
    std::abort();
  }
  std::array<uint8_t, xwing::kEncapsulationSeedSize> eseed{};
  eseed[0] = 1;
  const xwing::Encapsulation encapsulation = xwing::encapsulate_derand(*parsed, eseed);
  // The ciphertext ends with the ephemeral X25519 public key, never all zero for this eseed.
  if (std::all_of(encapsulation.ciphertext.end() - 32, encapsulation.ciphertext.end(),
                  [](uint8_t b) { return b == 0; })) {
    std::abort();
  }
  return 0;
}
