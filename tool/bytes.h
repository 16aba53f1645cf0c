// Owners of bytes and of the library's handles: Bytes for inputs that may hold secrets, Buffer for
// what the library hands back, and unique_ptr types that release each kind of handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "nemb.h"

namespace nemb_tool {

using ByteView = std::span<const uint8_t>;

// wipe overwrites memory with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);

// Bytes is a growable byte string that is overwritten with zeros whenever its storage is released
// (on growth and on destruction), for inputs that may hold secrets.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(ByteView view);
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return ByteView(data_, size_); }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(data_), size_);
  }
  void append(ByteView more);
  void push_back(uint8_t byte) { append(ByteView(&byte, 1)); }
  // c_str appends a NUL after the bytes (not counted in size()) and returns them as a C string.
  const char* c_str();
  // reserve makes room for `capacity` bytes, so that appending up to that many copies nothing
  // more (and c_str() too, with one to spare).
  void reserve(size_t capacity);

 private:
  void release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Buffer owns one NembBuffer filled by the library and releases (and so wipes) it.
class Buffer {
 public:
  Buffer() : buffer_(nemb_buffer_empty()) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { nemb_buffer_free(&buffer_); }

  NembBuffer* out() { return &buffer_; }
  const uint8_t* data() const { return buffer_.data; }
  size_t size() const { return buffer_.len; }
  ByteView view() const { return ByteView(buffer_.data, buffer_.len); }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(buffer_.data), buffer_.len);
  }

 private:
  NembBuffer buffer_;
};

struct SecretKeyFree {
  void operator()(NembSecretKey* key) const { nemb_secret_key_free(key); }
};
struct SigningIdentityFree {
  void operator()(NembSigningIdentity* identity) const { nemb_signing_identity_free(identity); }
};
struct SpentNoncesFree {
  void operator()(NembSpentNonces* spent) const { nemb_spent_nonces_free(spent); }
};
using SecretKey = std::unique_ptr<NembSecretKey, SecretKeyFree>;
using SigningIdentity = std::unique_ptr<NembSigningIdentity, SigningIdentityFree>;
using SpentNonces = std::unique_ptr<NembSpentNonces, SpentNoncesFree>;

}  // namespace nemb_tool
