#include "nemb-object/stream.h"

#include "nemb-base/fault.h"

namespace nemb::object {

Result<size_t, ObjectError> StreamReader::fill(MutableByteView buffer) {
  size_t got = 0;
  while (got < buffer.size() && !ended_) {
    auto read = input_.read(buffer.subspan(got));
    if (!read) {
      return fail(std::move(read).error());
    }
    check(*read <= buffer.size() - got, "input stream read past its buffer");
    if (*read == 0) {
      ended_ = true;
    }
    got += *read;
  }
  return got;
}

Result<bool, ObjectError> StreamReader::at_end(MutableByteView scratch) {
  check(!scratch.empty(), "end of input probed without room");
  if (ended_) {
    return true;
  }
  auto read = input_.read(scratch);
  if (!read) {
    return fail(std::move(read).error());
  }
  check(*read <= scratch.size(), "input stream read past its buffer");
  ended_ = *read == 0;
  return ended_;
}

Status<ObjectError> StreamReader::rewind() {
  ended_ = false;
  return input_.rewind();
}

}  // namespace nemb::object
