// Hybrid signatures (Ed25519 with ML-DSA-65): signing, verification with a parsed key and from the
// encoded key, and opening a signing identity from a raw seed and from a key file through the
// public header. One Ed25519 verification with libsodium is the in-run reference for these
// figures.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-base/endian.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::bench {
namespace {

constexpr size_t kMessageSize = 64;

const sign::HybridSigningKey& bench_key() {
  static const sign::HybridSigningKey key =
      sign::derive_signing_key(sign::SigningSeed(filled<32>(41)));
  return key;
}

// One Ed25519 verification with libsodium's crypto_sign_verify_detached: the reference unit.
void BM_Ed25519_Verify_Libsodium(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return;
  }
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), filled<32>(7).data());
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(8);
  std::array<uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       secret_key.data());
  for (auto _ : state) {
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                    public_key.data()) != 0) {
      state.SkipWithError("crypto_sign_verify_detached failed");
      break;
    }
  }
}
BENCHMARK(BM_Ed25519_Verify_Libsodium)->Apply(repeated);

// Hybrid signing; the message changes every run, so the median covers the spread of ML-DSA-65's
// rejection loop over many messages.
void BM_Hybrid_Sign(benchmark::State& state) {
  std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(9);
  uint64_t counter = 0;
  for (auto _ : state) {
    store_be64(message.data(), ++counter);
    const sign::HybridSignature signature =
        sign::sign(bench_key(), as_bytes("bench context"), message);
    benchmark::DoNotOptimize(signature.data());
  }
}
BENCHMARK(BM_Hybrid_Sign)->Apply(repeated);

// Hybrid verification with a key parsed once.
void BM_Hybrid_Verify_ParsedKey(benchmark::State& state) {
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(10);
  const sign::HybridSignature signature =
      sign::sign(bench_key(), as_bytes("bench context"), message);
  const sign::HybridPublicKey encoded = sign::encode_verifying_key(bench_key().verifying_key());
  const auto key = sign::parse_verifying_key(encoded);
  for (auto _ : state) {
    if (!sign::verify(*key, as_bytes("bench context"), message, signature)) {
      state.SkipWithError("verify failed");
      break;
    }
  }
}
BENCHMARK(BM_Hybrid_Verify_ParsedKey)->Apply(repeated);

// Hybrid verification from the 1984-byte key, parsing it (Â, tr) every time, as
// nemb_verify_message does.
void BM_Hybrid_Verify_FromBytes(benchmark::State& state) {
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(11);
  const sign::HybridSignature signature =
      sign::sign(bench_key(), as_bytes("bench context"), message);
  const sign::HybridPublicKey encoded = sign::encode_verifying_key(bench_key().verifying_key());
  for (auto _ : state) {
    const auto key = sign::parse_verifying_key(encoded);
    if (!key || !sign::verify(*key, as_bytes("bench context"), message, signature)) {
      state.SkipWithError("verify failed");
      break;
    }
  }
}
BENCHMARK(BM_Hybrid_Verify_FromBytes)->Apply(repeated);

// nemb_signing_identity_open on a raw 32-byte identity seed, and releasing the handle: two seed
// expansions, the Ed25519 key pair, ML-DSA-65 key generation and the parsed verifying key.
void BM_Nemb_SigningIdentityOpen_RawSeed(benchmark::State& state) {
  std::array<uint8_t, 32> seed = filled<32>(12);
  for (auto _ : state) {
    NembSigningIdentity* identity = nullptr;
    if (nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity) != NEMB_OK) {
      state.SkipWithError("nemb_signing_identity_open failed");
      break;
    }
    benchmark::DoNotOptimize(identity);
    nemb_signing_identity_free(identity);
    ++seed[0];
  }
}
BENCHMARK(BM_Nemb_SigningIdentityOpen_RawSeed)->Apply(repeated);

// nemb_signing_identity_open on a key file made by nemb_identity_generate (default Argon2id cost,
// opened on the first passphrase form), and releasing the handle.
void BM_Nemb_SigningIdentityOpen_KeyFile(benchmark::State& state) {
  const char* passphrase = "bench passphrase";
  NembBuffer file = nemb_buffer_empty();
  if (nemb_identity_generate(passphrase, &file) != NEMB_OK) {
    state.SkipWithError("nemb_identity_generate failed");
    return;
  }
  for (auto _ : state) {
    NembSigningIdentity* identity = nullptr;
    if (nemb_signing_identity_open(file.data, file.len, passphrase, &identity) != NEMB_OK) {
      state.SkipWithError("nemb_signing_identity_open failed");
      break;
    }
    benchmark::DoNotOptimize(identity);
    nemb_signing_identity_free(identity);
  }
  nemb_buffer_free(&file);
}
BENCHMARK(BM_Nemb_SigningIdentityOpen_KeyFile)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
