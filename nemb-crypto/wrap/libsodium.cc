// Ed25519 and X25519 through libsodium. This is the only file that includes libsodium's header.
//
// Every entry point calls sodium_init() first: it is idempotent and thread-safe, so no flag of our
// own records whether it ran.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/curve25519/edwards.h"
#include "nemb-crypto/curve25519/montgomery.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-crypto/wrap/x25519.h"

namespace nemb::crypto {
namespace {

static_assert(crypto_sign_ed25519_SEEDBYTES == kEd25519SeedSize);
static_assert(crypto_sign_ed25519_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_ed25519_BYTES == kEd25519SignatureSize);
static_assert(crypto_sign_ed25519_SECRETKEYBYTES == kEd25519SeedSize + kEd25519PublicKeySize);
static_assert(crypto_core_ed25519_SCALARBYTES == 32 &&
              crypto_core_ed25519_NONREDUCEDSCALARBYTES == kSha512Size);
static_assert(crypto_scalarmult_BYTES == kX25519Size &&
              crypto_scalarmult_SCALARBYTES == kX25519Size);

void init_sodium() {
  // 0: initialised now, 1: already initialised, -1: failure (no usable entropy source at start).
  if (sodium_init() < 0) {
    fault("sodium_init failed");
  }
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<uint8_t, 32> kOrderL = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// scalar_is_canonical returns whether the little-endian scalar s is below L (RFC 8032 Section
// 5.1.7, step 1). S is public, so the comparison may branch.
bool scalar_is_canonical(FixedView<32> s) {
  for (size_t i = 32; i-- > 0;) {
    if (s[i] != kOrderL[i]) {
      return s[i] < kOrderL[i];
    }
  }
  return false;  // s = L
}

}  // namespace

Ed25519KeyPair ed25519_keypair_from_seed(FixedView<kEd25519SeedSize> seed) {
  init_sodium();
  Ed25519KeyPair key_pair{SecretArray<kEd25519SeedSize>(seed), {}};
  // libsodium's secret key is seed ‖ public key; we keep the seed and wipe this form.
  SecretArray<crypto_sign_ed25519_SECRETKEYBYTES> expanded;
  if (crypto_sign_ed25519_seed_keypair(key_pair.public_key.data(), expanded.data(), seed.data()) !=
      0) {
    fault("crypto_sign_ed25519_seed_keypair failed");
  }
  return key_pair;
}

std::array<uint8_t, kEd25519SignatureSize> ed25519_sign(const Ed25519KeyPair& key_pair,
                                                        ByteView message) {
  init_sodium();
  // libsodium signs with seed ‖ public key and hashes that public key into k, so it must be the
  // key pair's own; Ed25519KeyPair is only built by ed25519_keypair_from_seed.
  SecretArray<crypto_sign_ed25519_SECRETKEYBYTES> secret_key;
  std::copy(key_pair.seed.view().begin(), key_pair.seed.view().end(), secret_key.data());
  std::copy(key_pair.public_key.begin(), key_pair.public_key.end(),
            secret_key.data() + kEd25519SeedSize);
  std::array<uint8_t, kEd25519SignatureSize> signature;
  unsigned long long signature_len = 0;
  if (crypto_sign_ed25519_detached(signature.data(), &signature_len, message.data(), message.size(),
                                   secret_key.data()) != 0 ||
      signature_len != kEd25519SignatureSize) {
    fault("crypto_sign_ed25519_detached failed");
  }
  return signature;
}

bool ed25519_verify_strict(FixedView<kEd25519PublicKeySize> public_key, ByteView message,
                           FixedView<kEd25519SignatureSize> signature) {
  init_sodium();
  const FixedView<32> r = signature.first<32>();
  const FixedView<32> s = signature.last<32>();
  // libsodium's verifier (built without its compatibility mode) already requires S < L, refuses
  // small-order A and R and a non-reduced A, and compares R with the encoding of [S]B - [k]A.
  // It does not decode R at all. Our own checks in front pin every rule down independently of
  // how libsodium was built: R and A must decode with y < p (so R, being canonical, equals the
  // recomputed point exactly when its bytes equal that point's encoding), neither may have small
  // order, and S must be below L.
  if (!scalar_is_canonical(s)) {
    return false;
  }
  if (ed25519_classify_point(public_key) != Ed25519PointClass::Other ||
      ed25519_classify_point(r) != Ed25519PointClass::Other) {
    return false;
  }
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                             public_key.data()) == 0;
}

// --- Ed25519 over messages given in pieces ---

// Phases of the two-pass signer, in the order they must come.
enum class SignerPhase : uint8_t { kFirstPass, kSecondPass, kFinished };

struct Ed25519TwoPassSigner::State {
  SignerPhase phase = SignerPhase::kFirstPass;
  // h = SHA-512(private key): s is the clamped lower half, the prefix the upper half.
  SecretArray<32> s;
  std::array<uint8_t, kEd25519PublicKeySize> public_key{};
  Sha512 nonce_hash;
  SecretArray<32> r;
  std::array<uint8_t, 32> big_r{};
  std::unique_ptr<Sha512> challenge_hash;
};

Ed25519TwoPassSigner::Ed25519TwoPassSigner(const Ed25519KeyPair& key_pair)
    : state_(std::make_unique<State>()) {
  init_sodium();
  // RFC 8032 Section 5.1.6, step 1: h = SHA-512(private key); s = clamp(h[0..31]); the prefix
  // h[32..63] opens the nonce's hash.
  SecretArray<kSha512Size> h;
  if (crypto_hash_sha512(h.data(), key_pair.seed.data(), kEd25519SeedSize) != 0) {
    fault("crypto_hash_sha512 failed");
  }
  std::copy_n(h.data(), 32, state_->s.data());
  state_->s[0] &= 248;
  state_->s[31] &= 127;
  state_->s[31] |= 64;
  state_->public_key = key_pair.public_key;
  state_->nonce_hash.update(ByteView(h.data() + 32, 32));
}

Ed25519TwoPassSigner::~Ed25519TwoPassSigner() = default;

void Ed25519TwoPassSigner::first_pass(ByteView piece) {
  check(state_->phase == SignerPhase::kFirstPass, "Ed25519TwoPassSigner: not in the first pass");
  state_->nonce_hash.update(piece);
}

void Ed25519TwoPassSigner::begin_second_pass() {
  check(state_->phase == SignerPhase::kFirstPass, "Ed25519TwoPassSigner: not in the first pass");
  // Step 2: r = SHA-512(prefix ‖ M) mod L; step 3: R = [r]B.
  const SecretArray<kSha512Size> nonce = state_->nonce_hash.finish();
  crypto_core_ed25519_scalar_reduce(state_->r.data(), nonce.data());
  // libsodium refuses only r = 0 (after writing R, the neutral element), which happens for one
  // SHA-512 output in 2^252: declassifying the verdict reveals nothing in practice.
  const int verdict =
      crypto_scalarmult_ed25519_base_noclamp(state_->big_r.data(), state_->r.data());
  if (ct::declassify_value(verdict) != 0) {
    fault("crypto_scalarmult_ed25519_base_noclamp failed");
  }
  // Step 4 begins: k = SHA-512(R ‖ A ‖ M).
  state_->challenge_hash = std::make_unique<Sha512>();
  state_->challenge_hash->update(state_->big_r);
  state_->challenge_hash->update(state_->public_key);
  state_->phase = SignerPhase::kSecondPass;
}

void Ed25519TwoPassSigner::second_pass(ByteView piece) {
  check(state_->phase == SignerPhase::kSecondPass, "Ed25519TwoPassSigner: not in the second pass");
  state_->challenge_hash->update(piece);
}

std::array<uint8_t, kEd25519SignatureSize> Ed25519TwoPassSigner::finish() {
  check(state_->phase == SignerPhase::kSecondPass, "Ed25519TwoPassSigner: not in the second pass");
  state_->phase = SignerPhase::kFinished;
  const SecretArray<kSha512Size> digest = state_->challenge_hash->finish();
  // Step 5: S = (r + k s) mod L, with the scalar functions libsodium's own signing uses
  // (constant time); libsodium's multiplication reduces the unreduced clamped s as its signing
  // does.
  SecretArray<32> k;
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  SecretArray<32> ks;
  crypto_core_ed25519_scalar_mul(ks.data(), k.data(), state_->s.data());
  std::array<uint8_t, kEd25519SignatureSize> signature{};
  std::copy(state_->big_r.begin(), state_->big_r.end(), signature.begin());
  crypto_core_ed25519_scalar_add(signature.data() + 32, state_->r.data(), ks.data());
  return signature;
}

struct Ed25519StreamVerifier::State {
  std::array<uint8_t, kEd25519PublicKeySize> public_key{};
  std::array<uint8_t, kEd25519SignatureSize> signature{};
  Sha512 challenge_hash;
};

Ed25519StreamVerifier::Ed25519StreamVerifier(FixedView<kEd25519PublicKeySize> public_key,
                                             FixedView<kEd25519SignatureSize> signature)
    : state_(std::make_unique<State>()) {
  state_->public_key = to_array(public_key);
  state_->signature = to_array(signature);
  // k = SHA-512(R ‖ A ‖ M)
  state_->challenge_hash.update(signature.first<32>());
  state_->challenge_hash.update(public_key);
}

Ed25519StreamVerifier::~Ed25519StreamVerifier() = default;

void Ed25519StreamVerifier::update(ByteView piece) {
  check(state_ != nullptr, "Ed25519StreamVerifier used after finish");
  state_->challenge_hash.update(piece);
}

bool Ed25519StreamVerifier::finish() {
  check(state_ != nullptr, "Ed25519StreamVerifier used after finish");
  init_sodium();
  const std::unique_ptr<State> state = std::move(state_);
  const SecretArray<kSha512Size> digest = state->challenge_hash.finish();
  const FixedView<32> public_key(state->public_key);
  const FixedView<32> r = FixedView<64>(state->signature).first<32>();
  const FixedView<32> s = FixedView<64>(state->signature).last<32>();
  // The rules of ed25519_verify_strict, in its order.
  if (!scalar_is_canonical(s)) {
    return false;
  }
  if (ed25519_classify_point(public_key) != Ed25519PointClass::Other ||
      ed25519_classify_point(r) != Ed25519PointClass::Other) {
    return false;
  }
  std::array<uint8_t, 32> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  const auto recomputed = curve25519::ed25519_double_scalarmult_vartime(s, k, public_key);
  check(recomputed.has_value(), "a classified public key does not decode");
  return std::equal(recomputed->begin(), recomputed->end(), r.begin());
}

SecretArray<kX25519Size> x25519_scalarmult(FixedView<kX25519Size> scalar,
                                           FixedView<kX25519Size> point) {
  init_sodium();
  SecretArray<kX25519Size> shared;
  // crypto_scalarmult returns -1 for a point of small order: some of libsodium's
  // implementations refuse such a point before computing anything, others compute the all-zero
  // result and then report it. RFC 7748 defines that result, so it is what we return. Whether
  // the point has small order is a property of the public point alone, so the verdict is
  // declassified before the branch.
  const int verdict = crypto_scalarmult(shared.data(), scalar.data(), point.data());
  if (ct::declassify_value(verdict) != 0) {
    secure_wipe(shared.span());
  }
  return shared;
}

std::array<uint8_t, kX25519Size> x25519_scalarmult_base(FixedView<kX25519Size> scalar) {
  init_sodium();
  // X25519(s, 9) is the u-coordinate of [clamp(s)]B, and libsodium's Edwards fixed-base
  // multiplication (precomputed tables) is about twice as fast as its Montgomery ladder from
  // u = 9. We clamp as X25519 does (RFC 7748, Section 5: bits 0-2 and 255 cleared, bit 254 set)
  // and multiply without further clamping. libsodium refuses only a zero scalar or an identity
  // result; a clamped scalar is neither zero nor a multiple of the group order, so the call
  // cannot fail.
  SecretArray<kX25519Size> clamped(scalar);
  clamped[0] &= 248;
  clamped[31] &= 127;
  clamped[31] |= 64;
  std::array<uint8_t, crypto_scalarmult_ed25519_BYTES> edwards;
  // The verdict is computed from the secret scalar and result, but it is the same (0) for every
  // clamped scalar, so declassifying it reveals nothing.
  const int verdict = crypto_scalarmult_ed25519_base_noclamp(edwards.data(), clamped.data());
  if (ct::declassify_value(verdict) != 0) {
    fault("crypto_scalarmult_ed25519_base_noclamp failed");
  }
  return curve25519::montgomery_u_from_edwards(edwards);
}

}  // namespace nemb::crypto
