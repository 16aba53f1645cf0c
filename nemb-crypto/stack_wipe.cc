#include "nemb-crypto/stack_wipe.h"

#include "nemb-base/secret.h"

namespace nemb::crypto {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kDepthScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kDepthScale = 4;
#else
constexpr size_t kDepthScale = 1;
#endif
#else
constexpr size_t kDepthScale = 1;
#endif

}  // namespace

// Not inlined, so that its frame, and the block allocated in it, begin right below the caller's
// frame, where the callee frames to be wiped were.
[[gnu::noinline]] void wipe_stack(size_t bytes) noexcept {
  const size_t depth = kDepthScale * bytes;
  void* block = __builtin_alloca(depth);
  secure_wipe(block, depth);
  // The block is used after the wipe as far as the compiler knows, so the wipe stays.
  __asm__ volatile("" : : "r"(block) : "memory");
}

}  // namespace nemb::crypto
