// Streams supplied by the caller, through which objects of any size move in constant memory: an
// InputStream gives plaintext or container bytes, a PositionedInput container bytes at chosen
// offsets, an OutputStream takes container or plaintext bytes. The object operations never keep
// a stream after they return.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-object/object_error.h"

namespace nemb::object {

// InputStream is a source of bytes read from its start to its end.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // read writes up to buffer.size() bytes (at least one when buffer is not empty, unless the
  // input has ended) and returns how many; 0 means the end of the input. ReadFailed when the
  // input fails.
  virtual Result<size_t, ObjectError> read(MutableByteView buffer) = 0;
  // rewind starts the input again at its first byte, for a second reading of the same bytes.
  // RewindFailed when the input cannot go back.
  virtual Status<ObjectError> rewind() = 0;
};

// PositionedInput is a source of a known number of bytes read at the offsets the reader needs, in
// any order: what walking a stored container without reading all of it takes.
class PositionedInput {
 public:
  virtual ~PositionedInput() = default;
  // size is the number of bytes the input holds.
  virtual uint64_t size() const = 0;
  // read_at fills all of `buffer` with the bytes from `offset` on; the caller keeps the range
  // within size(). ReadFailed when the input fails, or ends before the range does.
  virtual Status<ObjectError> read_at(uint64_t offset, MutableByteView buffer) = 0;
};

// OutputStream takes bytes in order.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // write takes all of `bytes`; WriteFailed when the output fails.
  virtual Status<ObjectError> write(ByteView bytes) = 0;
};

// StreamReader reads an InputStream in whole pieces and remembers its end, so that the stream is
// never read again once it has reported its end.
class StreamReader {
 public:
  explicit StreamReader(InputStream& input) : input_(input) {}

  // fill reads until `buffer` is full or the input ends, and returns the number of bytes read:
  // fewer than buffer.size() only at the end of the input.
  Result<size_t, ObjectError> fill(MutableByteView buffer);

  // at_end reports whether the input has ended. Unless the end was already seen, it reads once
  // into `scratch` (which must not be empty); bytes found there mean the input goes on.
  Result<bool, ObjectError> at_end(MutableByteView scratch);

  // rewind starts the input again; the end has not been seen afterwards.
  Status<ObjectError> rewind();

 private:
  InputStream& input_;
  bool ended_ = false;
};

}  // namespace nemb::object
