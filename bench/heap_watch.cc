// The global allocation functions of the benchmark program: plain malloc and free, which count
// the heap while HeapWatch is on. (Aligned allocations keep the standard library's.)
#include "bench/heap_watch.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  if (nemb::bench::HeapWatch::counting()) {
    nemb::bench::HeapWatch::note(static_cast<int64_t>(malloc_usable_size(p)));
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p != nullptr && nemb::bench::HeapWatch::counting()) {
    nemb::bench::HeapWatch::note(-static_cast<int64_t>(malloc_usable_size(p)));
  }
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
