// Storage behind NembBuffer. buffer.cc is the only file that allocates or frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb.h"

#include "nemb-base/bytes.h"

namespace nemb::ffi {

// OutputBuffer owns the storage of a result until it is handed to the caller. Until then its
// destructor wipes the bytes written so far and releases the block, so an export that fails or
// faults after building it leaks and leaves nothing. An OutputBuffer of capacity 0 owns no
// storage and becomes the empty buffer {nullptr, 0, 0}.
class OutputBuffer {
 public:
  OutputBuffer() noexcept = default;
  ~OutputBuffer();
  OutputBuffer(OutputBuffer&& other) noexcept;
  OutputBuffer& operator=(OutputBuffer&& other) noexcept;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // with_capacity allocates `capacity` bytes and holds none of them yet.
  static OutputBuffer with_capacity(size_t capacity);
  // copy_of allocates exactly bytes.size() bytes (len == capacity) and copies `bytes` in.
  static OutputBuffer copy_of(ByteView bytes);

  // append copies bytes after those already held; going past the capacity is a fault.
  void append(ByteView bytes);
  // extend adds `count` bytes to those held and returns them, for the caller to fill in place;
  // going past the capacity is a fault.
  MutableByteView extend(size_t count);

  ByteView view() const noexcept { return {data_, len_}; }
  size_t size() const noexcept { return len_; }
  size_t capacity() const noexcept { return capacity_; }

  // release hands the storage over as a NembBuffer and leaves this OutputBuffer empty.
  NembBuffer release() noexcept;

 private:
  void reset() noexcept;

  uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t capacity_ = 0;
};

// commit writes a finished buffer to an out-parameter. It cannot fail, so it is the last step of
// an export, after every result has been built.
inline void commit(NembBuffer* out, OutputBuffer&& buffer) noexcept { *out = buffer.release(); }

}  // namespace nemb::ffi
