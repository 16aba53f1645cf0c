// Constant-time helpers, and the markers with which the constant-time check poisons secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"

#ifdef NEMB_CT_TESTING
#include <valgrind/memcheck.h>
#endif

namespace nemb {

// value_barrier hides a value from the optimiser so that a mask built from it is not turned back
// into a branch.
template <typename T>
inline T value_barrier(T v) noexcept {
  __asm__("" : "+r"(v) : /* no inputs */);
  return v;
}

// ct_mask_u32 returns 0xffffffff if bit is 1 and 0 if bit is 0. bit must be 0 or 1.
inline uint32_t ct_mask_u32(uint32_t bit) noexcept { return 0u - value_barrier(bit); }

// ct_is_zero_u32 returns 1 if v == 0, else 0, without a branch.
inline uint32_t ct_is_zero_u32(uint32_t v) noexcept {
  const uint64_t x = value_barrier(static_cast<uint64_t>(v));
  return static_cast<uint32_t>((x - 1) >> 63);
}

// ct_equal returns whether two views hold the same bytes. The time depends on the lengths only.
[[nodiscard]] bool ct_equal(ByteView a, ByteView b) noexcept;

// ct_select copies `a` into `out` where `select_a` is 1 and `b` where it is 0, without a branch.
// All three views have the same length.
void ct_select(std::span<uint8_t> out, ByteView a, ByteView b, uint8_t select_a) noexcept;

namespace ct {

// mark_secret tells the constant-time check that the bytes are secret: any branch or memory index
// that depends on them is reported. It does nothing in ordinary builds.
inline void mark_secret([[maybe_unused]] const void* data, [[maybe_unused]] size_t size) noexcept {
#ifdef NEMB_CT_TESTING
  VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}
inline void mark_secret(ByteView bytes) noexcept { mark_secret(bytes.data(), bytes.size()); }

// declassify marks bytes as public again. Every call in library code says why the value may be
// published.
inline void declassify([[maybe_unused]] const void* data, [[maybe_unused]] size_t size) noexcept {
#ifdef NEMB_CT_TESTING
  VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}
inline void declassify(ByteView bytes) noexcept { declassify(bytes.data(), bytes.size()); }

// declassify_value returns a copy of a secret-derived value that may be branched on.
template <typename T>
inline T declassify_value(T v) noexcept {
  declassify(&v, sizeof(v));
  return v;
}

}  // namespace ct
}  // namespace nemb
