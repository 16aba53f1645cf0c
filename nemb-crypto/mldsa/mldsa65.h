// ML-DSA-65 (FIPS 204, August 2024): key generation from a seed, signing and verification of the
// pure (non-pre-hash) variant, and the internal interface for known-answer tests.
//
// Keys are kept expanded: a SigningKey holds Â, ŝ1, ŝ2 and t̂0 in the NTT domain together with
// tr and K, and a VerifyingKey holds Â, NTT(t1 · 2^d) and tr, so that repeated signing or
// verification with one key does not redo the matrix expansion (FIPS 204, Section 3.6.2 allows
// this precomputation).
//
// Each key also records the instruction set (Isa, isa.h) it was made for, and every
// operation on the key runs the code for that one (backend.h): best_isa() unless the caller
// names another supported one. All of them give the same bytes; the tests make keys with each to
// run the whole algorithm on every variant.
//
// HashML-DSA (pre-hash, FIPS 204 Section 5.4) is deliberately not provided: the library signs
// whole framed messages only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {

using PublicKeyBytes = std::array<uint8_t, kPublicKeySize>;
using Signature = std::array<uint8_t, kSignatureSize>;

// The expanded key contents; defined in mldsa65.cc.
struct SigningKeyState;
struct VerifyingKeyState;

// SigningKey is an expanded ML-DSA-65 private key. It is move-only, and wipes every secret it
// holds when destroyed. A moved-from key must not be used (doing so faults).
class SigningKey {
 public:
  struct StateDeleter {
    void operator()(SigningKeyState* state) const noexcept;
  };
  explicit SigningKey(std::unique_ptr<SigningKeyState, StateDeleter> state)
      : state_(std::move(state)) {}
  SigningKey(SigningKey&&) noexcept = default;
  SigningKey& operator=(SigningKey&&) noexcept = default;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey() = default;

  // state returns the expanded contents, for the operations below.
  const SigningKeyState& state() const;

 private:
  std::unique_ptr<SigningKeyState, StateDeleter> state_;
};

// VerifyingKey is a parsed ML-DSA-65 public key. It is immutable; copies share the expanded
// contents.
class VerifyingKey {
 public:
  explicit VerifyingKey(std::shared_ptr<const VerifyingKeyState> state)
      : state_(std::move(state)) {}

  // state returns the expanded contents, for the operations below.
  const VerifyingKeyState& state() const;

 private:
  std::shared_ptr<const VerifyingKeyState> state_;
};

// KeyPair is the result of key generation: the encoded public key and the expanded private key.
struct KeyPair {
  PublicKeyBytes public_key;
  SigningKey signing_key;
};

// key_gen_internal implements ML-DSA.KeyGen_internal (FIPS 204, Algorithm 6) for the 32-byte
// seed ξ: (ρ, ρ′, K) = H(ξ ‖ 0x06 ‖ 0x05, 128), as in the final standard. It cannot fail.
// Intermediate secrets are wiped. The key runs on `isa`, which must be supported.
KeyPair key_gen_internal(FixedView<kSeedSize> xi, Isa isa = best_isa());

// parse_signing_key implements skDecode (FIPS 204, Algorithm 25) of a 4032-byte encoded private
// key and expands it. It fails with InvalidLength for any other length and with
// InvalidParameter when a coefficient of s1 or s2 lies outside [−η, η] (such a key can come from
// no key generation). tr is taken as given, not checked against the public key. The key runs on
// `isa`, which must be supported.
[[nodiscard]] Result<SigningKey, CryptoError> parse_signing_key(ByteView encoded,
                                                                Isa isa = best_isa());

// encode_signing_key implements skEncode (FIPS 204, Algorithm 24): the 4032-byte encoding.
SecretArray<kSecretKeySize> encode_signing_key(const SigningKey& key);

// parse_verifying_key implements pkDecode (FIPS 204, Algorithm 23) of a 1952-byte public key and
// precomputes Â, NTT(t1 · 2^d) and tr = H(pk, 64). Every 1952-byte string is a public key; any
// other length fails with InvalidLength. The key runs on `isa`, which must be supported.
[[nodiscard]] Result<VerifyingKey, CryptoError> parse_verifying_key(ByteView encoded,
                                                                    Isa isa = best_isa());

// encode_verifying_key returns the 1952 bytes the key was parsed from.
PublicKeyBytes encode_verifying_key(const VerifyingKey& key);

