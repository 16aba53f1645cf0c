// Identity logs and epoch chains. A log of n entries in which one device signs every entry (it
// creates the identity, then adds and removes a second device in turn) is decoded and replayed,
// and its per-entry time set against bare hybrid verifications of the same entries measured in
// the same iterations. A chain of 1,000,000 epochs is verified next to SHA-256 (OpenSSL, through
// the wrapper) of the same per-epoch bytes. Times are thread CPU times, so that other processes
// on the machine distort them less.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_util.h"
#include "nemb-base/bytes.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-identity/tests/log_builder.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::bench {
namespace {

namespace id = identity;

// BenchLog is a signed log with the message of each entry, for the bare verifications.
struct BenchLog {
  Bytes bytes;
  std::vector<Bytes> messages;
};

struct BenchKeys {
  id::test::TestDevice signer = id::test::make_device(201);
  id::test::TestDevice other = id::test::make_device(202);
  id::test::TestDevice recovery = id::test::make_device(203);
};

const BenchKeys& keys() {
  static const BenchKeys k;
  return k;
}

const BenchLog& bench_log(size_t entries) {
  static std::map<size_t, std::unique_ptr<BenchLog>> logs;
  auto& slot = logs[entries];
  if (!slot) {
    const BenchKeys& k = keys();
    id::test::LogBuilder builder;
    builder.create(k.signer, "bench signer");
    for (size_t i = 1; i < entries; ++i) {
      if (i % 2 == 1) {
        builder.add(k.signer, k.other, "bench device");
      } else {
        builder.remove(k.signer, k.other.id);
      }
    }
    auto log = std::make_unique<BenchLog>();
    id::LinkHash prev{};
    for (const id::IdentityEntry& entry : builder.log().entries) {
      log->messages.push_back(id::entry_message(prev, entry));
      prev = entry.link;
    }
    log->bytes = builder.bytes();
    slot = std::move(log);
  }
  return *slot;
}

// Decoding and replaying a whole log, as nemb_identity_verify does after parsing the recovery key,
// timed in thread CPU time. Each iteration then checks the same entries' signatures alone (the
// signer's key parsed beforehand, the messages built beforehand), so that the reference runs under
// the same load as the log; `ratio` is the log's time over the bare verifications' time.
void BM_IdentityLog_Verify(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  const BenchLog& log = bench_log(entries);
  const sign::HybridVerifyingKey& recovery = keys().recovery.key.verifying_key();
  const auto signer = sign::parse_verifying_key(keys().signer.encoding);
  double log_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    auto decoded = id::decode_log(log.bytes);
    if (!decoded) {
      state.SkipWithError("decode_log failed");
      break;
    }
    const auto devices = id::replay(decoded->entries, recovery);
    if (!devices || devices->size() != (entries % 2 == 0 ? 2u : 1u)) {
      state.SkipWithError("replay failed");
      break;
    }
    const double replayed = thread_cpu_seconds();
    for (size_t i = 0; i < entries; ++i) {
      if (!sign::verify(*signer, as_bytes(id::kEntryContext), log.messages[i],
                        decoded->entries[i].signature)) {
        state.SkipWithError("verify failed");
        return;
      }
    }
    const double bare = thread_cpu_seconds();
    state.SetIterationTime(replayed - start);
    log_seconds += replayed - start;
    bare_seconds += bare - replayed;
  }
  const auto n = static_cast<double>(entries) * static_cast<double>(state.iterations());
  state.counters["log_us_per_entry"] = log_seconds / n * 1e6;
  state.counters["bare_us_per_entry"] = bare_seconds / n * 1e6;
  state.counters["ratio"] = log_seconds / bare_seconds;
  state.counters["log_MiB"] = static_cast<double>(log.bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_IdentityLog_Verify)
    ->Arg(1000)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityLog_Verify)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Parsing a hybrid public key: what replaying an AddDevice entry would cost on top of its
// signature check if the added key were expanded at once rather than when the device first signs.
void BM_IdentityLog_ParseDeviceKey(benchmark::State& state) {
  for (auto _ : state) {
    const auto key = sign::parse_verifying_key(keys().other.encoding);
    benchmark::DoNotOptimize(key.ok());
  }
}
BENCHMARK(BM_IdentityLog_ParseDeviceKey)->Apply(repeated);

constexpr size_t kEpochs = 1000000;

const id::EpochChain& bench_chain() {
  static const id::EpochChain chain = id::test::make_chain(kEpochs, 3);
  return chain;
}

// Verifying a chain of 1,000,000 epochs, timed in thread CPU time, and in each iteration SHA-256
// (OpenSSL, one call per message) of the same bytes: the messages "NEMB/0.6 epoch chain" ‖ prev ‖
// be64(i) ‖ be64(1216) ‖ key, 1284 bytes each, laid out one after another beforehand. `ratio` is
// the chain's time over the hashing's.
void BM_EpochChain_Verify(benchmark::State& state) {
  const id::EpochChain& chain = bench_chain();
  constexpr size_t kMessageSize = id::kEpochChainLabel.size() + 32 + 8 + 8 + id::kEpochKeySize;
  Bytes messages;
  messages.reserve(kEpochs * kMessageSize);
  id::EpochHash prev{};
  for (size_t i = 0; i < kEpochs; ++i) {
    ByteWriter m(kMessageSize);
    m.append(id::kEpochChainLabel);
    m.append(prev);
    m.append_be64(i);
    m.append_be64(id::kEpochKeySize);
    m.append(chain[i].public_key);
    messages.insert(messages.end(), m.view().begin(), m.view().end());
    prev = chain[i].epoch_hash;
  }
  double chain_seconds = 0;
  double hash_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    if (!id::verify_chain(chain)) {
      state.SkipWithError("verify_chain failed");
      break;
    }
    const double verified = thread_cpu_seconds();
    for (size_t i = 0; i < kEpochs; ++i) {
      const auto digest =
          crypto::sha256(ByteView(messages).subspan(i * kMessageSize, kMessageSize));
      benchmark::DoNotOptimize(digest.data());
    }
    const double hashed = thread_cpu_seconds();
    state.SetIterationTime(verified - start);
    chain_seconds += verified - start;
    hash_seconds += hashed - verified;
  }
  const auto n = static_cast<double>(kEpochs) * static_cast<double>(state.iterations());
  state.counters["chain_ns_per_epoch"] = chain_seconds / n * 1e9;
  state.counters["sha256_ns_per_epoch"] = hash_seconds / n * 1e9;
  state.counters["ratio"] = chain_seconds / hash_seconds;
}
BENCHMARK(BM_EpochChain_Verify)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nemb::bench
