// The speed targets that compare a post-quantum operation with an elliptic-curve one, measured
// with operation and reference interleaved in every iteration (see interleaved() in
// bench_util.h): ML-KEM-768, X-Wing and nemb_decrypt of 1 KiB against one X25519 scalar
// multiplication (libsodium) (nemb_encrypt and the parts of nemb_decrypt as well), ML-DSA-65 and
// the hybrid signature against one Ed25519 verification (libsodium). Each reference is also timed
// alone, the same way (BM_Ratio_Reference_*), so that a reference disturbed inside the interleaved
// loop shows. The separate benchmarks in the other files give the absolute medians; bench/run.sh
// takes the targets' ratios from the `ratio` counters here.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "nemb.h"

#include "bench/bench_util.h"
#include "bench/object_parts.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/mlkem/mlkem768.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::bench {
namespace {

namespace mlkem = crypto::mlkem768;
namespace mldsa = crypto::mldsa65;
namespace xwing = crypto::xwing;

constexpr size_t kMessageSize = 64;

// X25519Reference is one X25519 scalar multiplication with libsodium, each depending on the last.
struct X25519Reference {
  std::array<uint8_t, 32> scalar = filled<32>(1);
  std::array<uint8_t, 32> point{};
  std::array<uint8_t, 32> shared{};

  X25519Reference() { crypto_scalarmult_base(point.data(), filled<32>(2).data()); }
  void operator()() {
    if (crypto_scalarmult(shared.data(), scalar.data(), point.data()) != 0) {
      std::abort();
    }
    scalar[0] ^= shared[0];
  }
};

// Ed25519VerifyReference is one Ed25519 verification with libsodium.
struct Ed25519VerifyReference {
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(8);
  std::array<uint8_t, crypto_sign_BYTES> signature{};

  Ed25519VerifyReference() {
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), filled<32>(7).data());
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         secret_key.data());
  }
  void operator()() const {
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                    public_key.data()) != 0) {
      std::abort();
    }
  }
};

bool sodium_ready(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return false;
  }
  return true;
}

void BM_Ratio_MlKem768_KeyGen(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  std::array<uint8_t, mlkem::kSeedSize> d = filled<mlkem::kSeedSize>(1);
  const std::array<uint8_t, mlkem::kSeedSize> z = filled<mlkem::kSeedSize>(2);
  interleaved(
      state,
      [&] {
        const mlkem::DecapsulationKey dk = mlkem::key_gen_internal(d, z);
        d[0] ^= dk.encapsulation_key().bytes()[0];
      },
      X25519Reference());
}

// Encaps from the 1184-byte ek, as BM_MlKem768_Encaps.
void BM_Ratio_MlKem768_Encaps(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::EncapsulationKeyBytes ek = dk.encapsulation_key().bytes();
  std::array<uint8_t, mlkem::kMessageSize> m = filled<mlkem::kMessageSize>(3);
  interleaved(
      state,
      [&] {
        auto parsed = mlkem::parse_encapsulation_key(ek);
        if (!parsed) {
          std::abort();
        }
        m[0] ^= mlkem::encaps_internal(*parsed, m).ciphertext[0];
      },
      X25519Reference());
}

// Decaps from the 2400-byte dk, as BM_MlKem768_Decaps.
void BM_Ratio_MlKem768_Decaps(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const mlkem::DecapsulationKey dk =
      mlkem::key_gen_internal(filled<mlkem::kSeedSize>(1), filled<mlkem::kSeedSize>(2));
  const mlkem::DecapsulationKeyBytes dk_bytes = dk.bytes();
  const mlkem::Ciphertext c =
      mlkem::encaps_internal(dk.encapsulation_key(), filled<mlkem::kMessageSize>(3)).ciphertext;
  interleaved(
      state,
      [&] {
        auto parsed = mlkem::parse_decapsulation_key(dk_bytes.view());
        if (!parsed) {
          std::abort();
        }
        const mlkem::SharedSecret k = mlkem::decaps_internal(*parsed, c);
        benchmark::DoNotOptimize(k.data());
      },
      X25519Reference());
}

