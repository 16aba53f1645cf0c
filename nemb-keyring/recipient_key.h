// Recipient key pairs: the 32-byte recipient seed (the secret key) and the 1216-byte X-Wing public
// key derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"

namespace nemb::keyring {

constexpr size_t kRecipientSeedSize = crypto::xwing::kSeedSize;
// ML-KEM-768 encapsulation key (1184 bytes) ‖ X25519 public key (32 bytes).
constexpr size_t kRecipientPublicKeySize = crypto::xwing::kPublicKeySize;
static_assert(kRecipientSeedSize == 32);
static_assert(kRecipientPublicKeySize == 1184 + 32);

// RecipientSeed is the X-Wing decapsulation key in its 32-byte seed form. It is the only form in
// which a recipient secret is kept; every expanded key is derived from it on use.
struct RecipientSeed {
  SecretArray<kRecipientSeedSize> bytes;

  FixedView<kRecipientSeedSize> view() const noexcept { return bytes.view(); }
};

// RecipientPublicKey is the X-Wing public key in its standard byte form.
using RecipientPublicKey = std::array<uint8_t, kRecipientPublicKeySize>;

// generate_seed draws a fresh seed from `random`. Fails with RandomnessFailed if the source
// fails; the partly drawn bytes are wiped.
Result<RecipientSeed, crypto::CryptoError> generate_seed(crypto::RandomSource& random);

// seed_from_bytes accepts exactly 32 bytes as a seed; any other length fails with InvalidLength
// named "recipient seed".
Result<RecipientSeed, crypto::CryptoError> seed_from_bytes(ByteView bytes);

// derive_public_key returns the public key of a seed: SHAKE256(seed, 96) supplies the two
// ML-KEM-768 key-generation seeds and the X25519 secret. It cannot fail for a 32-byte seed, and
// the expanded secrets are wiped before it returns.
RecipientPublicKey derive_public_key(const RecipientSeed& seed);

}  // namespace nemb::keyring
