// X-Wing (ML-KEM-768 with X25519) on the seeds and byte encodings the library stores and sends.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bench/bench_util.h"
#include "nemb-crypto/wrap/x25519.h"
#include "nemb-crypto/xwing/xwing.h"

namespace nemb::bench {
namespace {

namespace xwing = crypto::xwing;

// Key generation from a seed as far as the public key: what a recipient publishes.
void BM_XWing_DerivePublicKey(benchmark::State& state) {
  std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  for (auto _ : state) {
    const xwing::PublicKeyBytes public_key = xwing::derive_public_key(seed);
    benchmark::DoNotOptimize(public_key.data());
    seed[0] ^= public_key[0];
  }
}
BENCHMARK(BM_XWing_DerivePublicKey)->Apply(repeated);

// The full key pair from a seed, as decapsulation needs it.
void BM_XWing_Expand(benchmark::State& state) {
  std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  for (auto _ : state) {
    const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed);
    benchmark::DoNotOptimize(secret_key.public_key().data());
    seed[0] ^= secret_key.public_key()[0];
  }
}
BENCHMARK(BM_XWing_Expand)->Apply(repeated);

// Encapsulation to a 1216-byte public key: parse_public_key (modulus check, matrix expansion,
// X25519 checks), then EncapsulateDerand.
void BM_XWing_Encaps(benchmark::State& state) {
  const xwing::PublicKeyBytes public_key = xwing::derive_public_key(filled<xwing::kSeedSize>(1));
  std::array<uint8_t, xwing::kEncapsulationSeedSize> eseed =
      filled<xwing::kEncapsulationSeedSize>(2);
  for (auto _ : state) {
    auto parsed = xwing::parse_public_key(public_key);
    if (!parsed) {
      state.SkipWithError("parse_public_key failed");
      break;
    }
    const xwing::Encapsulation encapsulation = xwing::encapsulate_derand(*parsed, eseed);
    benchmark::DoNotOptimize(encapsulation.ciphertext.data());
    eseed[0] ^= encapsulation.ciphertext[0];
  }
}
BENCHMARK(BM_XWing_Encaps)->Apply(repeated);

// Decapsulation as the library runs it from a stored 32-byte seed: expand, then Decapsulate.
void BM_XWing_Decaps(benchmark::State& state) {
  const std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  const auto parsed = xwing::parse_public_key(xwing::derive_public_key(seed));
  if (!parsed) {
    state.SkipWithError("parse_public_key failed");
    return;
  }
  const xwing::Ciphertext ciphertext =
      xwing::encapsulate_derand(*parsed, filled<xwing::kEncapsulationSeedSize>(2)).ciphertext;
  for (auto _ : state) {
    const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed);
    const xwing::SharedSecret shared_secret = xwing::decapsulate(secret_key, ciphertext);
    benchmark::DoNotOptimize(shared_secret.data());
  }
}
BENCHMARK(BM_XWing_Decaps)->Apply(repeated);

// Decapsulate alone, on a key pair expanded beforehand.
void BM_XWing_Decaps_Held(benchmark::State& state) {
  const std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed);
  const auto parsed = xwing::parse_public_key(secret_key.public_key());
  if (!parsed) {
    state.SkipWithError("parse_public_key failed");
    return;
  }
  const xwing::Ciphertext ciphertext =
      xwing::encapsulate_derand(*parsed, filled<xwing::kEncapsulationSeedSize>(2)).ciphertext;
  for (auto _ : state) {
    const xwing::SharedSecret shared_secret = xwing::decapsulate(secret_key, ciphertext);
    benchmark::DoNotOptimize(shared_secret.data());
  }
}
BENCHMARK(BM_XWing_Decaps_Held)->Apply(repeated);

// The two X25519 operations as X-Wing runs them (through libsodium): the recipient's or sender's
// public key (Edwards fixed-base multiplication) and the shared secret (Montgomery ladder).
void BM_XWing_X25519_PublicKey(benchmark::State& state) {
  std::array<uint8_t, crypto::kX25519Size> scalar = filled<crypto::kX25519Size>(3);
  for (auto _ : state) {
    const auto pub = crypto::x25519_scalarmult_base(scalar);
    benchmark::DoNotOptimize(pub.data());
    scalar[0] ^= pub[0];
  }
}
BENCHMARK(BM_XWing_X25519_PublicKey)->Apply(repeated);

void BM_XWing_X25519_Shared(benchmark::State& state) {
  std::array<uint8_t, crypto::kX25519Size> scalar = filled<crypto::kX25519Size>(1);
  const auto point = crypto::x25519_scalarmult_base(filled<crypto::kX25519Size>(2));
  for (auto _ : state) {
    const auto shared = crypto::x25519_scalarmult(scalar, point);
    benchmark::DoNotOptimize(shared.data());
    scalar[0] ^= shared[0];
  }
}
BENCHMARK(BM_XWing_X25519_Shared)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
