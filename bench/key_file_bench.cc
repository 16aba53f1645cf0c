// Key files at their fixed cost (Argon2id, 19456 KiB, 2 passes, 1 lane): nemb_secret_key_protect
// and nemb_secret_key_open through the public header, and the Argon2id derivation itself through
// our libargon2 wrapper against libsodium's crypto_pwhash with the same parameters.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-crypto/wrap/argon2id.h"
#include "nemb-keyring/key_file.h"

namespace nemb::bench {
namespace {

constexpr const char* kPassphrase = "correct horse battery staple";
constexpr keyring::KeyFileCosts kCosts = keyring::kKeyFileCosts;

ByteView passphrase_bytes() {
  return {reinterpret_cast<const uint8_t*>(kPassphrase), std::strlen(kPassphrase)};
}

// Argon2id through our wrapper: the derivation that sealing runs once and opening once per
// passphrase form tried.
void BM_Argon2id_KeyFileCost(benchmark::State& state) {
  const auto salt = filled<16>(1);
  std::array<uint8_t, 32> key{};
  const crypto::Argon2idCosts costs{kCosts.memory_kib, kCosts.iterations, kCosts.lanes};
  for (auto _ : state) {
    if (!crypto::argon2id(costs, passphrase_bytes(), salt, {}, {}, key).ok()) {
      state.SkipWithError("argon2id failed");
      break;
    }
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_Argon2id_KeyFileCost)->Apply(repeated);

// The same derivation with libsodium's crypto_pwhash (Argon2id v1.3, one lane); its tag must equal
// ours, which shows that the parameters are the same.
void BM_Argon2id_KeyFileCost_Libsodium(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return;
  }
  static_assert(crypto_pwhash_SALTBYTES == 16);
  const auto salt = filled<16>(1);
  const size_t memory_bytes = size_t{kCosts.memory_kib} * 1024;
  std::array<uint8_t, 32> ours{};
  const crypto::Argon2idCosts costs{kCosts.memory_kib, kCosts.iterations, kCosts.lanes};
  std::array<uint8_t, 32> key{};
  if (!crypto::argon2id(costs, passphrase_bytes(), salt, {}, {}, ours).ok() ||
      crypto_pwhash(key.data(), key.size(), kPassphrase, std::strlen(kPassphrase), salt.data(),
                    kCosts.iterations, memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0 ||
      key != ours) {
    state.SkipWithError("crypto_pwhash failed or disagrees with our Argon2id");
    return;
  }
  for (auto _ : state) {
    if (crypto_pwhash(key.data(), key.size(), kPassphrase, std::strlen(kPassphrase), salt.data(),
                      kCosts.iterations, memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash failed");
      break;
    }
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_Argon2id_KeyFileCost_Libsodium)->Apply(repeated);

void BM_Nemb_SecretKeyProtect(benchmark::State& state) {
  NembSecretKey* secret = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  if (nemb_keypair_generate(&secret, &public_key) != NEMB_OK) {
    state.SkipWithError("nemb_keypair_generate failed");
    return;
  }
  nemb_buffer_free(&public_key);
  for (auto _ : state) {
    NembBuffer file = nemb_buffer_empty();
    if (nemb_secret_key_protect(secret, kPassphrase, &file) != NEMB_OK) {
      state.SkipWithError("nemb_secret_key_protect failed");
      break;
    }
    benchmark::DoNotOptimize(file.data);
    nemb_buffer_free(&file);
  }
  nemb_secret_key_free(secret);
}
BENCHMARK(BM_Nemb_SecretKeyProtect)->Apply(repeated);

// protected_file returns a recipient key file sealed under kPassphrase, or nothing on failure.
std::vector<uint8_t> protected_file() {
  NembSecretKey* secret = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  if (nemb_keypair_generate(&secret, &public_key) != NEMB_OK) {
    return {};
  }
  nemb_buffer_free(&public_key);
  NembBuffer file = nemb_buffer_empty();
  const int32_t result = nemb_secret_key_protect(secret, kPassphrase, &file);
  nemb_secret_key_free(secret);
  if (result != NEMB_OK) {
    return {};
  }
  std::vector<uint8_t> bytes(file.data, file.data + file.len);
  nemb_buffer_free(&file);
  return bytes;
}

// Opening with the sealing passphrase: its NFC form is the first candidate, so one derivation.
void BM_Nemb_SecretKeyOpen(benchmark::State& state) {
  const std::vector<uint8_t> file = protected_file();
  if (file.empty()) {
    state.SkipWithError("nemb_secret_key_protect failed");
    return;
  }
  for (auto _ : state) {
    NembSecretKey* opened = nullptr;
    if (nemb_secret_key_open(file.data(), file.size(), kPassphrase, &opened) != NEMB_OK) {
      state.SkipWithError("nemb_secret_key_open failed");
      break;
    }
    benchmark::DoNotOptimize(opened);
    nemb_secret_key_free(opened);
  }
}
BENCHMARK(BM_Nemb_SecretKeyOpen)->Apply(repeated);

// nemb_secret_key_open and crypto_pwhash with the same parameters, one after the other in every
// iteration and each timed in thread CPU time: how fast this machine touches fresh memory changes
// from one second to the next (both allocate about 19 MiB per call), so the `ratio` counter, open
// over crypto_pwhash, is taken from the same moments.
void BM_Nemb_SecretKeyOpen_AgainstLibsodium(benchmark::State& state) {
  const std::vector<uint8_t> file = protected_file();
  if (file.empty() || sodium_init() < 0) {
    state.SkipWithError("nemb_secret_key_protect or sodium_init failed");
    return;
  }
  const auto salt = filled<16>(1);
  const size_t memory_bytes = size_t{kCosts.memory_kib} * 1024;
  std::array<uint8_t, 32> key{};
  double open_seconds = 0;
  double pwhash_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    NembSecretKey* opened = nullptr;
    if (nemb_secret_key_open(file.data(), file.size(), kPassphrase, &opened) != NEMB_OK) {
      state.SkipWithError("nemb_secret_key_open failed");
      break;
    }
    nemb_secret_key_free(opened);
    const double was_opened = thread_cpu_seconds();
    if (crypto_pwhash(key.data(), key.size(), kPassphrase, std::strlen(kPassphrase), salt.data(),
                      kCosts.iterations, memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash failed");
      break;
    }
    benchmark::DoNotOptimize(key.data());
    const double hashed = thread_cpu_seconds();
    state.SetIterationTime(was_opened - start);
    open_seconds += was_opened - start;
    pwhash_seconds += hashed - was_opened;
  }
  state.counters["pwhash_ms"] = pwhash_seconds / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = open_seconds / pwhash_seconds;
}
BENCHMARK(BM_Nemb_SecretKeyOpen_AgainstLibsodium)
    ->UseManualTime()
    ->Apply(repeated)
    ->Unit(benchmark::kMillisecond);

// The longest an open can take at the fixed cost: a wrong passphrase whose NFC form, given form
// and NFD form all differ, so three derivations run before NEMB_ERR_BAD_PASSPHRASE.
void BM_Nemb_SecretKeyOpen_WrongPassphraseThreeForms(benchmark::State& state) {
  const std::vector<uint8_t> file = protected_file();
  if (file.empty()) {
    state.SkipWithError("nemb_secret_key_protect failed");
    return;
  }
  const char* wrong = "caf\xc3\xa9 cafe\xcc\x81 au lait";
  for (auto _ : state) {
    NembSecretKey* opened = nullptr;
    if (nemb_secret_key_open(file.data(), file.size(), wrong, &opened) != NEMB_ERR_BAD_PASSPHRASE) {
      state.SkipWithError("a wrong passphrase was not refused");
      break;
    }
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_Nemb_SecretKeyOpen_WrongPassphraseThreeForms)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
