// X-Wing: the hybrid KEM of ML-KEM-768 and X25519 (draft-connolly-cfrg-xwing-kem, the version
// whose 32-byte seed is expanded with SHAKE256 to 96 bytes).
//
// The optional Isa arguments of the functions that make keys pick the ML-KEM and Keccak code (see
// mlkem768.h); the operations on a key run the code it was made with. Every variant gives the
// same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/isa.h"

namespace nemb::crypto::xwing {

constexpr size_t kSeedSize = 32;
constexpr size_t kMlKemPublicKeySize = 1184;
constexpr size_t kX25519PublicKeySize = 32;
constexpr size_t kPublicKeySize = kMlKemPublicKeySize + kX25519PublicKeySize;
constexpr size_t kMlKemCiphertextSize = 1088;
constexpr size_t kCiphertextSize = kMlKemCiphertextSize + 32;
constexpr size_t kSharedSecretSize = 32;
constexpr size_t kEncapsulationSeedSize = 64;
static_assert(kPublicKeySize == 1216 && kCiphertextSize == 1120);

using PublicKeyBytes = std::array<uint8_t, kPublicKeySize>;
using Ciphertext = std::array<uint8_t, kCiphertextSize>;
using SharedSecret = SecretArray<kSharedSecretSize>;

// derive_public_key returns the 1216-byte public key (ML-KEM-768 encapsulation key ‖ X25519
// public key) of a 32-byte seed.
PublicKeyBytes derive_public_key(FixedView<kSeedSize> seed, Isa isa = best_isa());

// SecretKey is the expanded key pair of a seed: the ML-KEM-768 decapsulation key, the X25519
// secret and the public key. Its state wipes itself.
class SecretKey {
 public:
  struct State;  // defined in xwing.cc
  // expand derives the full key pair from a seed.
  static SecretKey expand(FixedView<kSeedSize> seed, Isa isa = best_isa());
  ~SecretKey();
  SecretKey(SecretKey&&) noexcept;
  SecretKey& operator=(SecretKey&&) noexcept;

  const PublicKeyBytes& public_key() const;
  const State& state() const { return *state_; }

 private:
  explicit SecretKey(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// ParsedPublicKey is a recipient public key that passed parse_public_key, with whatever the
// encapsulation can precompute.
class ParsedPublicKey {
 public:
  struct State;  // defined in xwing.cc
  ~ParsedPublicKey();
  ParsedPublicKey(ParsedPublicKey&&) noexcept;
  ParsedPublicKey& operator=(ParsedPublicKey&&) noexcept;

  const PublicKeyBytes& bytes() const;
  const State& state() const { return *state_; }

  explicit ParsedPublicKey(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// parse_public_key accepts a public key only if both halves are sound: the ML-KEM-768
// encapsulation key passes the FIPS 203 modulus check (else HpkeFailed), and the X25519 key has
// bit 255 clear, is below 2^255 - 19 and is none of the published low-order values 0, 1,
// p - 1 and the two points of order 8 (else DegeneratePublicKey).
Result<ParsedPublicKey, CryptoError> parse_public_key(FixedView<kPublicKeySize> public_key,
                                                      Isa isa = best_isa());

struct Encapsulation {
  Ciphertext ciphertext;
  SharedSecret shared_secret;
};

// encapsulate_derand is X-Wing's EncapsulateDerand: eseed = ML-KEM m (32 bytes) ‖ X25519
// ephemeral secret (32 bytes).
Encapsulation encapsulate_derand(const ParsedPublicKey& public_key,
                                 FixedView<kEncapsulationSeedSize> eseed);

// decapsulate is X-Wing's Decapsulate. It never fails: an invalid ciphertext yields ML-KEM's
// implicit-rejection secret, combined as usual.
SharedSecret decapsulate(const SecretKey& secret_key, FixedView<kCiphertextSize> ciphertext);

}  // namespace nemb::crypto::xwing
