// Streamed signatures of 1 GiB between memory callbacks, each against the bare hashing it cannot
// avoid, timed in the same iterations: nemb_sign_stream against two SHA-512 passes and one
// SHAKE256 pass over the same bytes (Ed25519's nonce and k, ML-DSA-65's μ), nemb_verify_stream
// against one SHA-512 and one SHAKE256 pass. The references run the primitives the library runs
// (libcrypto's SHA-512, our Keccak) in the 64 KiB pieces the library reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::bench {
namespace {

constexpr size_t kSize = size_t{1} << 30;
constexpr size_t kPiece = 65536;

struct MemoryMessage {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int32_t read_message(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* m = static_cast<MemoryMessage*>(ctx);
  const size_t n = std::min(capacity, m->bytes->size() - m->at);
  std::memcpy(buf, m->bytes->data() + m->at, n);
  m->at += n;
  *got = n;
  return 0;
}

int32_t rewind_message(void* ctx) {
  static_cast<MemoryMessage*>(ctx)->at = 0;
  return 0;
}

std::vector<uint8_t> message() {
  std::vector<uint8_t> out(kSize);
  for (size_t i = 0; i < kSize; ++i) {
    out[i] = static_cast<uint8_t>(i * 31 + (i >> 13));
  }
  return out;
}

NembSigningIdentity* identity() {
  static NembSigningIdentity* const opened = [] {
    const std::array<uint8_t, 32> seed = filled<32>(61);
    NembSigningIdentity* handle = nullptr;
    if (nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &handle) != NEMB_OK) {
      std::abort();
    }
    return handle;
  }();
  return opened;
}

// sha512_pass and shake256_pass hash the message in the pieces the library reads it in.
bool sha512_pass(const std::vector<uint8_t>& bytes) {
  crypto::Sha512 hash;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    hash.update(ByteView(bytes).subspan(at, std::min(kPiece, bytes.size() - at)));
  }
  const SecretArray<crypto::kSha512Size> digest = hash.finish();
  benchmark::DoNotOptimize(digest.data());
  return true;
}

bool shake256_pass(const std::vector<uint8_t>& bytes) {
  crypto::keccak::Sponge sponge = crypto::keccak::Sponge::shake256();
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    sponge.absorb(ByteView(bytes).subspan(at, std::min(kPiece, bytes.size() - at)));
  }
  sponge.finalize();
  std::array<uint8_t, 64> mu{};
  sponge.squeeze(mu);
  benchmark::DoNotOptimize(mu.data());
  return true;
}

// nemb_sign_stream (range 0) or nemb_verify_stream (range 1) of 1 GiB.
void BM_Sign_Stream(benchmark::State& state) {
  const bool verifying = state.range(0) == 1;
  const std::vector<uint8_t> bytes = message();
  const std::array<uint8_t, 4> context = {'b', 'e', 'n', 'c'};
  NembBuffer public_key = nemb_buffer_empty();
  NembBuffer signature = nemb_buffer_empty();
  MemoryMessage first{&bytes};
  if (nemb_signing_identity_public(identity(), &public_key) != NEMB_OK ||
      nemb_sign_stream(identity(), context.data(), context.size(), read_message, rewind_message,
                       &first, &signature, nullptr) != NEMB_OK) {
    state.SkipWithError("setting up failed");
    return;
  }
  interleaved_gib(
      state, [] {},
      [&] {
        MemoryMessage in{&bytes};
        if (verifying) {
          return nemb_verify_stream(public_key.data, public_key.len, context.data(), context.size(),
                                    read_message, &in, signature.data, signature.len,
                                    nullptr) == NEMB_OK;
        }
        NembBuffer out = nemb_buffer_empty();
        const bool ok = nemb_sign_stream(identity(), context.data(), context.size(), read_message,
                                         rewind_message, &in, &out, nullptr) == NEMB_OK;
        nemb_buffer_free(&out);
        return ok;
      },
      [&] {
        if (verifying) {
          return sha512_pass(bytes) && shake256_pass(bytes);
        }
        return sha512_pass(bytes) && sha512_pass(bytes) && shake256_pass(bytes);
      });
  nemb_buffer_free(&public_key);
  nemb_buffer_free(&signature);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Sign_Stream)
    ->ArgName("verify")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nemb::bench
