// ML-DSA-65 (FIPS 204): key generation, deterministic signing over changing messages,
// verification with a parsed key and from the encoded key, and public-key parsing alone. The
// in-run reference for these figures is one Ed25519 verification with libsodium
// (BM_Ed25519_Verify_Libsodium in sign_bench.cc).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bench/bench_util.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/mldsa/mldsa65.h"

namespace nemb::bench {
namespace {

namespace mldsa = crypto::mldsa65;

constexpr size_t kMessageSize = 64;

const mldsa::KeyPair& bench_pair() {
  static const mldsa::KeyPair pair = mldsa::key_gen_internal(filled<mldsa::kSeedSize>(51));
  return pair;
}

// ML-DSA.KeyGen_internal(ξ) with a new seed every run: the expanded private key and the encoded
// public key.
void BM_MlDsa65_KeyGen(benchmark::State& state) {
  std::array<uint8_t, mldsa::kSeedSize> xi = filled<mldsa::kSeedSize>(52);
  uint64_t counter = 0;
  for (auto _ : state) {
    store_be64(xi.data(), ++counter);
    const mldsa::KeyPair pair = mldsa::key_gen_internal(xi);
    benchmark::DoNotOptimize(pair.public_key.data());
  }
}
BENCHMARK(BM_MlDsa65_KeyGen)->Apply(repeated);

// Deterministic signing with the empty context; the message changes every run, so the median
// covers the spread of the rejection loop over many messages.
void BM_MlDsa65_Sign(benchmark::State& state) {
  std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(53);
  uint64_t counter = 0;
  for (auto _ : state) {
    store_be64(message.data(), ++counter);
    const mldsa::Signature signature = mldsa::sign(bench_pair().signing_key, message);
    benchmark::DoNotOptimize(signature.data());
  }
}
BENCHMARK(BM_MlDsa65_Sign)->Apply(repeated);

// Verification with a key parsed once (Â and tr already computed).
void BM_MlDsa65_Verify_ParsedKey(benchmark::State& state) {
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(54);
  const mldsa::Signature signature = mldsa::sign(bench_pair().signing_key, message);
  const auto key = mldsa::parse_verifying_key(bench_pair().public_key);
  for (auto _ : state) {
    if (!mldsa::verify(*key, message, signature)) {
      state.SkipWithError("verify failed");
      break;
    }
  }
}
BENCHMARK(BM_MlDsa65_Verify_ParsedKey)->Apply(repeated);

// Verification from the 1952-byte public key, parsing it every time.
void BM_MlDsa65_Verify_FromBytes(benchmark::State& state) {
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(55);
  const mldsa::Signature signature = mldsa::sign(bench_pair().signing_key, message);
  for (auto _ : state) {
    const auto key = mldsa::parse_verifying_key(bench_pair().public_key);
    if (!key || !mldsa::verify(*key, message, signature)) {
      state.SkipWithError("verify failed");
      break;
    }
  }
}
BENCHMARK(BM_MlDsa65_Verify_FromBytes)->Apply(repeated);

// parse_verifying_key alone: pkDecode, ExpandA, NTT(t1 · 2^d) and tr = H(pk, 64).
void BM_MlDsa65_ParseVerifyingKey(benchmark::State& state) {
  for (auto _ : state) {
    const auto key = mldsa::parse_verifying_key(bench_pair().public_key);
    benchmark::DoNotOptimize(&key);
  }
}
BENCHMARK(BM_MlDsa65_ParseVerifyingKey)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
