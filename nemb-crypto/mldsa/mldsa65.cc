#include "nemb-crypto/mldsa/mldsa65.h"

#include <cstring>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"
#include "nemb-crypto/mldsa/rounding.h"
#include "nemb-crypto/mldsa/sampling.h"

namespace nemb::crypto::mldsa65 {

// SigningKeyState holds what Sign_internal needs, precomputed: Â, and ŝ1, ŝ2, t̂0 in the NTT
// domain with |coefficients| < q. Everything but ρ and tr is secret; the deleter wipes it all.
struct SigningKeyState {
  std::array<uint8_t, kSeedSize> rho;
  std::array<uint8_t, kSeedSize> key;  // K
  std::array<uint8_t, kTrSize> tr;
  Matrix a_hat;
  PolyVecL s1_hat;
  PolyVecK s2_hat;
  PolyVecK t0_hat;
};

// VerifyingKeyState holds what Verify_internal needs, precomputed: Â, NTT(t1 · 2^d) with
// |coefficients| < q, tr = H(pk, 64), and the encoded key itself.
struct VerifyingKeyState {
  PublicKeyBytes encoded;
  std::array<uint8_t, kTrSize> tr;
  Matrix a_hat;
  PolyVecK t1_hat;
};

void SigningKey::StateDeleter::operator()(SigningKeyState* state) const noexcept {
  secure_wipe(state, sizeof(*state));
  delete state;
}

const SigningKeyState& SigningKey::state() const {
  check(state_ != nullptr, "ML-DSA signing key used after move");
  return *state_;
}

const VerifyingKeyState& VerifyingKey::state() const {
  check(state_ != nullptr, "ML-DSA verifying key used after move");
  return *state_;
}

namespace {

using keccak::Sponge;

static_assert(std::is_trivially_copyable_v<SigningKeyState>);

// reduced_ntt_vec returns NTT(v) with coefficients reduced below q, the form kept in keys.
template <size_t N>
void to_key_form(std::array<Poly, N>& v) {
  ntt_vec(v);
  for (Poly& p : v) {
    poly_reduce32(p);
  }
}

// from_key_form undoes to_key_form: NTT^−1, then the Montgomery factor 2^32 divided out, then
// centred.
template <size_t N>
void from_key_form(std::array<Poly, N>& v) {
  inv_ntt_to_mont_vec(v);
  for (Poly& p : v) {
    for (int32_t& x : p) {
      x = montgomery_reduce(x);
    }
    poly_center(p);
  }
}

using StatePtr = std::unique_ptr<SigningKeyState, SigningKey::StateDeleter>;

// expand_key_parts fills a signing-key state from decoded key parts: Â from ρ and the key forms of
// s1 and s2, and, if with_t0, of t0.
void expand_key_parts(SigningKeyState& state, const SecretKeyParts& parts, bool with_t0) {
  state.rho = parts.rho;
  state.key = parts.key;
  state.tr = parts.tr;
  expand_a_vartime(state.a_hat, state.rho);
  state.s1_hat = parts.s1;
  to_key_form(state.s1_hat);
  state.s2_hat = parts.s2;
  to_key_form(state.s2_hat);
  if (with_t0) {
    state.t0_hat = parts.t0;
    to_key_form(state.t0_hat);
  }
}

// absorb_context_prefix absorbs the domain separator 0x00 ‖ IntegerToBytes(|ctx|, 1) ‖ ctx of
// ML-DSA.Sign and ML-DSA.Verify (FIPS 204, Algorithms 2 and 3), context at most 255 bytes.
void absorb_context_prefix(Sponge& sponge, ByteView context) {
  const uint8_t prefix[2] = {0x00, static_cast<uint8_t>(context.size())};
  sponge.absorb(prefix);
  sponge.absorb(context);
}

// mu_of returns μ = H(tr ‖ M′, 64) with M′ given in up to two pieces (FIPS 204, Algorithm 7
// step 6, Algorithm 8 step 7).
std::array<uint8_t, kMuSize> mu_of(FixedView<kTrSize> tr, ByteView context, ByteView message,
                                   bool external) {
  Sponge sponge = Sponge::shake256();
  sponge.absorb(tr);
  if (external) {
    absorb_context_prefix(sponge, context);
  }
  sponge.absorb(message);
  sponge.finalize();
  std::array<uint8_t, kMuSize> mu;
  sponge.squeeze(mu);
  return mu;
}

// c_tilde_of returns c̃ = H(μ ‖ w1Encode(w1), λ/4) (FIPS 204, Algorithm 7 step 15 and
// Algorithm 8 step 12).
void c_tilde_of(std::array<uint8_t, kCTildeSize>& c_tilde, FixedView<kMuSize> mu,
                FixedView<kW1EncodedSize> w1_encoded) {
  Sponge sponge = Sponge::shake256();
  sponge.absorb(mu);
  sponge.absorb(w1_encoded);
  sponge.finalize();
  sponge.squeeze(c_tilde);
}

// SignScratch holds every intermediate value of one signing attempt; it lives in Wiped<> so that
// all of it is overwritten when signing returns.
struct SignScratch {
  std::array<uint8_t, kRhoPrimeSize> rho_double_prime;
  std::array<uint8_t, kW1EncodedSize> w1_encoded;
  SignatureParts sig;  // c̃, z, h
  PolyVecL y;
  PolyVecL y_hat;
  PolyVecK w;
  PolyVecK w1;
  PolyVecK cs2;
  PolyVecK ct0;
  Poly c_hat;
  PolyVecL& z() { return sig.z; }
  PolyVecK& h() { return sig.h; }
};

// sign_mu implements steps 7 to 33 of ML-DSA.Sign_internal (FIPS 204, Algorithm 7).
Signature sign_mu(const SigningKeyState& sk, FixedView<kMuSize> mu, FixedView<kRandomSize> rnd) {
  Wiped<SignScratch> scratch;
  SignScratch& s = *scratch;

  // ρ″ = H(K ‖ rnd ‖ μ, 64)
  {
    Sponge sponge = Sponge::shake256();
    sponge.absorb(sk.key);
    sponge.absorb(rnd);
    sponge.absorb(mu);
    sponge.finalize();
    sponge.squeeze(s.rho_double_prime);
  }

  for (uint32_t kappa = 0;; kappa += kL) {
    // y = ExpandMask(ρ″, κ); w = NTT^−1(Â ∘ NTT(y)); w1 = HighBits(w)
    expand_mask(s.y, s.rho_double_prime, kappa);
    s.y_hat = s.y;
    ntt_vec(s.y_hat);
    matrix_multiply(s.w, sk.a_hat, s.y_hat);
    inv_ntt_to_mont_vec(s.w);
    for (size_t i = 0; i < kK; ++i) {
      for (size_t j = 0; j < kN; ++j) {
        s.w[i][j] = caddq(s.w[i][j]);
        s.w1[i][j] = high_bits(s.w[i][j]);
      }
    }

    // c̃ = H(μ ‖ w1Encode(w1), λ/4); c = SampleInBall(c̃); ĉ = NTT(c)
    w1_encode(s.w1_encoded, s.w1);
    c_tilde_of(s.sig.c_tilde, mu, s.w1_encoded);
    sample_in_ball(s.c_hat, s.sig.c_tilde);
    ntt(s.c_hat);

    // z = y + ⟨⟨c·s1⟩⟩
    scale_vec(s.z(), s.c_hat, sk.s1_hat);
    inv_ntt_to_mont_vec(s.z());
    center_vec(s.z());
    for (size_t i = 0; i < kL; ++i) {
      poly_add(s.z()[i], s.z()[i], s.y[i]);
    }

    // r0 = LowBits(w − ⟨⟨c·s2⟩⟩); w − ⟨⟨c·s2⟩⟩ itself is kept in [0, q) for the hint.
    scale_vec(s.cs2, s.c_hat, sk.s2_hat);
    inv_ntt_to_mont_vec(s.cs2);
    center_vec(s.cs2);
    int32_t r0_bad = 0;  // negative once some |r0| ≥ γ2 − β
    for (size_t i = 0; i < kK; ++i) {
      for (size_t j = 0; j < kN; ++j) {
        s.w[i][j] = freeze(s.w[i][j] - s.cs2[i][j]);
        r0_bad |= (kGamma2 - kBeta - 1) - abs_value(low_bits(s.w[i][j]));
      }
    }

    // First verdict: reject if ||z||∞ ≥ γ1 − β or ||r0||∞ ≥ γ2 − β. Both conditions are
    // evaluated without a branch, and only their combination leaves this block.
    const uint32_t reject_z_r0 =
        exceeds_vec(s.z(), kGamma1 - kBeta) | (static_cast<uint32_t>(r0_bad) >> 31);
    // Accepted leak: whether this attempt fails the z or r0 bound (not which of the two), and so
    // the number of attempts. Rejected attempts publish nothing. Each coefficient of y is
    // uniform on (−γ1, γ1], so for any |c·s1| ≤ β the chance that y + c·s1 lands inside the bound
    // γ1 − β is the same: the z verdict does not depend on s1. The r0 verdict depends on the low
    // bits of A·y − c·s2, which the uniform y makes independent of s2 in the same sense. This is
    // the leak the rejection sampling of FIPS 204 is designed to tolerate.
    if (ct::declassify_value(reject_z_r0) != 0) {
      continue;
    }

    // h = MakeHint(−⟨⟨c·t0⟩⟩, w − ⟨⟨c·s2⟩⟩ + ⟨⟨c·t0⟩⟩): 1 where adding c·t0 to w − c·s2 changes
    // the high bits.
    scale_vec(s.ct0, s.c_hat, sk.t0_hat);
    inv_ntt_to_mont_vec(s.ct0);
    center_vec(s.ct0);
    for (size_t i = 0; i < kK; ++i) {
      for (size_t j = 0; j < kN; ++j) {
        s.h()[i][j] = make_hint(s.w[i][j], freeze(s.w[i][j] + s.ct0[i][j]));
      }
    }

    // Second verdict: reject if ||⟨⟨c·t0⟩⟩||∞ ≥ γ2 or h has more than ω ones.
    const uint32_t too_many_hints =
        static_cast<uint32_t>(static_cast<int32_t>(kOmega) -
                              static_cast<int32_t>(hint_count(s.h()))) >>
        31;
    const uint32_t reject_hint = exceeds_vec(s.ct0, kGamma2) | too_many_hints;
    // Accepted leak: whether this attempt fails the c·t0 bound or the hint count. Both depend on
    // the secret only through t0, which the security of ML-DSA does not need to be secret (the
    // signature scheme is analysed with t0 public), and on the hidden high bits of w − c·s2 of an
    // attempt that is then discarded. Such rejections are rare.
    if (ct::declassify_value(reject_hint) == 0) {
      break;
    }
  }

  // The accepted c̃, z and h are the signature, which is published.
  ct::declassify(&s.sig, sizeof(s.sig));
  Signature signature;
  sig_encode(signature, s.sig);
  return signature;
}

// verify_mu implements steps 2 to 13 of ML-DSA.Verify_internal (FIPS 204, Algorithm 8); μ is
// given. Everything here is public.
Status<CryptoError> verify_mu(const VerifyingKeyState& pk, FixedView<kMuSize> mu,
                              ByteView signature) {
  if (signature.size() != kSignatureSize) {
    return fail(
        CryptoError::invalid_length("ML-DSA-65 signature", kSignatureSize, signature.size()));
  }
  struct VerifyScratch {
    SignatureParts sig;
    PolyVecL z_hat;
    PolyVecK w;
    Poly c_hat;
    std::array<uint8_t, kW1EncodedSize> w1_encoded;
    std::array<uint8_t, kCTildeSize> c_tilde_prime;
  };
  VerifyScratch scratch;
  VerifyScratch* const s = &scratch;

  // (c̃, z, h) = sigDecode(σ); a malformed hint makes the signature invalid.
  if (!sig_decode(s->sig, signature.first<kSignatureSize>())) {
    return fail(CryptoError::authentication_failed());
  }
  // ||z||∞ < γ1 − β (checked first: it needs no arithmetic).
  if (exceeds_vec(s->sig.z, kGamma1 - kBeta) != 0) {
    return fail(CryptoError::authentication_failed());
  }

  // w′_Approx = NTT^−1(Â ∘ NTT(z) − NTT(c) ∘ NTT(t1 · 2^d))
  sample_in_ball_vartime(s->c_hat, s->sig.c_tilde);
  ntt(s->c_hat);
  s->z_hat = s->sig.z;
  ntt_vec(s->z_hat);
  matrix_multiply_sub(s->w, pk.a_hat, s->z_hat, s->c_hat, pk.t1_hat);
  inv_ntt_to_mont_vec(s->w);

  // w1′ = UseHint(h, w′_Approx)
  for (size_t i = 0; i < kK; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      s->w[i][j] = use_hint(s->sig.h[i][j], caddq(s->w[i][j]));
    }
  }

