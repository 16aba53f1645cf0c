#include "nemb-keyring/recipient_key.h"

namespace nemb::keyring {

Result<RecipientSeed, crypto::CryptoError> generate_seed(crypto::RandomSource& random) {
  RecipientSeed seed;
  auto filled = random.fill(seed.span());
  if (!filled) {
    // `seed` wipes whatever the source wrote when it goes out of scope.
    return fail(std::move(filled).error());
  }
  return seed;
}

Result<RecipientSeed, crypto::CryptoError> seed_from_bytes(ByteView bytes) {
  if (bytes.size() != kRecipientSeedSize) {
    return fail(
        crypto::CryptoError::invalid_length("recipient seed", kRecipientSeedSize, bytes.size()));
  }
  return RecipientSeed(bytes.first<kRecipientSeedSize>());
}

RecipientKey RecipientKey::expand(RecipientSeed seed, crypto::Isa isa) {
  crypto::xwing::SecretKey xwing_key = crypto::xwing::SecretKey::expand(seed.view(), isa);
  return RecipientKey(std::move(seed), std::move(xwing_key));
}

RecipientPublicKey derive_public_key(const RecipientSeed& seed) {
  return crypto::xwing::derive_public_key(seed.view());
}

}  // namespace nemb::keyring
