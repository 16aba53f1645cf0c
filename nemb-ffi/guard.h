// The internal-fault guard that every fallible export runs its body in.
#pragma once

#include <cstdint>
#include <utility>

#include "nemb.h"

namespace nemb::ffi {

// guarded runs an export's body and returns its result code. Anything that escapes the body (an
// InternalFault, or std::bad_alloc when memory runs out) is stopped here and becomes
// NEMB_ERR_PANIC. By the time the handler runs, unwinding has already wiped and released
// everything the body owned, and the body writes out-parameters only as its last, non-throwing
// step, so none has been written. The handler itself does nothing that could throw: the
// exception object is discarded when it ends, and if discarding it throws, noexcept ends the
// process rather than let an exception cross the C boundary. Nothing is logged.
template <typename Body>
int32_t guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return NEMB_ERR_PANIC;
  }
}

}  // namespace nemb::ffi