  // c̃′ = H(μ ‖ w1Encode(w1′), λ/4), compared with c̃.
  w1_encode(s->w1_encoded, s->w);
  c_tilde_of(s->c_tilde_prime, mu, s->w1_encoded);
  if (!ct_equal(s->c_tilde_prime, s->sig.c_tilde)) {
    return fail(CryptoError::authentication_failed());
  }
  return ok_status();
}

const std::array<uint8_t, kRandomSize> kZeroRandom{};

}  // namespace

KeyPair key_gen_internal(FixedView<kSeedSize> xi) {
  // (ρ, ρ′, K) = H(ξ ‖ IntegerToBytes(k, 1) ‖ IntegerToBytes(l, 1), 128)
  Wiped<std::array<uint8_t, 2 * kSeedSize + kRhoPrimeSize>> expanded;
  {
    Sponge sponge = Sponge::shake256();
    sponge.absorb(xi);
    const uint8_t dimensions[2] = {static_cast<uint8_t>(kK), static_cast<uint8_t>(kL)};
    sponge.absorb(dimensions);
    sponge.finalize();
    sponge.squeeze(*expanded);
  }
  Wiped<SecretKeyParts> parts;
  std::memcpy(parts->rho.data(), expanded->data(), kSeedSize);
  // ρ is published as the start of the public key.
  ct::declassify(parts->rho.data(), kSeedSize);
  const FixedView<kRhoPrimeSize> rho_prime(expanded->data() + kSeedSize, kRhoPrimeSize);
  std::memcpy(parts->key.data(), expanded->data() + kSeedSize + kRhoPrimeSize, kSeedSize);

  // (s1, s2) = ExpandS(ρ′)
  expand_s(parts->s1, parts->s2, rho_prime);

  // Â = ExpandA(ρ) and ŝ1 = NTT(s1), kept in the key; t = NTT^−1(Â ∘ ŝ1) + s2.
  StatePtr state(new SigningKeyState);
  expand_key_parts(*state, *parts, false);  // t0 and tr are filled in below, once known
  Wiped<PolyVecK> t;
  matrix_multiply(*t, state->a_hat, state->s1_hat);
  inv_ntt_to_mont_vec(*t);

  // (t1, t0) = Power2Round(t)
  PolyVecK t1;
  for (size_t i = 0; i < kK; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      const RoundedPair p = power2round(freeze((*t)[i][j] + parts->s2[i][j]));
      t1[i][j] = p.r1;
      parts->t0[i][j] = p.r0;
    }
  }
  // t1 is published in the public key.
  ct::declassify(&t1, sizeof(t1));

  // pk = pkEncode(ρ, t1); tr = H(pk, 64)
  PublicKeyBytes public_key;
  pk_encode(public_key, parts->rho, t1);
  keccak::shake256(public_key, state->tr);
  state->t0_hat = parts->t0;
  to_key_form(state->t0_hat);
  return KeyPair{public_key, SigningKey(std::move(state))};
}

