#include "nemb-crypto/mlkem/mlkem768.h"

#include <algorithm>

#include "nemb-base/ct.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/kpke.h"

namespace nemb::crypto::mlkem768 {

struct EncapsulationKey::State {
  explicit State(const Backend& b) : backend(&b) {}

  const Backend* backend;
  PkePublicKey pke;
  EncapsulationKeyBytes bytes;
  std::array<uint8_t, kSymBytes> h;  // H(ek)
};

struct DecapsulationKey::State {
  explicit State(EncapsulationKey key) : ek(std::move(key)) {}
  ~State() { secure_wipe(&s_hat, sizeof(s_hat)); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  EncapsulationKey ek;
  PolyVec s_hat;
  SecretArray<kSymBytes> z;
};

EncapsulationKey::EncapsulationKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
EncapsulationKey::~EncapsulationKey() = default;
EncapsulationKey::EncapsulationKey(EncapsulationKey&&) noexcept = default;
EncapsulationKey& EncapsulationKey::operator=(EncapsulationKey&&) noexcept = default;
const EncapsulationKeyBytes& EncapsulationKey::bytes() const { return state_->bytes; }
Isa EncapsulationKey::isa() const { return state_->backend->isa; }

DecapsulationKey::DecapsulationKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
DecapsulationKey::~DecapsulationKey() = default;
DecapsulationKey::DecapsulationKey(DecapsulationKey&&) noexcept = default;
DecapsulationKey& DecapsulationKey::operator=(DecapsulationKey&&) noexcept = default;
const EncapsulationKey& DecapsulationKey::encapsulation_key() const { return state_->ek; }

namespace {

constexpr size_t kEkOffset = kPolyVecBytes;
constexpr size_t kHOffset = kEkOffset + kEncapsulationKeySize;
constexpr size_t kZOffset = kHOffset + kSymBytes;
static_assert(kZOffset + kSymBytes == kDecapsulationKeySize);

// g computes G(a ‖ b) = SHA3-512(a ‖ b) (FIPS 203, Section 4.1) into a wiping array.
void g(SecretArray<2 * kSymBytes>& out, ByteView a, ByteView b, Isa isa) {
  keccak::Sponge sponge = keccak::Sponge::sha3_512(isa);
  sponge.absorb(a);
  sponge.absorb(b);
  sponge.finalize();
  sponge.squeeze(out.span());
}

}  // namespace

DecapsulationKeyBytes DecapsulationKey::bytes() const {
  // dk = dk_PKE ‖ ek ‖ H(ek) ‖ z (Algorithm 16, step 3).
  DecapsulationKeyBytes dk;
  const std::span<uint8_t, kDecapsulationKeySize> out = dk.span();
  const EncapsulationKey::State& ek = state_->ek.state();
  poly_vec_encode12(out.first<kPolyVecBytes>(), state_->s_hat, *ek.backend);
  std::copy(ek.bytes.begin(), ek.bytes.end(), out.begin() + kEkOffset);
  std::copy(ek.h.begin(), ek.h.end(), out.begin() + kHOffset);
  std::copy(state_->z.data(), state_->z.data() + kSymBytes, out.begin() + kZOffset);
  return dk;
}

DecapsulationKey key_gen_internal(FixedView<kSeedSize> d, FixedView<kSeedSize> z, Isa isa) {
  // (ek_PKE, dk_PKE) = K-PKE.KeyGen(d); ek = ek_PKE; dk = dk_PKE ‖ ek ‖ H(ek) ‖ z.
  const Backend& backend = backend_for(isa);
  auto ek_state = std::make_unique<EncapsulationKey::State>(backend);
  Wiped<PolyVec> s_hat;
  kpke_key_gen(ek_state->pke, *s_hat, d, backend);
  encode_pke_public_key(ek_state->bytes, ek_state->pke, backend);
  ek_state->h = keccak::sha3_256(ek_state->bytes, isa, keccak::Input::kPublic);
  auto dk_state = std::make_unique<DecapsulationKey::State>(EncapsulationKey(std::move(ek_state)));
  dk_state->s_hat = *s_hat;
  dk_state->z = SecretArray<kSymBytes>(z);
  return DecapsulationKey(std::move(dk_state));
}

Result<DecapsulationKey, CryptoError> key_gen_from_seed(ByteView seed, Isa isa) {
  if (seed.size() != 2 * kSeedSize) {
    return fail(CryptoError::invalid_length("ML-KEM-768 seed", 2 * kSeedSize, seed.size()));
  }
  return key_gen_internal(seed.first<kSeedSize>(), seed.subspan<kSeedSize, kSeedSize>(), isa);
}

Result<EncapsulationKey, CryptoError> parse_encapsulation_key(ByteView ek, Isa isa) {
  // Type check: ek has 384k + 32 bytes.
  if (ek.size() != kEncapsulationKeySize) {
    return fail(CryptoError::invalid_length("ML-KEM-768 encapsulation key", kEncapsulationKeySize,
                                            ek.size()));
  }
  const FixedView<kEncapsulationKeySize> bytes = ek.first<kEncapsulationKeySize>();
  const Backend& backend = backend_for(isa);
  auto state = std::make_unique<EncapsulationKey::State>(backend);
  // Modulus check: ByteEncode_12(ByteDecode_12(ek[0 : 384k])) = ek[0 : 384k], i.e. every
  // decoded value is already below q.
  if (!decode_pke_public_key_vartime(state->pke, state->h, bytes, backend)) {
    return fail(CryptoError::hpke_failed(
        "ML-KEM-768 encapsulation key fails the modulus check (FIPS 203, Section 7.2)"));
  }
  state->bytes = to_array(bytes);
  return EncapsulationKey(std::move(state));
}

Result<DecapsulationKey, CryptoError> parse_decapsulation_key(ByteView dk, Isa isa) {
  // Type check: dk has 768k + 96 bytes.
  if (dk.size() != kDecapsulationKeySize) {
    return fail(CryptoError::invalid_length("ML-KEM-768 decapsulation key", kDecapsulationKeySize,
                                            dk.size()));
  }
  const FixedView<kEncapsulationKeySize> ek = dk.subspan<kEkOffset, kEncapsulationKeySize>();
  const FixedView<kSymBytes> h = dk.subspan<kHOffset, kSymBytes>();
  // ek and h are the public half of dk: the time may depend on them.
  ct::declassify(ek);
  ct::declassify(h);
  const Backend& backend = backend_for(isa);
  auto ek_state = std::make_unique<EncapsulationKey::State>(backend);
  // FIPS 203 does not ask for the modulus check of the embedded ek here; ByteDecode_12 reduces
  // its values mod q, exactly as Decaps_internal would. Decoding also computes H(ek), sharing
  // its permutations with the matrix expansion, so the hash check comes after it.
  static_cast<void>(decode_pke_public_key_vartime(ek_state->pke, ek_state->h, ek, backend));
  // Hash check: H(dk[384k : 768k + 32]) = dk[768k + 32 : 768k + 64].
  if (!std::equal(ek_state->h.begin(), ek_state->h.end(), h.begin())) {
    return fail(CryptoError::hpke_failed(
        "ML-KEM-768 decapsulation key fails the hash check (FIPS 203, Section 7.3)"));
  }
  ek_state->bytes = to_array(ek);

  auto dk_state = std::make_unique<DecapsulationKey::State>(EncapsulationKey(std::move(ek_state)));
  // dk_PKE is decoded mod q as well (Algorithm 15, step 5), in constant time.
  static_cast<void>(poly_vec_decode12(dk_state->s_hat, dk.first<kPolyVecBytes>(), backend));
  dk_state->z = SecretArray<kSymBytes>(dk.subspan<kZOffset, kSymBytes>());
  return DecapsulationKey(std::move(dk_state));
}

Encapsulation encaps_internal(const EncapsulationKey& ek, FixedView<kMessageSize> m) {
  const EncapsulationKey::State& key = ek.state();
  const Backend& backend = *key.backend;
  // (K, r) = G(m ‖ H(ek)).
  SecretArray<2 * kSymBytes> k_r;
  g(k_r, m, key.h, backend.isa);
  Encapsulation out;
  // c = K-PKE.Encrypt(ek, m, r).
  kpke_encrypt(out.ciphertext, key.pke, m, k_r.view().last<kSymBytes>(), backend);
  out.shared_secret = SharedSecret(k_r.view().first<kSymBytes>());
  return out;
}

SharedSecret decaps_internal(const DecapsulationKey& dk, FixedView<kCiphertextSize> c) {
  const DecapsulationKey::State& key = dk.state();
  const EncapsulationKey::State& ek = key.ek.state();
  const Backend& backend = *ek.backend;
  // m' = K-PKE.Decrypt(dk_PKE, c).
  SecretArray<kSymBytes> m_prime;
  kpke_decrypt(m_prime.span(), key.s_hat, c, backend);
  // (K', r') = G(m' ‖ h).
  SecretArray<2 * kSymBytes> k_r;
  g(k_r, m_prime.view(), ek.h, backend.isa);
  // K̄ = J(z ‖ c) with J(s) = SHAKE256(s, 8 · 32).
  SharedSecret k_bar;
  {
    keccak::Sponge j = keccak::Sponge::shake256(backend.isa);
    j.absorb(key.z.view());
    j.absorb(c);
    j.finalize();
    j.squeeze(k_bar.span());
  }
  // c' = K-PKE.Encrypt(ek_PKE, m', r').
  SecretArray<kCiphertextSize> c_prime;
  kpke_encrypt(c_prime.span(), ek.pke, m_prime.view(), k_r.view().last<kSymBytes>(), backend);
  // if c ≠ c' then K' = K̄, as a constant-time compare and select.
  const bool equal = ct_equal(c, c_prime.view());
  SharedSecret k;
  ct_select(k.span(), k_r.view().first<kSymBytes>(), k_bar.view(), static_cast<uint8_t>(equal));
  return k;
}

Result<SharedSecret, CryptoError> decaps(const DecapsulationKey& dk, ByteView c) {
  // Ciphertext type check: c has 32 (du k + dv) bytes.
  if (c.size() != kCiphertextSize) {
    return fail(CryptoError::invalid_length("ML-KEM-768 ciphertext", kCiphertextSize, c.size()));
  }
  return decaps_internal(dk, c.first<kCiphertextSize>());
}

}  // namespace nemb::crypto::mlkem768
