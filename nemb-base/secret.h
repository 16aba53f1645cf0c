// Owners of secret bytes. Each wipes its storage before releasing it, on every path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "nemb-base/bytes.h"

namespace nemb {

// secure_wipe overwrites memory with zeros in a way the compiler cannot remove.
void secure_wipe(std::span<uint8_t> bytes) noexcept;
void secure_wipe(void* data, size_t size) noexcept;

// WipingAllocator wipes every block before it gives it back, so that a vector's growth leaves no
// stale copy behind.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: implicit by design
  T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// SecretBytes is a growable secret.
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// SecretArray<N> holds a fixed-size secret. It cannot be copied implicitly (use clone()); a move
// copies the bytes and wipes the source.
template <size_t N>
class SecretArray {
 public:
  SecretArray() noexcept { bytes_.fill(0); }
  explicit SecretArray(FixedView<N> from) noexcept { std::memcpy(bytes_.data(), from.data(), N); }
  ~SecretArray() { secure_wipe(bytes_.data(), N); }

  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept {
    std::memcpy(bytes_.data(), other.bytes_.data(), N);
    secure_wipe(other.bytes_.data(), N);
  }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      std::memcpy(bytes_.data(), other.bytes_.data(), N);
      secure_wipe(other.bytes_.data(), N);
    }
    return *this;
  }

  SecretArray clone() const noexcept { return SecretArray(view()); }

  static constexpr size_t size() noexcept { return N; }
  uint8_t* data() noexcept { return bytes_.data(); }
  const uint8_t* data() const noexcept { return bytes_.data(); }
  uint8_t& operator[](size_t i) noexcept { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const noexcept { return bytes_[i]; }

  FixedView<N> view() const noexcept { return FixedView<N>(bytes_); }
  std::span<uint8_t, N> span() noexcept { return std::span<uint8_t, N>(bytes_); }

 private:
  std::array<uint8_t, N> bytes_;
};

// RoleSecret<Role, N> is a secret of N bytes with one role in a key hierarchy: a seed, or a key
// derived from one. Each Role, an empty tag type, makes a type of its own, so a secret of one
// role is never accepted where another role is expected: the named derivations, which take one
// role and return the next, are the way from one to another. Construction from bytes is explicit
// and meant for the boundaries (a key file's plaintext, a caller's raw seed, a test vector). The
// bytes reach a primitive through view(); span() lets a random source or a KDF write them in
// place. It wipes itself like the SecretArray it holds, and copies only through clone().
template <typename Role, size_t N = 32>
class RoleSecret {
 public:
  RoleSecret() noexcept = default;
  explicit RoleSecret(FixedView<N> bytes) noexcept : bytes_(bytes) {}
  explicit RoleSecret(SecretArray<N> bytes) noexcept : bytes_(std::move(bytes)) {}

  RoleSecret clone() const noexcept { return RoleSecret(bytes_.view()); }

  static constexpr size_t size() noexcept { return N; }
  FixedView<N> view() const noexcept { return bytes_.view(); }
  std::span<uint8_t, N> span() noexcept { return bytes_.span(); }

 private:
  SecretArray<N> bytes_;
};

// Wiped<T> wipes a trivially copyable local (polynomials, intermediate state) when it goes out of
// scope.
template <typename T>
class Wiped {
 public:
  static_assert(std::is_trivially_copyable_v<T>);
  Wiped() = default;
  ~Wiped() { secure_wipe(&value_, sizeof(T)); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  T& get() noexcept { return value_; }
  const T& get() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  T& operator*() noexcept { return value_; }

 private:
  T value_{};
};

}  // namespace nemb
