#include "nemb-crypto/stack_wipe.h"

#include "nemb-base/secret.h"

namespace nemb::crypto {

// Not inlined, so that its frame, and the block allocated in it, begin right below the caller's
// frame, where the callee frames to be wiped were.
[[gnu::noinline]] void wipe_stack(size_t bytes) noexcept {
  void* block = __builtin_alloca(bytes);
  secure_wipe(block, bytes);
  // The block is used after the wipe as far as the compiler knows, so the wipe stays.
  __asm__ volatile("" : : "r"(block) : "memory");
}

}  // namespace nemb::crypto
