// X25519 scalar multiplication: the reference unit of every other measurement.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>

#include "bench/bench_util.h"
#include "nemb-crypto/wrap/x25519.h"

namespace nemb::bench {
namespace {

constexpr size_t kSize = crypto::kX25519Size;

// X25519(scalar, point) with libsodium's crypto_scalarmult, the reference of run.sh's ratios.
void BM_X25519_Libsodium(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return;
  }
  std::array<uint8_t, kSize> scalar = filled<kSize>(1);
  std::array<uint8_t, kSize> point{};
  crypto_scalarmult_base(point.data(), filled<kSize>(2).data());
  std::array<uint8_t, kSize> shared{};
  for (auto _ : state) {
    if (crypto_scalarmult(shared.data(), scalar.data(), point.data()) != 0) {
      state.SkipWithError("crypto_scalarmult failed");
      break;
    }
    benchmark::DoNotOptimize(shared);
    // Chain the runs so that each one depends on the last.
    scalar[0] ^= shared[0];
  }
}
BENCHMARK(BM_X25519_Libsodium)->Apply(repeated);

// The same through our OpenSSL wrapper, x25519().
void BM_X25519_OpenSSL(benchmark::State& state) {
  std::array<uint8_t, kSize> scalar = filled<kSize>(1);
  const std::array<uint8_t, kSize> point = crypto::x25519_public_key(filled<kSize>(2));
  for (auto _ : state) {
    const auto shared = crypto::x25519(scalar, point);
    benchmark::DoNotOptimize(shared.data());
    scalar[0] ^= shared[0];
  }
}
BENCHMARK(BM_X25519_OpenSSL)->Apply(repeated);

// The fixed-base multiplication of a public key, through our OpenSSL wrapper.
void BM_X25519_OpenSSL_PublicKey(benchmark::State& state) {
  std::array<uint8_t, kSize> scalar = filled<kSize>(3);
  for (auto _ : state) {
    const auto pub = crypto::x25519_public_key(scalar);
    benchmark::DoNotOptimize(pub);
    scalar[0] ^= pub[0];
  }
}
BENCHMARK(BM_X25519_OpenSSL_PublicKey)->Apply(repeated);

// A recipient's exchange with its stored public key: one multiplication.
void BM_X25519_OpenSSL_WithPublic(benchmark::State& state) {
  std::array<uint8_t, kSize> scalar = filled<kSize>(1);
  const std::array<uint8_t, kSize> own_public = crypto::x25519_public_key(scalar);
  const std::array<uint8_t, kSize> point = crypto::x25519_public_key(filled<kSize>(2));
  for (auto _ : state) {
    const auto shared = crypto::x25519_with_public(scalar, own_public, point);
    benchmark::DoNotOptimize(shared.data());
  }
}
BENCHMARK(BM_X25519_OpenSSL_WithPublic)->Apply(repeated);

// An ephemeral sender's public key and shared secret together: two multiplications.
void BM_X25519_OpenSSL_Exchange(benchmark::State& state) {
  std::array<uint8_t, kSize> scalar = filled<kSize>(1);
  const std::array<uint8_t, kSize> point = crypto::x25519_public_key(filled<kSize>(2));
  for (auto _ : state) {
    const auto exchange = crypto::x25519_exchange(scalar, point);
    benchmark::DoNotOptimize(exchange.shared.data());
    scalar[0] ^= exchange.public_key[0];
  }
}
BENCHMARK(BM_X25519_OpenSSL_Exchange)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
