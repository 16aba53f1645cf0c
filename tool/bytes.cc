#include "bytes.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "failure.h"

namespace nemb_tool {

void wipe(void* data, size_t size) {
  if (data != nullptr && size != 0) {
    explicit_bzero(data, size);
  }
}

Bytes::Bytes(ByteView view) { append(view); }

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Bytes::~Bytes() { release(); }

void Bytes::release() {
  wipe(data_, capacity_);
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void Bytes::reserve(size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  auto* grown = static_cast<uint8_t*>(std::malloc(capacity));
  if (grown == nullptr) {
    fail("out of memory");
  }
  if (size_ != 0) {
    std::memcpy(grown, data_, size_);
  }
  const size_t size = size_;
  release();
  data_ = grown;
  size_ = size;
  capacity_ = capacity;
}

void Bytes::append(ByteView more) {
  if (more.empty()) {
    return;
  }
  // One byte to spare for c_str(); the first block is one page, and each later one twice the last.
  constexpr size_t kFirstBlock = 4096;
  const size_t needed = size_ + more.size() + 1;
  if (needed > capacity_) {
    reserve(std::max(needed, capacity_ < kFirstBlock ? kFirstBlock : capacity_ * 2));
  }
  std::memcpy(data_ + size_, more.data(), more.size());
  size_ += more.size();
}

const char* Bytes::c_str() {
  reserve(size_ + 1);
  data_[size_] = 0;
  return reinterpret_cast<const char*>(data_);
}

}  // namespace nemb_tool