Result<SigningKey, CryptoError> parse_signing_key(ByteView encoded) {
  if (encoded.size() != kSecretKeySize) {
    return fail(
        CryptoError::invalid_length("ML-DSA-65 private key", kSecretKeySize, encoded.size()));
  }
  Wiped<SecretKeyParts> parts;
  const uint32_t in_range = sk_decode(*parts, encoded.first<kSecretKeySize>());
  // Accepted leak: whether the encoding is well formed, which a caller learns from the result
  // anyway. ρ is public: it starts the public key.
  if (ct::declassify_value(in_range) == 0) {
    return fail(CryptoError::invalid_parameter());
  }
  ct::declassify(parts->rho.data(), kSeedSize);
  StatePtr state(new SigningKeyState);
  expand_key_parts(*state, *parts, true);
  return SigningKey(std::move(state));
}

SecretArray<kSecretKeySize> encode_signing_key(const SigningKey& key) {
  const SigningKeyState& state = key.state();
  Wiped<SecretKeyParts> parts;
  parts->rho = state.rho;
  parts->key = state.key;
  parts->tr = state.tr;
  parts->s1 = state.s1_hat;
  from_key_form(parts->s1);
  parts->s2 = state.s2_hat;
  from_key_form(parts->s2);
  parts->t0 = state.t0_hat;
  from_key_form(parts->t0);
  SecretArray<kSecretKeySize> out;
  sk_encode(out.span(), *parts);
  return out;
}

