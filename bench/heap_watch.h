// HeapWatch measures a library call's own heap: while it is on, the global operator new and
// delete of the benchmark program (heap_watch.cc), which the shared library's allocations reach
// too, count the bytes in use and keep the peak. Allocations made while `in_store` is set (inside
// a benchmark's own callbacks) are left out.
#pragma once

#include <atomic>
#include <cstdint>

namespace nemb::bench {

struct HeapWatch {
  static inline std::atomic<bool> on{false};
  static inline thread_local bool in_store = false;
  static inline std::atomic<int64_t> live{0};
  static inline std::atomic<int64_t> peak{0};

  static void note(int64_t bytes) {
    const int64_t now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  static bool counting() { return on.load(std::memory_order_relaxed) && !in_store; }
  // start begins a measurement; stop returns the peak above the start, in bytes.
  static void start() {
    live = 0;
    peak = 0;
    on = true;
  }
  static int64_t stop() {
    on = false;
    return peak.load();
  }
};

}  // namespace nemb::bench
