// The argument-checking prologue of the exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"

namespace nemb::ffi {

// ArgumentChecks collects the checks an export runs on its C arguments before any other work:
// one call per parameter, in the order of the parameter list, then one `if (args.failed())`
// returning NEMB_ERR_INVALID_ARGUMENT. After the first failure the remaining calls check nothing
// and return empty values, which the export never uses.
class ArgumentChecks {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  // bytes views a (pointer, length) input of at most `limit` bytes (inclusive). A length of 0 is
  // the empty input whatever the pointer; a null pointer with a nonzero length fails.
  ByteView bytes(const uint8_t* data, size_t len, size_t limit);

  // required_bytes is bytes() without a limit for an input whose pointer must never be null, not
  // even with a length of 0.
  ByteView required_bytes(const uint8_t* data, size_t len);

  // exact_size fails unless `view` has exactly `size` bytes (a fixed-size key or signature).
  void exact_size(ByteView view, size_t size);

  // required fails if a mandatory pointer (an out-parameter, a handle) is null.
  void required(const void* pointer);

  // required fails if a mandatory callback is null.
  template <typename R, typename... Params>
  void required(R (*callback)(Params...)) {
    if (callback == nullptr) {
      failed_ = true;
    }
  }

  // utf8 measures a mandatory NUL-terminated string and validates it as UTF-8; a null pointer, a
  // string longer than `limit` bytes or invalid UTF-8 fails. The view excludes the NUL.
  std::string_view utf8(const char* text, size_t limit = kNoLimit);

  // optional_utf8 is utf8() for an optional string: null is accepted and returns nothing.
  std::optional<std::string_view> optional_utf8(const char* text, size_t limit = kNoLimit);

  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  bool failed_ = false;
};

// fixed_view turns a view whose size exact_size() has checked into a fixed-extent view; a size
// mismatch is an internal fault.
template <size_t N>
FixedView<N> fixed_view(ByteView view) {
  check(view.size() == N, "fixed_view on a view of the wrong size");
  return view.first<N>();
}

}  // namespace nemb::ffi
