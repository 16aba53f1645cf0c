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
