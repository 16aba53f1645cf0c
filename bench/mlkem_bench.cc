// ML-KEM-768 (FIPS 203). The operations named like the standard's take and return bytes, as a
// caller holding only encodings sees them; the *_Held variants start from keys already decoded
// (with the matrix Â expanded), as X-Wing keeps them. All run the best code for the CPU
// (best_isa()); the *_Portable and *_Avx2 variants force the portable or the AVX2 code, and
// BM_MlKem768_WideKernel sets each AVX-512 kernel against the AVX2 one it replaces.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bench/bench_util.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mlkem/backend.h"
#include "nemb-crypto/mlkem/mlkem768.h"

namespace nemb::bench {
namespace {

namespace mlkem = crypto::mlkem768;

// ML-KEM.KeyGen_internal(d, z) with its encodings ek and dk.
void BM_MlKem768_KeyGen(benchmark::State& state) {
  std::array<uint8_t, mlkem::kSeedSize> d = filled<mlkem::kSeedSize>(1);
  const std::array<uint8_t, mlkem::kSeedSize> z = filled<mlkem::kSeedSize>(2);
  for (auto _ : state) {
    const mlkem::DecapsulationKey dk = mlkem::key_gen_internal(d, z);
    const mlkem::EncapsulationKeyBytes& ek = dk.encapsulation_key().bytes();
    benchmark::DoNotOptimize(ek.data());
    d[0] ^= ek[0];
  }
}
BENCHMARK(BM_MlKem768_KeyGen)->Apply(repeated);

// Encaps from the 1184-byte ek: the modulus check and matrix expansion of parsing, then
// ML-KEM.Encaps_internal(ek, m).
void BM_MlKem768_Encaps(benchmark::State& state) {
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::EncapsulationKeyBytes ek = dk.encapsulation_key().bytes();
  std::array<uint8_t, mlkem::kMessageSize> m = filled<mlkem::kMessageSize>(3);
  for (auto _ : state) {
    auto parsed = mlkem::parse_encapsulation_key(ek);
    if (!parsed) {
      state.SkipWithError("parse_encapsulation_key failed");
      break;
    }
    const mlkem::Encapsulation encapsulation = mlkem::encaps_internal(*parsed, m);
    benchmark::DoNotOptimize(encapsulation.ciphertext.data());
    m[0] ^= encapsulation.ciphertext[0];
  }
}
BENCHMARK(BM_MlKem768_Encaps)->Apply(repeated);

// ML-KEM.Encaps_internal(ek, m) on an ek parsed beforehand.
void BM_MlKem768_Encaps_Held(benchmark::State& state) {
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  std::array<uint8_t, mlkem::kMessageSize> m = filled<mlkem::kMessageSize>(3);
  for (auto _ : state) {
    const mlkem::Encapsulation encapsulation = mlkem::encaps_internal(dk.encapsulation_key(), m);
    benchmark::DoNotOptimize(encapsulation.ciphertext.data());
    m[0] ^= encapsulation.ciphertext[0];
  }
}
BENCHMARK(BM_MlKem768_Encaps_Held)->Apply(repeated);

// Decaps from the 2400-byte dk: the hash check and matrix expansion of parsing, then
// ML-KEM.Decaps_internal(dk, c) (re-encryption and the implicit-rejection choice).
void BM_MlKem768_Decaps(benchmark::State& state) {
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::DecapsulationKeyBytes dk_bytes = dk.bytes();
  mlkem::Ciphertext c =
      mlkem::encaps_internal(dk.encapsulation_key(), filled<mlkem::kMessageSize>(3)).ciphertext;
  for (auto _ : state) {
    auto parsed = mlkem::parse_decapsulation_key(dk_bytes.view());
    if (!parsed) {
      state.SkipWithError("parse_decapsulation_key failed");
      break;
    }
    const mlkem::SharedSecret k = mlkem::decaps_internal(*parsed, c);
    benchmark::DoNotOptimize(k.data());
  }
}
BENCHMARK(BM_MlKem768_Decaps)->Apply(repeated);

// ML-KEM.Decaps_internal(dk, c) on a dk held decoded, for a valid and for a rejected ciphertext
// (the two must cost the same).
void BM_MlKem768_Decaps_Held(benchmark::State& state) {
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  mlkem::Ciphertext c =
      mlkem::encaps_internal(dk.encapsulation_key(), filled<mlkem::kMessageSize>(3)).ciphertext;
  if (state.range(0) != 0) {
    c[0] ^= 1;
  }
  for (auto _ : state) {
    const mlkem::SharedSecret k = mlkem::decaps_internal(dk, c);
    benchmark::DoNotOptimize(k.data());
  }
}
BENCHMARK(BM_MlKem768_Decaps_Held)->ArgName("rejected")->Arg(0)->Arg(1)->Apply(repeated);

// The three operations on a forced instruction set: the portable code (Isa::kPortable) and the
// AVX2 code with four-way Keccak (Isa::kAvx2), for comparison with the best code that the
// benchmarks above run where the CPU has it.
void key_gen_on(benchmark::State& state, crypto::Isa isa) {
  if (!crypto::isa_supported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  std::array<uint8_t, mlkem::kSeedSize> d = filled<mlkem::kSeedSize>(1);
  const std::array<uint8_t, mlkem::kSeedSize> z = filled<mlkem::kSeedSize>(2);
  for (auto _ : state) {
    const mlkem::DecapsulationKey dk = mlkem::key_gen_internal(d, z, isa);
    const mlkem::EncapsulationKeyBytes& ek = dk.encapsulation_key().bytes();
    benchmark::DoNotOptimize(ek.data());
    d[0] ^= ek[0];
  }
}

void encaps_on(benchmark::State& state, crypto::Isa isa) {
  if (!crypto::isa_supported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::EncapsulationKeyBytes ek = dk.encapsulation_key().bytes();
  std::array<uint8_t, mlkem::kMessageSize> m = filled<mlkem::kMessageSize>(3);
  for (auto _ : state) {
    auto parsed = mlkem::parse_encapsulation_key(ek, isa);
    if (!parsed) {
      state.SkipWithError("parse_encapsulation_key failed");
      break;
    }
    const mlkem::Encapsulation encapsulation = mlkem::encaps_internal(*parsed, m);
    benchmark::DoNotOptimize(encapsulation.ciphertext.data());
    m[0] ^= encapsulation.ciphertext[0];
  }
}

void decaps_on(benchmark::State& state, crypto::Isa isa) {
  if (!crypto::isa_supported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::DecapsulationKeyBytes dk_bytes = dk.bytes();
  mlkem::Ciphertext c =
      mlkem::encaps_internal(dk.encapsulation_key(), filled<mlkem::kMessageSize>(3)).ciphertext;
  for (auto _ : state) {
    auto parsed = mlkem::parse_decapsulation_key(dk_bytes.view(), isa);
    if (!parsed) {
      state.SkipWithError("parse_decapsulation_key failed");
      break;
    }
    const mlkem::SharedSecret k = mlkem::decaps_internal(*parsed, c);
    benchmark::DoNotOptimize(k.data());
  }
}

void BM_MlKem768_KeyGen_Portable(benchmark::State& state) {
  key_gen_on(state, crypto::Isa::kPortable);
}
BENCHMARK(BM_MlKem768_KeyGen_Portable)->Apply(repeated);
void BM_MlKem768_Encaps_Portable(benchmark::State& state) {
  encaps_on(state, crypto::Isa::kPortable);
}
BENCHMARK(BM_MlKem768_Encaps_Portable)->Apply(repeated);
void BM_MlKem768_Decaps_Portable(benchmark::State& state) {
  decaps_on(state, crypto::Isa::kPortable);
}
BENCHMARK(BM_MlKem768_Decaps_Portable)->Apply(repeated);

void BM_MlKem768_KeyGen_Avx2(benchmark::State& state) { key_gen_on(state, crypto::Isa::kAvx2); }
BENCHMARK(BM_MlKem768_KeyGen_Avx2)->Apply(repeated);
void BM_MlKem768_Encaps_Avx2(benchmark::State& state) { encaps_on(state, crypto::Isa::kAvx2); }
BENCHMARK(BM_MlKem768_Encaps_Avx2)->Apply(repeated);
void BM_MlKem768_Decaps_Avx2(benchmark::State& state) { decaps_on(state, crypto::Isa::kAvx2); }
BENCHMARK(BM_MlKem768_Decaps_Avx2)->Apply(repeated);

// One kernel of the AVX-512 table against the same entry of the AVX2 table, interleaved, on the
// same inputs: kernel 0 is the NTT, 1 its inverse, 2 the products' cache row and 3 one dot
// product of three polynomials (decapsulation runs 6, 4, 6 and 4 of them). The ratio is AVX-512
// over AVX2.
void BM_MlKem768_WideKernel(benchmark::State& state) {
  if (!crypto::isa_supported(crypto::Isa::kAvx512)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  const mlkem::Backend& wide = mlkem::backend_for(crypto::Isa::kAvx512);
  const mlkem::Backend& narrow = mlkem::backend_for(crypto::Isa::kAvx2);
  mlkem::Poly f{};
  mlkem::PolyVec b{};
  for (size_t i = 0; i < mlkem::kN; ++i) {
    f.coeffs[i] = static_cast<int16_t>((i * 97) % 3000 - 1500);
    for (size_t j = 0; j < mlkem::kK; ++j) {
      b.polys[j].coeffs[i] = static_cast<int16_t>((i * 31 + j * 7) % 3000 - 1500);
    }
  }
  mlkem::MulCache cache{};
  for (size_t j = 0; j < mlkem::kK; ++j) {
    narrow.mul_cache(cache.b_gamma[j], b.polys[j]);
  }
  const std::array<const mlkem::Poly*, mlkem::kK> a = {&b.polys[2], &b.polys[0], &b.polys[1]};
  const auto run = [&](const mlkem::Backend& backend) {
    mlkem::Poly g = f;
    switch (state.range(0)) {
      case 0:
        backend.ntt(g);
        break;
      case 1:
        backend.inv_ntt(g);
        break;
      case 2:
        backend.mul_cache(cache.b_gamma[0], b.polys[0]);
        break;
      default:
        backend.dot(g, a, b, cache);
        break;
    }
    benchmark::DoNotOptimize(g.coeffs.data());
    benchmark::DoNotOptimize(cache.b_gamma[0].data());
  };
  interleaved(
      state, [&] { run(wide); }, [&] { run(narrow); }, 256);
}
BENCHMARK(BM_MlKem768_WideKernel)
    ->ArgName("kernel")
    ->DenseRange(0, 3)
    ->Apply(repeated)
    ->UseManualTime();

}  // namespace
}  // namespace nemb::bench
