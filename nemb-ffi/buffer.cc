#include "nemb-ffi/buffer.h"

#include <cstring>
#include <memory>
#include <utility>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"

namespace nemb::ffi {
namespace {

// Every block comes from, and goes back to, std::allocator with its exact size.
uint8_t* allocate_block(size_t capacity) { return std::allocator<uint8_t>{}.allocate(capacity); }

void release_block(uint8_t* data, size_t capacity) noexcept {
  std::allocator<uint8_t>{}.deallocate(data, capacity);
}

}  // namespace

OutputBuffer::~OutputBuffer() { reset(); }

OutputBuffer::OutputBuffer(OutputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

OutputBuffer& OutputBuffer::operator=(OutputBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

OutputBuffer OutputBuffer::with_capacity(size_t capacity) {
  OutputBuffer buffer;
  if (capacity != 0) {
    buffer.data_ = allocate_block(capacity);
    buffer.capacity_ = capacity;
  }
  return buffer;
}

OutputBuffer OutputBuffer::copy_of(ByteView bytes) {
  OutputBuffer buffer = with_capacity(bytes.size());
  buffer.append(bytes);
  return buffer;
}

void OutputBuffer::append(ByteView bytes) {
  if (bytes.empty()) {
    return;
  }
  const MutableByteView tail = extend(bytes.size());
  std::memcpy(tail.data(), bytes.data(), bytes.size());
}

MutableByteView OutputBuffer::extend(size_t count) {
  check(count <= capacity_ - len_, "OutputBuffer written past its capacity");
  const MutableByteView tail(data_ + len_, count);
  len_ += count;
  return tail;
}

NembBuffer OutputBuffer::release() noexcept {
  const NembBuffer out{data_, len_, capacity_};
  data_ = nullptr;
  len_ = 0;
  capacity_ = 0;
  return out;
}

void OutputBuffer::reset() noexcept {
  if (data_ != nullptr) {
    secure_wipe(data_, len_);
    release_block(data_, capacity_);
  }
  data_ = nullptr;
  len_ = 0;
  capacity_ = 0;
}

}  // namespace nemb::ffi

extern "C" NembBuffer nemb_buffer_empty(void) noexcept { return NembBuffer{nullptr, 0, 0}; }

extern "C" void nemb_buffer_free(NembBuffer* buf) noexcept {
  if (buf == nullptr || buf->data == nullptr) {
    return;
  }
  // Only the first len bytes are wiped: the library fills nothing beyond them.
  if (buf->len != 0) {
    nemb::secure_wipe(buf->data, buf->len);
  }
  if (buf->capacity != 0) {
    nemb::ffi::release_block(buf->data, buf->capacity);
  }
  *buf = NembBuffer{nullptr, 0, 0};
}
