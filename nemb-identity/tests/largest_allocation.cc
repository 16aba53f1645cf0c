// Replaces the global operator new of the identity test executable with one that records the
// largest request while a LargestAllocation is alive; otherwise it only forwards to malloc.
#include "nemb-identity/tests/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_tracking{false};
std::atomic<size_t> g_largest{0};

void* allocate(std::size_t size) {
  if (g_tracking.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace nemb::identity::test {

LargestAllocation::LargestAllocation() {
  g_largest.store(0);
  g_tracking.store(true);
}

LargestAllocation::~LargestAllocation() { g_tracking.store(false); }

size_t LargestAllocation::bytes() const { return g_largest.load(); }

}  // namespace nemb::identity::test
