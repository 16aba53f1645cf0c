// The hybrid signature scheme: an Ed25519 signature (RFC 8032, pure) and an ML-DSA-65 signature
// (FIPS 204, empty context, deterministic) over the same framed message, valid only when both
// are. Key pairs are derived from a 32-byte seed, never drawn fresh.
//
//   public key (1984 bytes) = Ed25519 public key (32) ‖ ML-DSA-65 pkEncode (1952)
//   signature  (3373 bytes) = Ed25519 R ‖ S (64)      ‖ ML-DSA-65 sigEncode (3309)
//   framed message          = be64(len(context)) ‖ context ‖ message
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-sign/sign_error.h"

namespace nemb::sign {

class MessageInput;

constexpr size_t kSigningSeedSize = 32;
constexpr size_t kEd25519PublicKeySize = crypto::kEd25519PublicKeySize;
constexpr size_t kEd25519SignatureSize = crypto::kEd25519SignatureSize;
constexpr size_t kHybridPublicKeySize = kEd25519PublicKeySize + crypto::mldsa65::kPublicKeySize;
constexpr size_t kHybridSignatureSize = kEd25519SignatureSize + crypto::mldsa65::kSignatureSize;
static_assert(kHybridPublicKeySize == 1984);
static_assert(kHybridSignatureSize == 3373);

// Labels of the two seed expansions in derive_signing_key (ASCII, no terminator).
constexpr std::string_view kEd25519SeedLabel = "NEMB/0.5 identity ed25519";
constexpr std::string_view kMlDsa65SeedLabel = "NEMB/0.5 identity ml-dsa-65";

// SigningSeed is the 32-byte seed a hybrid key pair is derived from. An identity's comes from
// its identity seed through derive_signing_seed; bytes of the caller's become one only through
// signing_seed_from_bytes.
struct SigningSeedRole;
using SigningSeed = RoleSecret<SigningSeedRole, kSigningSeedSize>;

using HybridPublicKey = std::array<uint8_t, kHybridPublicKeySize>;
using HybridSignature = std::array<uint8_t, kHybridSignatureSize>;
using Ed25519PublicKey = std::array<uint8_t, kEd25519PublicKeySize>;

// HybridVerifyingKey is a parsed hybrid public key: the Ed25519 public key encoding and the
// ML-DSA-65 public key with what verification derives from it once (Â, NTT(t1 · 2^d), tr). It is
// immutable and cheap to copy (copies share the expanded ML-DSA-65 values), holds nothing secret
// and may verify any number of signatures, on several threads at once.
class HybridVerifyingKey {
 public:
  // Built by parse_verifying_key and derive_signing_key; the Ed25519 key is taken as given.
  HybridVerifyingKey(const Ed25519PublicKey& ed25519, crypto::mldsa65::VerifyingKey mldsa65)
      : ed25519_(ed25519), mldsa65_(std::move(mldsa65)) {}

  const Ed25519PublicKey& ed25519() const noexcept { return ed25519_; }
  const crypto::mldsa65::VerifyingKey& mldsa65() const noexcept { return mldsa65_; }

 private:
  Ed25519PublicKey ed25519_;
  crypto::mldsa65::VerifyingKey mldsa65_;
};

// HybridSigningKey is the private half, made only by derive_signing_key. It holds the signing
// seed, the Ed25519 key pair (its 32-byte private key and public key), the ML-DSA-65 seed ξ, the
// expanded ML-DSA-65 signing key and the verifying key. Every secret is wiped when the key is
// destroyed (and when it is moved from). It is immutable and move-only; a moved-from key must not
// be used (signing with it faults).
class HybridSigningKey {
 public:
  HybridSigningKey(HybridSigningKey&&) noexcept = default;
  HybridSigningKey& operator=(HybridSigningKey&&) noexcept = default;
  HybridSigningKey(const HybridSigningKey&) = delete;
  HybridSigningKey& operator=(const HybridSigningKey&) = delete;
  ~HybridSigningKey() = default;

  // verifying_key returns the public half held since derivation.
  const HybridVerifyingKey& verifying_key() const noexcept { return verifying_key_; }

 private:
  HybridSigningKey(SigningSeed signing_seed, crypto::Ed25519KeyPair ed25519,
                   SecretArray<crypto::mldsa65::kSeedSize> mldsa65_seed,
                   crypto::mldsa65::SigningKey mldsa65, HybridVerifyingKey verifying_key)
      : signing_seed_(std::move(signing_seed)),
        ed25519_(std::move(ed25519)),
        mldsa65_seed_(std::move(mldsa65_seed)),
        mldsa65_(std::move(mldsa65)),
        verifying_key_(std::move(verifying_key)) {}