// compute_mu returns μ = H(tr ‖ 0x00 ‖ |ctx| ‖ ctx ‖ M, 64), the message representative of
// ML-DSA.Sign and ML-DSA.Verify (FIPS 204, Algorithms 2, 3 and 7 step 6). It fails with
// InvalidParameter when the context is longer than 255 bytes.
[[nodiscard]] Result<std::array<uint8_t, kMuSize>, CryptoError> compute_mu(const VerifyingKey& key,
                                                                           ByteView context,
                                                                           ByteView message);

// MuHasher computes μ = H(tr ‖ 0x00 ‖ 0x00 ‖ M, 64), the μ of ML-DSA.Sign and ML-DSA.Verify
// with an empty context (FIPS 204, Algorithms 2 and 3, then Algorithm 7 step 6 and Algorithm 8
// step 7), for a message given in pieces. Together with sign_internal_mu and verify_internal_mu
// it signs and verifies exactly as sign and verify do, in memory that does not grow with the
// message. The sponge is wiped on destruction.
class MuHasher {
 public:
  // The constructors start from the key's tr and run on the key's instruction set.
  explicit MuHasher(const SigningKey& key);
  explicit MuHasher(const VerifyingKey& key);

  // absorb feeds the next piece of M.
  void absorb(ByteView piece);
  // finish returns μ; the object must not be used afterwards.
  std::array<uint8_t, kMuSize> finish();

 private:
  MuHasher(FixedView<kTrSize> tr, Isa isa);
  keccak::Sponge sponge_;
};

// sign implements ML-DSA.Sign (FIPS 204, Algorithm 2) with an empty context and the
// deterministic variant (rnd = 32 zero bytes): Sign_internal on M′ = 0x00 ‖ 0x00 ‖ M. The
// signature depends only on the key and the message. It cannot fail.
Signature sign(const SigningKey& key, ByteView message);

// sign_derand implements ML-DSA.Sign (FIPS 204, Algorithm 2) with the given context and the
// given 32 bytes rnd (zeros for the deterministic variant): M′ = 0x00 ‖ |ctx| ‖ ctx ‖ M. It
// fails with InvalidParameter when the context is longer than 255 bytes.
[[nodiscard]] Result<Signature, CryptoError> sign_derand(const SigningKey& key, ByteView context,
                                                         ByteView message,
                                                         FixedView<kRandomSize> rnd);

// sign_internal implements ML-DSA.Sign_internal (FIPS 204, Algorithm 7) on the formatted
// message M′, for known-answer tests of the internal interface.
Signature sign_internal(const SigningKey& key, ByteView message_prime, FixedView<kRandomSize> rnd);

// sign_internal_mu is ML-DSA.Sign_internal with μ given instead of computed (FIPS 204,
// Section 6.2, external μ): steps 7 onwards of Algorithm 7.
Signature sign_internal_mu(const SigningKey& key, FixedView<kMuSize> mu,
                           FixedView<kRandomSize> rnd);

// verify implements ML-DSA.Verify (FIPS 204, Algorithm 3) with an empty context. It fails with
// InvalidLength when the signature is not 3309 bytes, and with AuthenticationFailed when the
// hint encoding is malformed, ||z||∞ ≥ γ1 − β, or the recomputed c̃ differs.
[[nodiscard]] Status<CryptoError> verify(const VerifyingKey& key, ByteView message,
                                         ByteView signature);

// verify_with_context is ML-DSA.Verify with the given context; a context longer than 255 bytes
// fails with InvalidParameter. Otherwise as verify.
[[nodiscard]] Status<CryptoError> verify_with_context(const VerifyingKey& key, ByteView context,
                                                      ByteView message, ByteView signature);

// verify_internal implements ML-DSA.Verify_internal (FIPS 204, Algorithm 8) on the formatted
// message M′. Errors as verify.
[[nodiscard]] Status<CryptoError> verify_internal(const VerifyingKey& key, ByteView message_prime,
                                                  ByteView signature);

// verify_internal_mu is ML-DSA.Verify_internal with μ given (external μ). Errors as verify.
[[nodiscard]] Status<CryptoError> verify_internal_mu(const VerifyingKey& key, FixedView<kMuSize> mu,
                                                     ByteView signature);

}  // namespace nemb::crypto::mldsa65
