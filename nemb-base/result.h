// Result<T, E>: a value or an error, returned by every operation that can fail on input.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "nemb-base/fault.h"

namespace nemb {

// Failure<E> wraps an error so that Result<T, E> is unambiguous even when T and E are the same
// type. Build it with fail(e).
template <typename E>
struct Failure {
  E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <typename F>
  Result(Failure<F> failure)  // NOLINT: implicit
      : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  explicit operator bool() const noexcept { return state_.index() == 0; }
  bool ok() const noexcept { return state_.index() == 0; }

  // value and error fault when read on the wrong side.
  T& value() & {
    check(ok(), "Result::value read on an error");
    return *std::get_if<0>(&state_);
  }
  const T& value() const& {
    check(ok(), "Result::value read on an error");
    return *std::get_if<0>(&state_);
  }
  T&& value() && {
    check(ok(), "Result::value read on an error");
    return std::move(*std::get_if<0>(&state_));
  }
  const E& error() const& {
    check(!ok(), "Result::error read on a success");
    return *std::get_if<1>(&state_);
  }
  E&& error() && {
    check(!ok(), "Result::error read on a success");
    return std::move(*std::get_if<1>(&state_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

// Status<E> is the result of an operation that returns nothing on success.
template <typename E>
using Status = Result<std::monostate, E>;

// ok_status is the successful Status.
inline std::monostate ok_status() { return {}; }

}  // namespace nemb