  friend HybridSigningKey derive_signing_key(const SigningSeed& seed);
  friend HybridSignature sign(const HybridSigningKey& signing_key, ByteView context,
                              ByteView message);
  friend Result<HybridSignature, SignError> sign_stream(const HybridSigningKey& signing_key,
                                                        ByteView context, MessageInput& input);
  // Keys that sign for this one in other formats are derived from its signing seed
  // (nemb-sign/derived_seed.h).
  friend SecretArray<32> expand_signing_seed(const HybridSigningKey& signing_key, ByteView label);

  // The seed is kept (and wiped with the key) although signing needs only the derived keys.
  SigningSeed signing_seed_;
  crypto::Ed25519KeyPair ed25519_;
  SecretArray<crypto::mldsa65::kSeedSize> mldsa65_seed_;
  crypto::mldsa65::SigningKey mldsa65_;
  HybridVerifyingKey verifying_key_;
};

// expand_seed returns HMAC-SHA-256(key, label ‖ 0x01): HKDF-Expand (RFC 5869, Section 2.3) with
// `key` as the pseudorandom key, `label` as info and one 32-byte output block, without an
// extract step. The result is secret and wiped by its owner.
SecretArray<32> expand_seed(FixedView<32> key, ByteView label);

// signing_seed_from_bytes takes exactly 32 bytes as a signing seed; any other length fails with
// WrongLength (32, "signing seed").
[[nodiscard]] Result<SigningSeed, SignError> signing_seed_from_bytes(ByteView bytes);

// derive_signing_key derives the hybrid key pair of a signing seed:
//   e = expand_seed(seed, "NEMB/0.5 identity ed25519"), the RFC 8032 private key;
//   ξ = expand_seed(seed, "NEMB/0.5 identity ml-dsa-65"), for ML-DSA.KeyGen_internal (FIPS 204,
//       Algorithm 6, which hashes ξ ‖ 0x06 ‖ 0x05).
// Deterministic, and it cannot fail. e and the temporary copies are wiped; the key keeps its own
// copies of the seed and ξ.
[[nodiscard]] HybridSigningKey derive_signing_key(const SigningSeed& seed);

// verifying_key returns a copy of the public half of a signing key; nothing is recomputed.
HybridVerifyingKey verifying_key(const HybridSigningKey& signing_key);

// encode_verifying_key returns the 1984-byte encoding: the Ed25519 public key followed by the
// ML-DSA-65 pkEncode(ρ, t1). It reproduces the bytes a key was parsed from.
HybridPublicKey encode_verifying_key(const HybridVerifyingKey& verifying_key);

// parse_verifying_key parses a 1984-byte hybrid public key. It fails with WrongLength (1984,
// "verifying key") for any other length, and with InvalidPublicKey when the first 32 bytes are
// not an Ed25519 point under RFC 8032 Section 5.1.3 decoding (y ≥ 2^255 − 19, no square root, or
// x = 0 with the sign bit set). Points of small order parse (verify refuses them). The remaining
// 1952 bytes are always an ML-DSA-65 public key; Â, NTT(t1) and tr are computed here, once.
[[nodiscard]] Result<HybridVerifyingKey, SignError> parse_verifying_key(ByteView bytes);

// frame_message returns be64(len(context)) ‖ context ‖ message, the bytes both halves sign, in
// wiping storage: a message may be secret (a sender-signature transcript holds decrypted
// metadata), and sign and verify release the framed copy on every path. The size overflowing is a
// fault.
SecretBytes frame_message(ByteView context, ByteView message);

// sign returns the 3373-byte hybrid signature of (context, message): the pure Ed25519 signature
// of the framed message F, then ML-DSA.Sign (FIPS 204, Algorithm 2) of F with an empty ML-DSA
// context and rnd = 32 zero bytes. Both halves are deterministic, so equal inputs give equal
// signatures. It has no error result; a failure inside a component is a fault.
HybridSignature sign(const HybridSigningKey& signing_key, ByteView context, ByteView message);

// verify checks a hybrid signature of (context, message). It fails with WrongLength (3373,
// "signature") for a signature of any other length, and with VerificationFailed unless both
// halves are valid: the Ed25519 half in the strict form (S < L; R and A decode, neither of small
// order; the cofactorless equation), the ML-DSA-65 half with ML-DSA.Verify (FIPS 204, Algorithm 3)
// and an empty context. Both halves are always checked, and the error does not say which failed.
[[nodiscard]] Status<SignError> verify(const HybridVerifyingKey& verifying_key, ByteView context,
                                       ByteView message, ByteView signature);

}  // namespace nemb::sign
