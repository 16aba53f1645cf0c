#include "nemb-ffi/buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"

namespace nemb::ffi {
namespace {

// Blocks below 2 MiB come from, and go back to, std::allocator with their exact size.
//
// Larger blocks (containers and plaintexts of objects) get an anonymous mapping of their own,
// aligned to 2 MiB and advised for transparent huge pages: such a block is written once from end
// to end, and the first touch of each 4 KiB page costs far more than that of a 2 MiB page. The
// mapping's length is the capacity rounded up to whole 2 MiB pages, so the release finds it from
// the capacity alone, and the record's capacity stays the size that was asked for.
constexpr size_t kHugePageSize = size_t{2} << 20;
constexpr size_t kMappedBlockThreshold = kHugePageSize;

size_t mapping_length(size_t capacity) {
  return checked_add(capacity, kHugePageSize - 1) & ~(kHugePageSize - 1);
}

uint8_t* map_block(size_t capacity) {
  const size_t length = mapping_length(capacity);
  // Over-map by one huge page, then cut the unaligned head and tail away.
  const size_t reserved = checked_add(length, kHugePageSize);
  void* const mapped =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const size_t head = ((start + kHugePageSize - 1) & ~uintptr_t{kHugePageSize - 1}) - start;
  const size_t tail = reserved - head - length;
  uint8_t* const aligned = static_cast<uint8_t*>(mapped) + head;
  if (head != 0) {
    check(munmap(mapped, head) == 0, "munmap of a mapping's head failed");
  }
  if (tail != 0) {
    check(munmap(aligned + length, tail) == 0, "munmap of a mapping's tail failed");
  }
  // Only advice: without it the block works the same, just with slower first touches. The
  // partly used last huge page keeps small pages, so the block never occupies more memory than
  // its capacity rounded up to 4 KiB.
  (void)madvise(aligned, capacity & ~(kHugePageSize - 1), MADV_HUGEPAGE);
  return aligned;
}

uint8_t* allocate_block(size_t capacity) {
  if (capacity >= kMappedBlockThreshold) {
    return map_block(capacity);
  }
  return std::allocator<uint8_t>{}.allocate(capacity);
}

void release_block(uint8_t* data, size_t capacity) noexcept {
  if (capacity >= kMappedBlockThreshold) {
    // munmap fails only for arguments that no block of ours can have.
    (void)munmap(data, mapping_length(capacity));
    return;
  }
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