// X-Wing key generation from the 32-byte seed as far as the public key, as
// BM_XWing_DerivePublicKey: the seed's expansion, ML-KEM-768 key generation and one X25519
// multiplication by the base point.
void BM_Ratio_XWing_KeyGen(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  interleaved(
      state,
      [&] {
        const xwing::PublicKeyBytes public_key = xwing::derive_public_key(seed);
        seed[0] ^= public_key[0];
      },
      X25519Reference());
}

// X-Wing decapsulation from the 32-byte seed, as BM_XWing_Decaps.
void BM_Ratio_XWing_Decaps(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const std::array<uint8_t, xwing::kSeedSize> seed = filled<xwing::kSeedSize>(1);
  const auto parsed = xwing::parse_public_key(xwing::derive_public_key(seed));
  if (!parsed) {
    state.SkipWithError("parse_public_key failed");
    return;
  }
  const xwing::Ciphertext ciphertext =
      xwing::encapsulate_derand(*parsed, filled<xwing::kEncapsulationSeedSize>(2)).ciphertext;
  interleaved(
      state,
      [&] {
        const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed);
        const xwing::SharedSecret shared_secret = xwing::decapsulate(secret_key, ciphertext);
        benchmark::DoNotOptimize(shared_secret.data());
      },
      X25519Reference());
}

// X-Wing decapsulation through a recipient key expanded once beforehand (keyring::RecipientKey),
// as a decryption with a long-lived key handle does it: ML-KEM-768 decapsulation, one X25519
// multiplication and the combiner, nothing derived from the seed.
void BM_Ratio_XWing_Decaps_ExpandedKey(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const keyring::RecipientKey key =
      keyring::RecipientKey::expand(*keyring::seed_from_bytes(filled<xwing::kSeedSize>(1)));
  const auto parsed = xwing::parse_public_key(key.public_key());
  if (!parsed) {
    state.SkipWithError("parse_public_key failed");
    return;
  }
  const xwing::Ciphertext ciphertext =
      xwing::encapsulate_derand(*parsed, filled<xwing::kEncapsulationSeedSize>(2)).ciphertext;
  interleaved(
      state,
      [&] {
        const xwing::SharedSecret shared_secret = xwing::decapsulate(key.xwing_key(), ciphertext);
        benchmark::DoNotOptimize(shared_secret.data());
      },
      X25519Reference());
}

// nemb_decrypt of a 1 KiB object for one recipient through the public header, end to end (the
// container parsed, the recipient's entry opened, the header authenticated and the payload
// decrypted into a fresh buffer).
void BM_Ratio_Nemb_Decrypt_1KiB(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const SmallObject& object = small_object();
  interleaved(
      state, [&] { object.decrypt(); }, X25519Reference());
}

// The parts of that decryption alone (object_parts.h).
void BM_Ratio_Nemb_Decrypt_1KiB_Parts(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  DecryptParts parts = small_object().decrypt_parts();
  interleaved(state, parts, X25519Reference());
}

// nemb_encrypt of the same object to its one recipient, end to end with a fresh output.
void BM_Ratio_Nemb_Encrypt_1KiB(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const SmallObject& object = small_object();
  interleaved(
      state, [&] { object.encrypt(); }, X25519Reference());
}

const mldsa::KeyPair& mldsa_pair() {
  static const mldsa::KeyPair pair = mldsa::key_gen_internal(filled<mldsa::kSeedSize>(51));
  return pair;
}

void BM_Ratio_MlDsa65_KeyGen(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  std::array<uint8_t, mldsa::kSeedSize> xi = filled<mldsa::kSeedSize>(52);
  uint64_t counter = 0;
  interleaved(
      state,
      [&] {
        store_be64(xi.data(), ++counter);
        const mldsa::KeyPair pair = mldsa::key_gen_internal(xi);
        benchmark::DoNotOptimize(pair.public_key.data());
      },
      Ed25519VerifyReference());
}

