// Replaces the global operator new and delete of the format test executable with malloc and free;
// while a FreedMemoryWatch is alive, delete first looks for the watched run in the block it
// releases.
#include "nemb-format/tests/freed_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<bool> g_seen{false};
nemb::ByteView g_run;

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void release(void* p, std::size_t size) noexcept {
  if (p != nullptr && g_watching.load()) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    if (std::search(bytes, bytes + size, g_run.begin(), g_run.end()) != bytes + size) {
      g_seen.store(true);
    }
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p, p == nullptr ? 0 : malloc_usable_size(p)); }
void operator delete[](void* p) noexcept { release(p, p == nullptr ? 0 : malloc_usable_size(p)); }
void operator delete(void* p, std::size_t size) noexcept { release(p, size); }
void operator delete[](void* p, std::size_t size) noexcept { release(p, size); }

namespace nemb::test {

FreedMemoryWatch::FreedMemoryWatch(ByteView run) {
  g_run = run;
  g_seen.store(false);
  g_watching.store(true);
}

FreedMemoryWatch::~FreedMemoryWatch() { g_watching.store(false); }

bool FreedMemoryWatch::freed_unwiped() const { return g_seen.load(); }

}  // namespace nemb::test
