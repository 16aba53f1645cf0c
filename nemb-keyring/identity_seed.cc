#include "nemb-keyring/identity_seed.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "nemb-crypto/wrap/sha2.h"

namespace nemb::keyring {

RecipientSeed identity_encryption_seed(const IdentitySeed& identity_seed) {
  // seed = HMAC-SHA-256(identity seed, "NEMB/0.5 identity encryption" ‖ 0x01)
  std::array<uint8_t, kIdentityEncryptionLabel.size() + 1> message{};
  std::copy(kIdentityEncryptionLabel.begin(), kIdentityEncryptionLabel.end(), message.begin());
  message.back() = 0x01;
  return RecipientSeed(crypto::hmac_sha256(identity_seed.view(), message));
}

}  // namespace nemb::keyring