Result<VerifyingKey, CryptoError> parse_verifying_key(ByteView encoded) {
  if (encoded.size() != kPublicKeySize) {
    return fail(
        CryptoError::invalid_length("ML-DSA-65 public key", kPublicKeySize, encoded.size()));
  }
  auto state = std::make_shared<VerifyingKeyState>();
  std::memcpy(state->encoded.data(), encoded.data(), kPublicKeySize);
  std::array<uint8_t, kSeedSize> rho;
  pk_decode(rho, state->t1_hat, state->encoded);
  expand_a_vartime(state->a_hat, rho);
  for (Poly& p : state->t1_hat) {
    poly_shift_left_d(p);
  }
  to_key_form(state->t1_hat);
  keccak::shake256(state->encoded, state->tr);
  return VerifyingKey(std::move(state));
}

PublicKeyBytes encode_verifying_key(const VerifyingKey& key) { return key.state().encoded; }

Result<std::array<uint8_t, kMuSize>, CryptoError> compute_mu(const VerifyingKey& key,
                                                             ByteView context, ByteView message) {
  if (context.size() > kMaxContextSize) {
    return fail(CryptoError::invalid_parameter());
  }
  return mu_of(key.state().tr, context, message, true);
}

Signature sign(const SigningKey& key, ByteView message) {
  const SigningKeyState& state = key.state();
  // M′ = 0x00 ‖ 0x00 ‖ M (empty context)
  const std::array<uint8_t, kMuSize> mu = mu_of(state.tr, {}, message, true);
  return sign_mu(state, mu, kZeroRandom);
}

