// ML-KEM-768 (FIPS 203, August 2024): key generation from (d, z), encapsulation with given
// randomness m, decapsulation with implicit rejection, and the input checks of Section 7 for
// keys that come from outside.
//
// The functions that make a key take an optional Isa: best_isa() (the vector code where the CPU
// has it) by default, or any variant for which isa_supported holds. The key records the code it
// was made for (backend.h), and every operation on it runs that code. All variants give the same
// bytes; the tests run the known answers through each by making keys with each.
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
#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768 {

constexpr size_t kSeedSize = kSymBytes;     // d, z
constexpr size_t kMessageSize = kSymBytes;  // the encapsulation randomness m

using EncapsulationKeyBytes = std::array<uint8_t, kEncapsulationKeySize>;
using DecapsulationKeyBytes = SecretArray<kDecapsulationKeySize>;
using Ciphertext = std::array<uint8_t, kCiphertextSize>;
using SharedSecret = SecretArray<kSharedSecretSize>;

// EncapsulationKey is an encapsulation key that key generation produced or that passed the
// checks of parse_encapsulation_key, kept with what encapsulation derives from it alone: t̂,
// the matrix Â expanded from rho, and H(ek).
class EncapsulationKey {
 public:
  struct State;  // defined in mlkem768.cc
  explicit EncapsulationKey(std::unique_ptr<State> state);
  ~EncapsulationKey();
  EncapsulationKey(EncapsulationKey&&) noexcept;
  EncapsulationKey& operator=(EncapsulationKey&&) noexcept;

  // bytes returns the 1184-byte encoding ek.
  const EncapsulationKeyBytes& bytes() const;
  // isa returns the instruction set the key's operations run on.
  Isa isa() const;
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// DecapsulationKey is a decapsulation key held decoded: ŝ, the encapsulation key (with its
// expanded matrix, so decapsulation does not sample it again), H(ek) and z. Its secret parts
// wipe themselves.
class DecapsulationKey {
 public:
  struct State;  // defined in mlkem768.cc
  explicit DecapsulationKey(std::unique_ptr<State> state);
  ~DecapsulationKey();
  DecapsulationKey(DecapsulationKey&&) noexcept;
  DecapsulationKey& operator=(DecapsulationKey&&) noexcept;

  const EncapsulationKey& encapsulation_key() const;
  // bytes returns the 2400-byte encoding dk = ByteEncode_12(ŝ) ‖ ek ‖ H(ek) ‖ z.
  DecapsulationKeyBytes bytes() const;
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// key_gen_internal implements ML-KEM.KeyGen_internal(d, z) (FIPS 203, Algorithm 16) and returns
// the key pair as a decoded decapsulation key; ek and dk are its bytes() encodings. d and z
// are only read; every intermediate secret is wiped.
DecapsulationKey key_gen_internal(FixedView<kSeedSize> d, FixedView<kSeedSize> z,
                                  Isa isa = best_isa());

// key_gen_from_seed runs key_gen_internal on a 64-byte seed d ‖ z, the form in which keys are
// often stored. InvalidLength ("ML-KEM-768 seed") for another length.
Result<DecapsulationKey, CryptoError> key_gen_from_seed(ByteView seed, Isa isa = best_isa());

// parse_encapsulation_key checks an encapsulation key from outside (FIPS 203, Section 7.2):
// InvalidLength ("ML-KEM-768 encapsulation key") unless it has 1184 bytes, HpkeFailed if the
// modulus check fails (a coefficient is not below q). ek is public; the time depends on it.
Result<EncapsulationKey, CryptoError> parse_encapsulation_key(ByteView ek, Isa isa = best_isa());

// parse_decapsulation_key checks a 2400-byte decapsulation key from outside (FIPS 203,
// Section 7.3): InvalidLength ("ML-KEM-768 decapsulation key") for another length, HpkeFailed
// if the hash check H(ek) = h fails. As in FIPS 203, the embedded ek and dk_PKE are decoded
// mod q without a modulus check. The time depends on the public parts ek and h only.
Result<DecapsulationKey, CryptoError> parse_decapsulation_key(ByteView dk, Isa isa = best_isa());

struct Encapsulation {
  Ciphertext ciphertext;
  SharedSecret shared_secret;
};

// encaps_internal implements ML-KEM.Encaps_internal(ek, m) (FIPS 203, Algorithm 17). m is the
// caller's 32 bytes of fresh randomness; it is only read.
Encapsulation encaps_internal(const EncapsulationKey& ek, FixedView<kMessageSize> m);

// decaps_internal implements ML-KEM.Decaps_internal(dk, c) (FIPS 203, Algorithm 18) with
// implicit rejection: if re-encryption does not give c back, the result is J(z ‖ c). The
// comparison and the choice are constant time.
SharedSecret decaps_internal(const DecapsulationKey& dk, FixedView<kCiphertextSize> c);

// decaps is decaps_internal after the ciphertext type check of FIPS 203 Section 7.3:
// InvalidLength ("ML-KEM-768 ciphertext") unless c has 1088 bytes.
Result<SharedSecret, CryptoError> decaps(const DecapsulationKey& dk, ByteView c);

}  // namespace nemb::crypto::mlkem768
