// Recipient key pairs: the 32-byte recipient seed (the secret key) and the 1216-byte X-Wing public
// key derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"

namespace nemb::keyring {

constexpr size_t kRecipientSeedSize = crypto::xwing::kSeedSize;
// ML-KEM-768 encapsulation key (1184 bytes) ‖ X25519 public key (32 bytes).
constexpr size_t kRecipientPublicKeySize = crypto::xwing::kPublicKeySize;
static_assert(kRecipientSeedSize == 32);
static_assert(kRecipientPublicKeySize == 1184 + 32);

// RecipientSeed is the X-Wing decapsulation key in its 32-byte seed form: the form in which a
// recipient secret is stored and exchanged, and from which RecipientKey expands the key pair.
struct RecipientSeedRole;
using RecipientSeed = RoleSecret<RecipientSeedRole, kRecipientSeedSize>;

// RecipientPublicKey is the X-Wing public key in its standard byte form.
using RecipientPublicKey = std::array<uint8_t, kRecipientPublicKeySize>;

// generate_seed draws a fresh seed from `random`. Fails with RandomnessFailed if the source
// fails; the partly drawn bytes are wiped.
Result<RecipientSeed, crypto::CryptoError> generate_seed(crypto::RandomSource& random);

// seed_from_bytes accepts exactly 32 bytes as a seed; any other length fails with InvalidLength
// named "recipient seed".
Result<RecipientSeed, crypto::CryptoError> seed_from_bytes(ByteView bytes);

// RecipientKey is a recipient secret key held for decryption: the seed that defines it and the
// X-Wing key pair expanded from that seed once, at construction (the ML-KEM-768 decapsulation key
// with ŝ in NTT form, the matrix Â and H(ek); the X25519 secret; the public key). Decapsulation
// through xwing_key() therefore derives nothing from the seed. The key is immutable after
// construction and keeps no cache, so one key may be used by several threads at once. Every
// secret member wipes itself when the key is destroyed; the key is move-only.
class RecipientKey {
 public:
  // expand takes over `seed` and expands its key pair (SHAKE256(seed, 96), ML-KEM-768 key
  // generation and the X25519 public key), with the code for `isa`. It cannot fail.
  static RecipientKey expand(RecipientSeed seed, crypto::Isa isa = crypto::best_isa());

  RecipientKey(RecipientKey&&) noexcept = default;
  RecipientKey& operator=(RecipientKey&&) noexcept = default;
  RecipientKey(const RecipientKey&) = delete;
  RecipientKey& operator=(const RecipientKey&) = delete;
  ~RecipientKey() = default;

  // seed returns the seed the key was expanded from (armor, protection and export use it).
  const RecipientSeed& seed() const noexcept { return seed_; }
  // xwing_key returns the expanded key pair, for crypto::xwing::decapsulate.
  const crypto::xwing::SecretKey& xwing_key() const noexcept { return xwing_key_; }
  // public_key returns the 1216-byte public key, kept since expansion.
  const RecipientPublicKey& public_key() const noexcept { return xwing_key_.public_key(); }

 private:
  RecipientKey(RecipientSeed seed, crypto::xwing::SecretKey xwing_key) noexcept
      : seed_(std::move(seed)), xwing_key_(std::move(xwing_key)) {}

  RecipientSeed seed_;
  crypto::xwing::SecretKey xwing_key_;
};

// derive_public_key returns the public key of a seed: SHAKE256(seed, 96) supplies the two
// ML-KEM-768 key-generation seeds and the X25519 secret. It cannot fail for a 32-byte seed, and
// the expanded secrets are wiped before it returns.
RecipientPublicKey derive_public_key(const RecipientSeed& seed);

}  // namespace nemb::keyring
