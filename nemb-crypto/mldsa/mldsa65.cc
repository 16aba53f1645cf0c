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
  const Backend* backend;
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
  const Backend* backend;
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

// to_key_form replaces v with NTT(v), coefficients reduced below q: the form kept in keys.
template <size_t N>
void to_key_form(std::array<Poly, N>& v, const Backend& backend) {
  for (Poly& p : v) {
    backend.ntt(p);
    backend.reduce32(p);
  }
}

// ntt_all and inv_ntt_all apply the backend's transforms to every polynomial of v.
template <size_t N>
void ntt_all(std::array<Poly, N>& v, const Backend& backend) {
  for (Poly& p : v) {
    backend.ntt(p);
  }
}
template <size_t N>
void inv_ntt_all(std::array<Poly, N>& v, const Backend& backend) {
  for (Poly& p : v) {
    backend.inv_ntt_to_mont(p);
  }
}

// product_all sets out_i = c_hat ∘ v_hat_i · 2^−32, then NTT^−1 with the Montgomery factor: the
// polynomials c · v_i with |coefficients| < q.
template <size_t N>
void product_all(std::array<Poly, N>& out, const Poly& c_hat, const std::array<Poly, N>& v_hat,
                 const Backend& backend) {
  for (size_t i = 0; i < N; ++i) {
    backend.pointwise_montgomery(out[i], c_hat, v_hat[i]);
    backend.inv_ntt_to_mont(out[i]);
  }
}

// from_key_form undoes to_key_form: NTT^−1, then the Montgomery factor 2^32 divided out, then
// centred.
template <size_t N>
void from_key_form(std::array<Poly, N>& v, const Backend& backend) {
  for (Poly& p : v) {
    backend.inv_ntt_to_mont(p);
    for (int32_t& x : p) {
      x = montgomery_reduce(x);
    }
    poly_center(p);
  }
}

using StatePtr = std::unique_ptr<SigningKeyState, SigningKey::StateDeleter>;

