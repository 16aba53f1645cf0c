// Checks of the value bounds that the lattice code states in its comments ("Input: |f[i]| < q"),
// made where values cross a function boundary, in builds with assertions (NDEBUG undefined: the
// debug, sanitizer and constant-time presets). Release builds compile them out.
//
// Coefficients are often secret. check_bounds therefore computes its verdict over the whole
// array without a branch and branches only on that one verdict, declassified first: it is the
// same ("within bounds") for every input unless the code is wrong, so it reveals nothing, and
// the constant-time check keeps running with the checks in place. check_value, for single values
// inside the arithmetic helpers, branches on the value itself; it is also compiled out in the
// constant-time build, where those helpers run on secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"

#if !defined(NDEBUG)
#define NEMB_CHECK_BOUNDS 1
#if !defined(NEMB_CT_TESTING)
#define NEMB_CHECK_VALUES 1
#endif
#endif

namespace nemb::crypto {

// within_bounds returns 1 if lo ≤ a[i] ≤ hi for every i, else 0, without a branch on the values.
template <typename Coefficients>
uint32_t within_bounds(const Coefficients& a, int64_t lo, int64_t hi) noexcept {
  uint64_t outside = 0;
  for (const auto c : a) {
    const auto v = static_cast<int64_t>(c);
    // Both differences fit in 64 bits; the top bit of each is set when v is out of range.
    outside |= static_cast<uint64_t>(v - lo) | static_cast<uint64_t>(hi - v);
  }
  return static_cast<uint32_t>((outside >> 63) ^ 1);
}

// check_bounds faults with `what` unless lo ≤ a[i] ≤ hi for every coefficient a[i], in builds
// with bound checks; elsewhere it does nothing. See the header comment for why the one branch
// reveals nothing about secret coefficients.
template <typename Coefficients>
inline void check_bounds([[maybe_unused]] const Coefficients& a, [[maybe_unused]] int64_t lo,
                         [[maybe_unused]] int64_t hi, [[maybe_unused]] const char* what,
                         [[maybe_unused]] SourceLocation where = SourceLocation::current()) {
#ifdef NEMB_CHECK_BOUNDS
  check(ct::declassify_value(within_bounds(a, lo, hi)) == 1, what, where);
#endif
}

// check_value faults with `what` unless lo ≤ v ≤ hi, in builds with value checks (assertions on,
// constant-time check off); elsewhere, and during constant evaluation, it does nothing.
constexpr void check_value([[maybe_unused]] int64_t v, [[maybe_unused]] int64_t lo,
                           [[maybe_unused]] int64_t hi, [[maybe_unused]] const char* what,
                           [[maybe_unused]] SourceLocation where = SourceLocation::current()) {
#ifdef NEMB_CHECK_VALUES
  if (!std::is_constant_evaluated()) {
    check(v >= lo && v <= hi, what, where);
  }
#endif
}

}  // namespace nemb::crypto
