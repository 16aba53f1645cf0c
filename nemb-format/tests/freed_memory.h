// FreedMemoryWatch records whether a block released through operator delete while the watch is
// alive still held a given run of bytes: it shows that a decoder wipes what it copied before it
// frees it, on the paths that fail as well. Only one may be alive at a time.
#pragma once

#include "nemb-base/bytes.h"

namespace nemb::test {

class FreedMemoryWatch {
 public:
  // The run must outlive the watch.
  explicit FreedMemoryWatch(ByteView run);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // freed_unwiped says whether a block that held the run was released since the watch began.
  bool freed_unwiped() const;
};

}  // namespace nemb::test
