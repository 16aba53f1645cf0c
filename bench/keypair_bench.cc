// nemb_keypair_generate through the public header and the shared library, as a C caller runs it:
// a fresh seed from the operating system, the X-Wing public key, the handle and the buffer.
#include <benchmark/benchmark.h>

#include "nemb.h"

#include "bench/bench_util.h"

namespace nemb::bench {
namespace {

void BM_Nemb_KeypairGenerate(benchmark::State& state) {
  for (auto _ : state) {
    NembSecretKey* secret = nullptr;
    NembBuffer public_key = nemb_buffer_empty();
    if (nemb_keypair_generate(&secret, &public_key) != NEMB_OK) {
      state.SkipWithError("nemb_keypair_generate failed");
      break;
    }
    benchmark::DoNotOptimize(public_key.data);
    nemb_buffer_free(&public_key);
    nemb_secret_key_free(secret);
  }
}
BENCHMARK(BM_Nemb_KeypairGenerate)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
