// Internal faults: broken invariants, never bad input. They unwind to the export guard, which
// turns them into NEMB_ERR_PANIC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace nemb {

// SourceLocation records where a fault was raised. It is built from the compiler builtins so that
// it works with every compiler we build with (clang 14 has no std::source_location).
struct SourceLocation {
  const char* file = "";
  const char* function = "";
  unsigned line = 0;

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          const char* function = __builtin_FUNCTION(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return SourceLocation{file, function, line};
  }
};

// InternalFault carries a static text only, so raising one builds no string.
class InternalFault final : public std::exception {
 public:
  InternalFault(const char* what, SourceLocation where) noexcept : what_(what), where_(where) {}
  const char* what() const noexcept override { return what_; }
  const SourceLocation& where() const noexcept { return where_; }

 private:
  const char* what_;
  SourceLocation where_;
};

// fault throws an InternalFault. `what` must be a string literal.
[[noreturn]] void fault(const char* what, SourceLocation where = SourceLocation::current());

// check raises a fault unless `invariant` holds.
inline void check(bool invariant, const char* what,
                  SourceLocation where = SourceLocation::current()) {
  if (!invariant) {
    fault(what, where);
  }
}

// checked_add, checked_sub and checked_mul are size arithmetic that faults on overflow.
template <typename T>
T checked_add(T a, T b, SourceLocation where = SourceLocation::current()) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) {
    fault("arithmetic overflow", where);
  }
  return r;
}

template <typename T>
T checked_sub(T a, T b, SourceLocation where = SourceLocation::current()) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) {
    fault("arithmetic underflow", where);
  }
  return r;
}

template <typename T>
T checked_mul(T a, T b, SourceLocation where = SourceLocation::current()) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) {
    fault("arithmetic overflow", where);
  }
  return r;
}

}  // namespace nemb
