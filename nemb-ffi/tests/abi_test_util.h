// Small helpers of the export-level tests, which see the library as a C caller does: they use
// nemb.h and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nemb.h"

namespace nemb_abi_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const NembBuffer& buffer) {
  return Bytes(buffer.data, buffer.data + buffer.len);
}

inline std::string text_of(const NembBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.len);
}

// take and take_text move a filled buffer's contents out and free the buffer.
inline Bytes take(NembBuffer& buffer) {
  Bytes out = bytes_of(buffer);
  nemb_buffer_free(&buffer);
  return out;
}

inline std::string take_text(NembBuffer& buffer) {
  std::string out = text_of(buffer);
  nemb_buffer_free(&buffer);
  return out;
}

// pattern returns `size` bytes that vary with their position, across 64 KiB chunks as well.
inline Bytes pattern(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  }
  return out;
}

// sentinel is an out-parameter's value that a failed call must leave exactly as it was.
inline NembBuffer sentinel() {
  static uint8_t marker = 0;
  return NembBuffer{&marker, 1, 0};
}

inline bool is_sentinel(const NembBuffer& b) {
  const NembBuffer s = sentinel();
  return b.data == s.data && b.len == s.len && b.capacity == s.capacity;
}

}  // namespace nemb_abi_test
