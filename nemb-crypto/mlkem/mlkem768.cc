#include "nemb-crypto/mlkem/mlkem768.h"

#include <algorithm>

#include "nemb-base/ct.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/kpke.h"
#include "nemb-crypto/stack_wipe.h"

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

// decaps_hashes computes the three Keccak steps of decapsulation, (K', r') = G(m' ‖ h),
// K̄ = J(z ‖ c) with J(s) = SHAKE256(s, 8 · 32), and the re-encryption noise from r', in eight
// parallel Keccak states: state 0 runs J's nine permutations, while state 1 runs G with the
// first and states 1 to 7 the seven PRF calls (PRF_η(r', N) = SHAKE256(r' ‖ N, 8 · 64 η)) with
// the second: nine eight-way permutations instead of eleven in a row. Every index and branch
// depends on the public lengths only. The state, and the stack the permutations used, are wiped.
void decaps_hashes(SecretArray<2 * kSymBytes>& k_r, SharedSecret& k_bar, EncryptionNoise& noise,
                   FixedView<kSymBytes> m_prime, FixedView<kSymBytes> h, FixedView<kSymBytes> z,
                   FixedView<kCiphertextSize> c, const Backend& backend) {
  constexpr size_t kJRate = keccak::kShake256Rate;
  constexpr size_t kJInput = kSymBytes + kCiphertextSize;
  constexpr size_t kJBlocks = kJInput / kJRate + 1;  // the last one holds the padding
  static_assert(kJBlocks == 9 && 2 * kSymBytes < keccak::kSha3_512Rate &&
                kSymBytes + 1 < keccak::kShake256Rate && kCbdBytes <= keccak::kShake256Rate);
  // z ‖ c in one piece, so that blocks may straddle the two.
  SecretArray<kJInput> z_c;
  std::copy(z.begin(), z.end(), z_c.data());
  std::copy(c.begin(), c.end(), z_c.data() + kSymBytes);
  Wiped<keccak::ParallelState> state;
  state->lanes.fill(0);
  const ByteView j_input = z_c.view();
  std::array<uint8_t, 2> tail;  // suffix and last padding byte
  for (size_t block = 0; block < kJBlocks; ++block) {
    // State 0: J's next block, the last one with its padding.
    const ByteView piece =
        j_input.subspan(block * kJRate, std::min(kJRate, kJInput - block * kJRate));
    keccak::xor_into_state(*state, 0, 0, piece);
    if (block + 1 == kJBlocks) {
      tail = {keccak::kShakeSuffix, keccak::kPadLast};
      keccak::xor_into_state(*state, 0, piece.size(), ByteView(tail).first(1));
      keccak::xor_into_state(*state, 0, kJRate - 1, ByteView(tail).last(1));
    }
    if (block == 0) {
      // State 1: G(m' ‖ h) = SHA3-512, one block.
      keccak::xor_into_state(*state, 1, 0, m_prime);
      keccak::xor_into_state(*state, 1, kSymBytes, h);
      tail = {keccak::kSha3Suffix, keccak::kPadLast};
      keccak::xor_into_state(*state, 1, 2 * kSymBytes, ByteView(tail).first(1));
      keccak::xor_into_state(*state, 1, keccak::kSha3_512Rate - 1, ByteView(tail).last(1));
    } else if (block == 1) {
      // States 1 to 7: PRF_η(r', N) for N = 0 to 6, one block each.
      const FixedView<kSymBytes> r = k_r.view().last<kSymBytes>();
      for (size_t s = 1; s <= kEncryptionNoisePolys; ++s) {
        keccak::clear_state(*state, s);
        keccak::xor_into_state(*state, s, 0, r);
        tail = {static_cast<uint8_t>(s - 1), keccak::kShakeSuffix};
        keccak::xor_into_state(*state, s, kSymBytes, tail);
        tail[0] = keccak::kPadLast;
        keccak::xor_into_state(*state, s, keccak::kShake256Rate - 1, ByteView(tail).first(1));
      }
    }
    keccak::keccak_f1600_parallel(*state, keccak::kMaxWays, backend.isa);
    if (block == 0) {
      keccak::read_from_state(*state, 1, 0, k_r.span());
    } else if (block == 1) {
      const std::array<Poly*, kEncryptionNoisePolys> polys = noise_polys(noise);
      Wiped<std::array<uint8_t, kCbdBytes>> prf;
      for (size_t s = 1; s <= kEncryptionNoisePolys; ++s) {
        keccak::read_from_state(*state, s, 0, *prf);
        backend.cbd2(*polys[s - 1], *prf);
      }
    }
  }
  keccak::read_from_state(*state, 0, 0, k_bar.span());
  wipe_stack(keccak::kParallelStackBytes);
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
  const Backend& backend = backend_for(isa);
  auto ek_state = std::make_unique<EncapsulationKey::State>(backend);
  // H(ek) = SHA3-256(ek) shares the parallel Keccak states with K-PKE.KeyGen's streams,
  // absorbing ek as K-PKE.KeyGen writes it.
  keccak::SpongeScheduler keccak(isa);
  keccak::GrowingMessage ek(ek_state->bytes);
  keccak::SpongeJob h(keccak::Function::kSha3_256, ek, ek_state->h, keccak::Input::kPublic);
  keccak.add(h);
  // (ek_PKE, dk_PKE) = K-PKE.KeyGen(d); ek = ek_PKE.
  Wiped<PolyVec> s_hat;
  kpke_key_gen(ek_state->pke, *s_hat, ek, d, backend, keccak);
  // dk = dk_PKE ‖ ek ‖ H(ek) ‖ z, kept decoded (DecapsulationKey::bytes encodes it).
  keccak.finish(h);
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
  SecretArray<2 * kSymBytes> k_r;
  SharedSecret k_bar;
  SecretArray<kCiphertextSize> c_prime;
  if (keccak::parallel_ways(backend.isa) == keccak::kMaxWays) {
    // (K', r') = G(m' ‖ h), K̄ = J(z ‖ c) and c' = K-PKE.Encrypt(ek_PKE, m', r'), with the
    // Keccak work of all three in eight parallel states.
    Wiped<EncryptionNoise> noise;
    decaps_hashes(k_r, k_bar, *noise, m_prime.view(), ek.h, key.z.view(), c, backend);
    kpke_encrypt_with_noise(c_prime.span(), ek.pke, m_prime.view(), *noise, backend);
  } else {
    // (K', r') = G(m' ‖ h).
    g(k_r, m_prime.view(), ek.h, backend.isa);
    // K̄ = J(z ‖ c) with J(s) = SHAKE256(s, 8 · 32).
    {
      keccak::Sponge j = keccak::Sponge::shake256(backend.isa);
      j.absorb(key.z.view());
      j.absorb(c);
      j.finalize();
      j.squeeze(k_bar.span());
    }
    // c' = K-PKE.Encrypt(ek_PKE, m', r').
    kpke_encrypt(c_prime.span(), ek.pke, m_prime.view(), k_r.view().last<kSymBytes>(), backend);
  }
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
