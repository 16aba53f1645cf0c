#include "nemb-crypto/xwing/xwing.h"

#include <algorithm>

#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/mlkem768.h"
#include "nemb-crypto/wrap/x25519.h"

namespace nemb::crypto::xwing {

static_assert(kMlKemPublicKeySize == mlkem768::kEncapsulationKeySize);
static_assert(kMlKemCiphertextSize == mlkem768::kCiphertextSize);
static_assert(kX25519PublicKeySize == kX25519Size);
static_assert(kEncapsulationSeedSize == mlkem768::kMessageSize + kX25519Size);

struct SecretKey::State {
  mlkem768::DecapsulationKey sk_m;
  SecretArray<kX25519Size> sk_x;
  PublicKeyBytes pk;  // pk_M ‖ pk_X
};

struct ParsedPublicKey::State {
  mlkem768::EncapsulationKey pk_m;
  std::array<uint8_t, kX25519Size> pk_x;
  PublicKeyBytes bytes;
};

namespace {

// XWingLabel = "\.//^\" (0x5c 0x2e 0x2f 0x2f 0x5e 0x5c), hashed last by the combiner.
constexpr std::array<uint8_t, 6> kXWingLabel = {0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};

// The published X25519 public values of small order whose encodings are canonical: besides 0,
// 1 and p - 1, the two points of order 8 (their u-coordinates, little-endian).
constexpr std::array<uint8_t, kX25519Size> kOrder8PointA = {
    0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
    0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};
constexpr std::array<uint8_t, kX25519Size> kOrder8PointB = {
    0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1, 0x55, 0x9c, 0x83, 0xef, 0x5b,
    0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c, 0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57};

// is_sound_x25519_public_key_vartime says whether a recipient's X25519 key may be encapsulated
// to: bit 255 clear, u < p = 2^255 - 19, and u none of 0, 1, p - 1 and the two points of order
// 8. The key is public, so the time may depend on it.
bool is_sound_x25519_public_key_vartime(FixedView<kX25519Size> u) {
  if ((u[31] & 0x80) != 0) {
    return false;
  }
  // With bit 255 clear, u ≥ p exactly when bytes 1..31 are those of 2^255 - 1 (ff … ff 7f) and
  // the low byte is at least p's, 0xed.
  const bool high_all_ones =
      std::all_of(u.begin() + 1, u.begin() + 31, [](uint8_t b) { return b == 0xff; }) &&
      u[31] == 0x7f;
  if (high_all_ones && u[0] >= 0xed) {
    return false;
  }
  const bool high_zero = std::all_of(u.begin() + 1, u.end(), [](uint8_t b) { return b == 0; });
  // 0, 1, and p - 1 = 2^255 - 20 (low byte 0xec).
  if ((high_zero && u[0] <= 1) || (high_all_ones && u[0] == 0xec)) {
    return false;
  }
  return !std::equal(u.begin(), u.end(), kOrder8PointA.begin()) &&
         !std::equal(u.begin(), u.end(), kOrder8PointB.begin());
}

// combiner returns SHA3-256(ss_M ‖ ss_X ‖ ct_X ‖ pk_X ‖ XWingLabel), X-Wing's Combiner.
SharedSecret combiner(FixedView<mlkem768::kSharedSecretSize> ss_m, FixedView<kX25519Size> ss_x,
                      FixedView<kX25519Size> ct_x, FixedView<kX25519Size> pk_x, Isa isa) {
  keccak::Sponge sha3 = keccak::Sponge::sha3_256(isa);
  sha3.absorb(ss_m);
  sha3.absorb(ss_x);
  sha3.absorb(ct_x);
  sha3.absorb(pk_x);
  sha3.absorb(kXWingLabel);
  sha3.finalize();
  SharedSecret ss;
  sha3.squeeze(ss.span());
  return ss;
}

}  // namespace

SecretKey::SecretKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
SecretKey::~SecretKey() = default;
SecretKey::SecretKey(SecretKey&&) noexcept = default;
SecretKey& SecretKey::operator=(SecretKey&&) noexcept = default;
const PublicKeyBytes& SecretKey::public_key() const { return state_->pk; }

ParsedPublicKey::ParsedPublicKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
ParsedPublicKey::~ParsedPublicKey() = default;
ParsedPublicKey::ParsedPublicKey(ParsedPublicKey&&) noexcept = default;
ParsedPublicKey& ParsedPublicKey::operator=(ParsedPublicKey&&) noexcept = default;
const PublicKeyBytes& ParsedPublicKey::bytes() const { return state_->bytes; }

SecretKey SecretKey::expand(FixedView<kSeedSize> seed, Isa isa) {
  // expandDecapsulationKey: expanded = SHAKE256(sk, 96);
  // (pk_M, sk_M) = ML-KEM-768.KeyGen_internal(expanded[0:32], expanded[32:64]);
  // sk_X = expanded[64:96]; pk_X = X25519(sk_X, X25519_BASE).
  SecretArray<96> expanded;
  keccak::shake256(seed, expanded.span(), isa);
  auto state = std::make_unique<State>(
      State{mlkem768::key_gen_internal(expanded.view().first<32>(),
                                       expanded.view().subspan<32, 32>(), isa),
            SecretArray<kX25519Size>(expanded.view().last<32>()),
            {}});
  const std::array<uint8_t, kX25519Size> pk_x = x25519_scalarmult_base(state->sk_x.view());
  const mlkem768::EncapsulationKeyBytes& pk_m = state->sk_m.encapsulation_key().bytes();
  std::copy(pk_m.begin(), pk_m.end(), state->pk.begin());
  std::copy(pk_x.begin(), pk_x.end(), state->pk.begin() + kMlKemPublicKeySize);
  return SecretKey(std::move(state));
}

PublicKeyBytes derive_public_key(FixedView<kSeedSize> seed, Isa isa) {
  return SecretKey::expand(seed, isa).public_key();
}

Result<ParsedPublicKey, CryptoError> parse_public_key(FixedView<kPublicKeySize> public_key,
                                                      Isa isa) {
  auto pk_m = mlkem768::parse_encapsulation_key(public_key.first<kMlKemPublicKeySize>(), isa);
  if (!pk_m) {
    return fail(std::move(pk_m).error());
  }
  const FixedView<kX25519Size> pk_x = public_key.last<kX25519Size>();
  if (!is_sound_x25519_public_key_vartime(pk_x)) {
    return fail(CryptoError::degenerate_public_key());
  }
  return ParsedPublicKey(std::make_unique<ParsedPublicKey::State>(
      ParsedPublicKey::State{std::move(pk_m).value(), to_array(pk_x), to_array(public_key)}));
}

Encapsulation encapsulate_derand(const ParsedPublicKey& public_key,
                                 FixedView<kEncapsulationSeedSize> eseed) {
  const ParsedPublicKey::State& pk = public_key.state();
  // ek_X = eseed[32:64]; ct_X = X25519(ek_X, X25519_BASE); ss_X = X25519(ek_X, pk_X).
  const FixedView<kX25519Size> ek_x = eseed.last<kX25519Size>();
  const std::array<uint8_t, kX25519Size> ct_x = x25519_scalarmult_base(ek_x);
  const SecretArray<kX25519Size> ss_x = x25519_scalarmult(ek_x, pk.pk_x);
  // (ss_M, ct_M) = ML-KEM-768.EncapsulateDerand(pk_M, eseed[0:32]).
  const mlkem768::Encapsulation kem =
      mlkem768::encaps_internal(pk.pk_m, eseed.first<mlkem768::kMessageSize>());
  // ss = Combiner(ss_M, ss_X, ct_X, pk_X); ct = ct_M ‖ ct_X.
  Encapsulation out{{},
                    combiner(kem.shared_secret.view(), ss_x.view(), ct_x, pk.pk_x, pk.pk_m.isa())};
  std::copy(kem.ciphertext.begin(), kem.ciphertext.end(), out.ciphertext.begin());
  std::copy(ct_x.begin(), ct_x.end(), out.ciphertext.begin() + kMlKemCiphertextSize);
  return out;
}

SharedSecret decapsulate(const SecretKey& secret_key, FixedView<kCiphertextSize> ciphertext) {
  const SecretKey::State& sk = secret_key.state();
  const FixedView<kX25519Size> pk_x = FixedView<kPublicKeySize>(sk.pk).last<kX25519Size>();
  const FixedView<kX25519Size> ct_x = ciphertext.last<kX25519Size>();
  // ss_M = ML-KEM-768.Decapsulate(sk_M, ct_M), with implicit rejection.
  const mlkem768::SharedSecret ss_m =
      mlkem768::decaps_internal(sk.sk_m, ciphertext.first<kMlKemCiphertextSize>());
  // ss_X = X25519(sk_X, ct_X). X-Wing does not reject a low-order ct_X: the combined secret then
  // still depends on ss_M.
  const SecretArray<kX25519Size> ss_x = x25519_scalarmult(sk.sk_x.view(), ct_x);
  return combiner(ss_m.view(), ss_x.view(), ct_x, pk_x, sk.sk_m.encapsulation_key().isa());
}

}  // namespace nemb::crypto::xwing
