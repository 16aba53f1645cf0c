// LargestAllocation records the largest single request to operator new made while it is alive.
// The identity tests use it to show that a declared count cannot make a decoder reserve memory
// that the input does not justify. Only one may be alive at a time.
#pragma once

#include <cstddef>

namespace nemb::identity::test {

class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  size_t bytes() const;
};

}  // namespace nemb::identity::test
