// Fixed-size views of vector fields, for the primitives that take their inputs as FixedView<N>.
#pragma once

#include <cstddef>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"

namespace nemb::test {

// fixed views a vector field as a fixed-size input. A field of another size is a broken vector
// file (or a test reading the wrong field), so it faults rather than reading past the end.
template <size_t N>
FixedView<N> fixed(const Bytes& b) {
  check(b.size() == N, "vector field has an unexpected length");
  return FixedView<N>(b.data(), N);
}

}  // namespace nemb::test
