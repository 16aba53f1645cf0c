// Helpers shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace nemb::bench {

// kRepetitions runs of each benchmark give the median (and mean and spread) that run.sh reads.
constexpr int kRepetitions = 5;

// repeated applies the settings every benchmark here uses.
inline void repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

// thread_cpu_seconds is the CPU time of the calling thread, for benchmarks that time an operation
// and its reference inside the same iterations, so that both see the same state of the machine.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// interleaved times `op` and its reference `ref` in alternating batches of `batch` calls within
// every iteration, each batch in thread CPU time, so that both see the machine in the same state
// (on a shared virtual machine the speed of a core drifts by tens of percent between benchmarks
// run a few seconds apart). The iteration time is the whole iteration; the counters are `op_us`,
// one `op` in microseconds, `ref_us`, one `ref` in microseconds inside the same iterations, and
// `ratio`, op over ref. Register such benchmarks with UseManualTime(); alone() times a reference
// the same way without an operation, so that a disturbed interleaved reference shows.
template <typename Op, typename Ref>
void interleaved(benchmark::State& state, Op&& op, Ref&& ref, int batch = 16) {
  double op_seconds = 0;
  double ref_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    for (int i = 0; i < batch; ++i) {
      op();
    }
    const double middle = thread_cpu_seconds();
    for (int i = 0; i < batch; ++i) {
      ref();
    }
    const double end = thread_cpu_seconds();
    state.SetIterationTime(end - start);
    op_seconds += middle - start;
    ref_seconds += end - middle;
  }
  state.counters["op_us"] = op_seconds / static_cast<double>(state.iterations()) / batch * 1e6;
  state.counters["ref_us"] = ref_seconds / static_cast<double>(state.iterations()) / batch * 1e6;
  state.counters["ratio"] = op_seconds / ref_seconds;
}

// alone times `ref` as interleaved() does, in batches of `batch` calls in thread CPU time, but
// with nothing between the batches. The counter `ref_us` is one call in microseconds.
template <typename Ref>
void alone(benchmark::State& state, Ref&& ref, int batch = 16) {
  double ref_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    for (int i = 0; i < batch; ++i) {
      ref();
    }
    const double end = thread_cpu_seconds();
    state.SetIterationTime(end - start);
    ref_seconds += end - start;
  }
  state.counters["ref_us"] = ref_seconds / static_cast<double>(state.iterations()) / batch * 1e6;
}

// interleaved_gib times one call of `op` and one of `ref` in every iteration, each in thread CPU
// time, and reports both times and their ratio; `setup` runs before `op`, outside the timing.
template <typename Setup, typename Op, typename Ref>
void interleaved_gib(benchmark::State& state, Setup&& setup, Op&& op, Ref&& ref) {
  double op_seconds = 0;
  double ref_seconds = 0;
  for (auto _ : state) {
    setup();
    const double start = thread_cpu_seconds();
    if (!op()) {
      state.SkipWithError("the operation failed");
      return;
    }
    const double middle = thread_cpu_seconds();
    if (!ref()) {
      state.SkipWithError("the reference failed");
      return;
    }
    const double end = thread_cpu_seconds();
    state.SetIterationTime(end - start);
    op_seconds += middle - start;
    ref_seconds += end - middle;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["op_ms"] = op_seconds / n * 1e3;
  state.counters["ref_ms"] = ref_seconds / n * 1e3;
  state.counters["ratio"] = op_seconds / ref_seconds;
}

// filled returns N bytes that differ from position to position and from seed to seed.
template <size_t N>
std::array<uint8_t, N> filled(uint8_t seed) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint8_t>(i * 167 + seed * 29 + 1);
  }
  return out;
}

}  // namespace nemb::bench