// A new message every call, so the ratio covers the spread of the rejection loop.
void BM_Ratio_MlDsa65_Sign(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(53);
  uint64_t counter = 0;
  interleaved(
      state,
      [&] {
        store_be64(message.data(), ++counter);
        const mldsa::Signature signature = mldsa::sign(mldsa_pair().signing_key, message);
        benchmark::DoNotOptimize(signature.data());
      },
      Ed25519VerifyReference());
}

void BM_Ratio_MlDsa65_Verify_ParsedKey(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(54);
  const mldsa::Signature signature = mldsa::sign(mldsa_pair().signing_key, message);
  const auto key = mldsa::parse_verifying_key(mldsa_pair().public_key);
  interleaved(
      state,
      [&] {
        if (!mldsa::verify(*key, message, signature)) {
          std::abort();
        }
      },
      Ed25519VerifyReference());
}

void BM_Ratio_Hybrid_Verify_ParsedKey(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const sign::HybridSigningKey signing_key =
      sign::derive_signing_key(sign::SigningSeed(filled<32>(41)));
  const std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(10);
  const sign::HybridSignature signature =
      sign::sign(signing_key, as_bytes("bench context"), message);
  const auto key =
      sign::parse_verifying_key(sign::encode_verifying_key(signing_key.verifying_key()));
  interleaved(
      state,
      [&] {
        if (!sign::verify(*key, as_bytes("bench context"), message, signature)) {
          std::abort();
        }
      },
      Ed25519VerifyReference());
}

void BM_Ratio_Hybrid_Sign(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  const sign::HybridSigningKey signing_key =
      sign::derive_signing_key(sign::SigningSeed(filled<32>(41)));
  std::array<uint8_t, kMessageSize> message = filled<kMessageSize>(11);
  uint64_t counter = 0;
  interleaved(
      state,
      [&] {
        store_be64(message.data(), ++counter);
        const sign::HybridSignature signature =
            sign::sign(signing_key, as_bytes("bench context"), message);
        benchmark::DoNotOptimize(signature.data());
      },
      Ed25519VerifyReference());
}

// The two references alone, timed as inside the interleaved benchmarks.
void BM_Ratio_Reference_X25519(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  alone(state, X25519Reference());
}

void BM_Ratio_Reference_Ed25519Verify(benchmark::State& state) {
  if (!sodium_ready(state)) {
    return;
  }
  alone(state, Ed25519VerifyReference());
}

void ratio(benchmark::internal::Benchmark* b) { b->UseManualTime()->Apply(repeated); }

BENCHMARK(BM_Ratio_Reference_X25519)->Apply(ratio);
BENCHMARK(BM_Ratio_MlKem768_KeyGen)->Apply(ratio);
BENCHMARK(BM_Ratio_MlKem768_Encaps)->Apply(ratio);
BENCHMARK(BM_Ratio_MlKem768_Decaps)->Apply(ratio);
BENCHMARK(BM_Ratio_XWing_KeyGen)->Apply(ratio);
BENCHMARK(BM_Ratio_XWing_Decaps)->Apply(ratio);
BENCHMARK(BM_Ratio_XWing_Decaps_ExpandedKey)->Apply(ratio);
BENCHMARK(BM_Ratio_Nemb_Decrypt_1KiB)->Apply(ratio);
BENCHMARK(BM_Ratio_Nemb_Decrypt_1KiB_Parts)->Apply(ratio);
BENCHMARK(BM_Ratio_Nemb_Encrypt_1KiB)->Apply(ratio);
BENCHMARK(BM_Ratio_Reference_Ed25519Verify)->Apply(ratio);
BENCHMARK(BM_Ratio_MlDsa65_KeyGen)->Apply(ratio);
BENCHMARK(BM_Ratio_MlDsa65_Sign)->Apply(ratio);
BENCHMARK(BM_Ratio_MlDsa65_Verify_ParsedKey)->Apply(ratio);
BENCHMARK(BM_Ratio_Hybrid_Sign)->Apply(ratio);
BENCHMARK(BM_Ratio_Hybrid_Verify_ParsedKey)->Apply(ratio);

}  // namespace
}  // namespace nemb::bench