Result<Signature, CryptoError> sign_derand(const SigningKey& key, ByteView context,
                                           ByteView message, FixedView<kRandomSize> rnd) {
  if (context.size() > kMaxContextSize) {
    return fail(CryptoError::invalid_parameter());
  }
  const SigningKeyState& state = key.state();
  const std::array<uint8_t, kMuSize> mu = mu_of(state.tr, context, message, true);
  return sign_mu(state, mu, rnd);
}

Signature sign_internal(const SigningKey& key, ByteView message_prime, FixedView<kRandomSize> rnd) {
  const SigningKeyState& state = key.state();
  const std::array<uint8_t, kMuSize> mu = mu_of(state.tr, {}, message_prime, false);
  return sign_mu(state, mu, rnd);
}

Signature sign_internal_mu(const SigningKey& key, FixedView<kMuSize> mu,
                           FixedView<kRandomSize> rnd) {
  return sign_mu(key.state(), mu, rnd);
}

Status<CryptoError> verify(const VerifyingKey& key, ByteView message, ByteView signature) {
  return verify_with_context(key, {}, message, signature);
}

Status<CryptoError> verify_with_context(const VerifyingKey& key, ByteView context, ByteView message,
                                        ByteView signature) {
  if (context.size() > kMaxContextSize) {
    return fail(CryptoError::invalid_parameter());
  }
  const VerifyingKeyState& state = key.state();
  return verify_mu(state, mu_of(state.tr, context, message, true), signature);
}

Status<CryptoError> verify_internal(const VerifyingKey& key, ByteView message_prime,
                                    ByteView signature) {
  const VerifyingKeyState& state = key.state();
  return verify_mu(state, mu_of(state.tr, {}, message_prime, false), signature);
}

Status<CryptoError> verify_internal_mu(const VerifyingKey& key, FixedView<kMuSize> mu,
                                       ByteView signature) {
  return verify_mu(key.state(), mu, signature);
}

}  // namespace nemb::crypto::mldsa65