// expand_key_parts fills a signing-key state from decoded key parts: Â from ρ and the key forms of
// s1 and s2, and, if with_t0, of t0.
void expand_key_parts(SigningKeyState& state, const SecretKeyParts& parts, bool with_t0,
                      const Backend& backend) {
  state.backend = &backend;
  state.rho = parts.rho;
  state.key = parts.key;
  state.tr = parts.tr;
  expand_a_vartime(state.a_hat, state.rho, backend);
  state.s1_hat = parts.s1;
  to_key_form(state.s1_hat, backend);
  state.s2_hat = parts.s2;
  to_key_form(state.s2_hat, backend);
  if (with_t0) {
    state.t0_hat = parts.t0;
    to_key_form(state.t0_hat, backend);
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
                                   bool external, Isa isa) {
  Sponge sponge = Sponge::shake256(isa);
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
// Algorithm 8 step 12). w1 is secret while signing (until the attempt is accepted) and public
// when verifying.
void c_tilde_of(std::array<uint8_t, kCTildeSize>& c_tilde, FixedView<kMuSize> mu,
                FixedView<kW1EncodedSize> w1_encoded, Isa isa, keccak::Input input) {
  Sponge sponge = Sponge::shake256(isa, input);
  sponge.absorb(mu);
  sponge.absorb(w1_encoded);
  sponge.finalize();
  sponge.squeeze(c_tilde);
}

// SignScratch holds every intermediate value of one signing attempt. Every field is written before
// it is read, so it starts uninitialised (zeroing 40 KB per signature shows in the timings);
// ScratchWiper overwrites all of it when signing returns.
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

// ScratchWiper wipes a SignScratch when it goes out of scope, on every path.
class ScratchWiper {
 public:
  explicit ScratchWiper(SignScratch& scratch) : scratch_(scratch) {}
  ~ScratchWiper() { secure_wipe(&scratch_, sizeof(scratch_)); }
  ScratchWiper(const ScratchWiper&) = delete;
  ScratchWiper& operator=(const ScratchWiper&) = delete;

 private:
  SignScratch& scratch_;
};

// sign_mu implements steps 7 to 33 of ML-DSA.Sign_internal (FIPS 204, Algorithm 7).
Signature sign_mu(const SigningKeyState& sk, FixedView<kMuSize> mu, FixedView<kRandomSize> rnd) {
  const Backend& backend = *sk.backend;
  SignScratch s;
  const ScratchWiper wiper(s);

  // ρ″ = H(K ‖ rnd ‖ μ, 64)
  {
    Sponge sponge = Sponge::shake256(backend.isa);
    sponge.absorb(sk.key);
    sponge.absorb(rnd);
    sponge.absorb(mu);
    sponge.finalize();
    sponge.squeeze(s.rho_double_prime);
  }
  // ExpandMask(ρ″, κ) for κ = 0, l, 2l, … (steps 8 and 11, with κ increased at step 32).
  MaskStream mask(s.rho_double_prime, backend);

  for (;;) {
    // y = ExpandMask(ρ″, κ); w = NTT^−1(Â ∘ NTT(y)); w1 = HighBits(w)
    mask.next(s.y);
    s.y_hat = s.y;
    ntt_all(s.y_hat, backend);
    backend.matrix_multiply(s.w, sk.a_hat, s.y_hat);
    inv_ntt_all(s.w, backend);
    for (size_t i = 0; i < kK; ++i) {
      backend.high_bits(s.w1[i], s.w[i]);  // w is now in [0, q)
    }

    // c̃ = H(μ ‖ w1Encode(w1), λ/4); c = SampleInBall(c̃); ĉ = NTT(c)
    for (size_t i = 0; i < kK; ++i) {
      backend.pack_w1(
          std::span<uint8_t, kPolyW1Size>(s.w1_encoded.data() + i * kPolyW1Size, kPolyW1Size),
          s.w1[i]);
    }
    c_tilde_of(s.sig.c_tilde, mu, s.w1_encoded, backend.isa, keccak::Input::kSecret);
    sample_in_ball(s.c_hat, s.sig.c_tilde, backend);
    backend.ntt(s.c_hat);

    // r0 = LowBits(w − ⟨⟨c·s2⟩⟩); w − ⟨⟨c·s2⟩⟩ itself is kept in [0, q) for the hint. Reject if
    // ||r0||∞ ≥ γ2 − β. This bound is tested first: it rejects about two attempts in three, so
    // those attempts skip z.
    product_all(s.cs2, s.c_hat, sk.s2_hat, backend);
    uint32_t reject_r0 = 0;
    for (size_t i = 0; i < kK; ++i) {
      reject_r0 |= backend.subtract_low_bits(s.w[i], s.cs2[i]);
    }
    // Accepted leak: whether this attempt fails the r0 bound, and so the number of attempts.
    // Rejected attempts publish nothing. The verdict depends on the low bits of A·y − c·s2,
    // which the uniform y makes independent of s2: for any |c·s2| ≤ β the chance that a
    // coefficient lands inside the bound is the same. This is the leak the rejection sampling of
    // FIPS 204 is designed to tolerate.
    if (ct::declassify_value(reject_r0) != 0) {
      continue;
    }

    // z = y + ⟨⟨c·s1⟩⟩; reject if ||z||∞ ≥ γ1 − β.
    product_all(s.z(), s.c_hat, sk.s1_hat, backend);
    uint32_t reject_z = 0;
    for (size_t i = 0; i < kL; ++i) {
      backend.add_centered(s.z()[i], s.y[i]);
      reject_z |= backend.exceeds(s.z()[i], kGamma1 - kBeta);
    }
    // Accepted leak: whether this attempt fails the z bound. Each coefficient of y is uniform on
    // (−γ1, γ1], so for any |c·s1| ≤ β the chance that y + c·s1 lands inside the bound γ1 − β is
    // the same: the verdict does not depend on s1.
    if (ct::declassify_value(reject_z) != 0) {
      continue;
    }

    // h = MakeHint(−⟨⟨c·t0⟩⟩, w − ⟨⟨c·s2⟩⟩ + ⟨⟨c·t0⟩⟩): 1 where adding c·t0 to w − c·s2 changes
    // the high bits.
    product_all(s.ct0, s.c_hat, sk.t0_hat, backend);
    uint32_t hint_ones = 0;
    uint32_t reject_hint = 0;
    for (size_t i = 0; i < kK; ++i) {
      backend.center(s.ct0[i]);
      hint_ones += backend.make_hint(s.h()[i], s.w[i], s.ct0[i]);
      reject_hint |= backend.exceeds(s.ct0[i], kGamma2);
    }

    // Second verdict: reject if ||⟨⟨c·t0⟩⟩||∞ ≥ γ2 or h has more than ω ones.
    reject_hint |=
        static_cast<uint32_t>(static_cast<int32_t>(kOmega) - static_cast<int32_t>(hint_ones)) >> 31;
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
  sig_encode(signature, s.sig, backend.pack_z);
  return signature;
}

// verify_mu implements steps 2 to 13 of ML-DSA.Verify_internal (FIPS 204, Algorithm 8); μ is
// given. Everything here is public.
Status<CryptoError> verify_mu(const VerifyingKeyState& pk, FixedView<kMuSize> mu,
                              ByteView signature) {
  const Backend& backend = *pk.backend;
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
  if (!sig_decode(s->sig, signature.first<kSignatureSize>(), backend.unpack_z)) {
    return fail(CryptoError::authentication_failed());
  }
  // ||z||∞ < γ1 − β (checked first: it needs no arithmetic).
  uint32_t z_too_large = 0;
  for (const Poly& p : s->sig.z) {
    z_too_large |= backend.exceeds(p, kGamma1 - kBeta);
  }
  if (z_too_large != 0) {
    return fail(CryptoError::authentication_failed());
  }

  // w′_Approx = NTT^−1(Â ∘ NTT(z) − NTT(c) ∘ NTT(t1 · 2^d))
  sample_in_ball_vartime(s->c_hat, s->sig.c_tilde, backend);
  backend.ntt(s->c_hat);
  s->z_hat = s->sig.z;
  ntt_all(s->z_hat, backend);
  backend.matrix_multiply_sub(s->w, pk.a_hat, s->z_hat, s->c_hat, pk.t1_hat);
  inv_ntt_all(s->w, backend);

  // w1′ = UseHint(h, w′_Approx), then w1Encode(w1′)
  for (size_t i = 0; i < kK; ++i) {
    backend.use_hint(s->w[i], s->sig.h[i], s->w[i]);
    backend.pack_w1(
        std::span<uint8_t, kPolyW1Size>(s->w1_encoded.data() + i * kPolyW1Size, kPolyW1Size),
        s->w[i]);
  }

  // c̃′ = H(μ ‖ w1Encode(w1′), λ/4), compared with c̃.
  c_tilde_of(s->c_tilde_prime, mu, s->w1_encoded, backend.isa, keccak::Input::kPublic);
  if (!ct_equal(s->c_tilde_prime, s->sig.c_tilde)) {
    return fail(CryptoError::authentication_failed());
  }
  return ok_status();
}

const std::array<uint8_t, kRandomSize> kZeroRandom{};

}  // namespace

KeyPair key_gen_internal(FixedView<kSeedSize> xi, Isa isa) {
  const Backend& backend = backend_for(isa);
  // (ρ, ρ′, K) = H(ξ ‖ IntegerToBytes(k, 1) ‖ IntegerToBytes(l, 1), 128)
  Wiped<std::array<uint8_t, 2 * kSeedSize + kRhoPrimeSize>> expanded;
  {
    Sponge sponge = Sponge::shake256(isa);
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
  expand_s(parts->s1, parts->s2, rho_prime, backend);

  // Â = ExpandA(ρ) and ŝ1 = NTT(s1), kept in the key; t = NTT^−1(Â ∘ ŝ1) + s2.
  StatePtr state(new SigningKeyState);
  // t0 and tr are filled in below, once known
  expand_key_parts(*state, *parts, false, backend);
  Wiped<PolyVecK> t;
  backend.matrix_multiply(*t, state->a_hat, state->s1_hat);
  inv_ntt_all(*t, backend);

  // (t1, t0) = Power2Round(t)
  PolyVecK t1;
  for (size_t i = 0; i < kK; ++i) {
    backend.power2round(t1[i], parts->t0[i], (*t)[i], parts->s2[i]);
  }
  // t1 is published in the public key.
  ct::declassify(&t1, sizeof(t1));

  // pk = pkEncode(ρ, t1); tr = H(pk, 64)
  PublicKeyBytes public_key;
  pk_encode(public_key, parts->rho, t1, backend.pack_t1);
  keccak::shake256(public_key, state->tr, isa, keccak::Input::kPublic);
  state->t0_hat = parts->t0;
  to_key_form(state->t0_hat, backend);
  return KeyPair{public_key, SigningKey(std::move(state))};
}

Result<SigningKey, CryptoError> parse_signing_key(ByteView encoded, Isa isa) {
  const Backend& backend = backend_for(isa);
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
  expand_key_parts(*state, *parts, true, backend);
  return SigningKey(std::move(state));
}

SecretArray<kSecretKeySize> encode_signing_key(const SigningKey& key) {
  const SigningKeyState& state = key.state();
  Wiped<SecretKeyParts> parts;
  parts->rho = state.rho;
  parts->key = state.key;
  parts->tr = state.tr;
  parts->s1 = state.s1_hat;
  from_key_form(parts->s1, *state.backend);
  parts->s2 = state.s2_hat;
  from_key_form(parts->s2, *state.backend);
  parts->t0 = state.t0_hat;
  from_key_form(parts->t0, *state.backend);
  SecretArray<kSecretKeySize> out;
  sk_encode(out.span(), *parts);
  return out;
}

Result<VerifyingKey, CryptoError> parse_verifying_key(ByteView encoded, Isa isa) {
  const Backend& backend = backend_for(isa);
  if (encoded.size() != kPublicKeySize) {
    return fail(
        CryptoError::invalid_length("ML-DSA-65 public key", kPublicKeySize, encoded.size()));
  }
  auto state = std::make_shared<VerifyingKeyState>();
  state->backend = &backend;
  std::memcpy(state->encoded.data(), encoded.data(), kPublicKeySize);
  std::array<uint8_t, kSeedSize> rho;
  pk_decode(rho, state->t1_hat, state->encoded, backend.unpack_t1);
  expand_a_vartime(state->a_hat, rho, backend);
  for (Poly& p : state->t1_hat) {
    poly_shift_left_d(p);
  }
  to_key_form(state->t1_hat, backend);
  keccak::shake256(state->encoded, state->tr, isa, keccak::Input::kPublic);
  return VerifyingKey(std::move(state));
}

PublicKeyBytes encode_verifying_key(const VerifyingKey& key) { return key.state().encoded; }

Result<std::array<uint8_t, kMuSize>, CryptoError> compute_mu(const VerifyingKey& key,
                                                             ByteView context, ByteView message) {
  if (context.size() > kMaxContextSize) {
    return fail(CryptoError::invalid_parameter());
  }
  return mu_of(key.state().tr, context, message, true, key.state().backend->isa);
}

MuHasher::MuHasher(FixedView<kTrSize> tr, Isa isa) : sponge_(Sponge::shake256(isa)) {
  // μ = H(tr ‖ M′) with M′ = 0x00 ‖ 0x00 ‖ M (empty context)
  sponge_.absorb(tr);
  absorb_context_prefix(sponge_, {});
}

MuHasher::MuHasher(const SigningKey& key) : MuHasher(key.state().tr, key.state().backend->isa) {}

MuHasher::MuHasher(const VerifyingKey& key) : MuHasher(key.state().tr, key.state().backend->isa) {}

void MuHasher::absorb(ByteView piece) { sponge_.absorb(piece); }

std::array<uint8_t, kMuSize> MuHasher::finish() {
  sponge_.finalize();
  std::array<uint8_t, kMuSize> mu;
  sponge_.squeeze(mu);
  return mu;
}

Signature sign(const SigningKey& key, ByteView message) {
  const SigningKeyState& state = key.state();
  // M′ = 0x00 ‖ 0x00 ‖ M (empty context)
  const std::array<uint8_t, kMuSize> mu = mu_of(state.tr, {}, message, true, state.backend->isa);
  return sign_mu(state, mu, kZeroRandom);
}

Result<Signature, CryptoError> sign_derand(const SigningKey& key, ByteView context,
                                           ByteView message, FixedView<kRandomSize> rnd) {
  if (context.size() > kMaxContextSize) {
    return fail(CryptoError::invalid_parameter());
  }
  const SigningKeyState& state = key.state();
  const std::array<uint8_t, kMuSize> mu =
      mu_of(state.tr, context, message, true, state.backend->isa);
  return sign_mu(state, mu, rnd);
}

Signature sign_internal(const SigningKey& key, ByteView message_prime, FixedView<kRandomSize> rnd) {
  const SigningKeyState& state = key.state();
  const std::array<uint8_t, kMuSize> mu =
      mu_of(state.tr, {}, message_prime, false, state.backend->isa);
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
  return verify_mu(state, mu_of(state.tr, context, message, true, state.backend->isa), signature);
}

Status<CryptoError> verify_internal(const VerifyingKey& key, ByteView message_prime,
                                    ByteView signature) {
  const VerifyingKeyState& state = key.state();
  return verify_mu(state, mu_of(state.tr, {}, message_prime, false, state.backend->isa), signature);
}

Status<CryptoError> verify_internal_mu(const VerifyingKey& key, FixedView<kMuSize> mu,
                                       ByteView signature) {
  return verify_mu(key.state(), mu, signature);
}

}  // namespace nemb::crypto::mldsa65
