// Views over bytes, and the checked reader and writer through which variable-length input and
// output pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nemb-base/endian.h"

namespace nemb {

using ByteView = std::span<const uint8_t>;
template <size_t N>
using FixedView = std::span<const uint8_t, N>;
using MutableByteView = std::span<uint8_t>;
using Bytes = std::vector<uint8_t>;

// as_bytes views the bytes of a text without copying.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// as_text views bytes as text without copying or validating.
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ByteReader reads untrusted input front to back. Every read checks what remains and moves the
// position only on success.
class ByteReader {
 public:
  explicit ByteReader(ByteView input) : input_(input) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return input_.size() - pos_; }
  bool at_end() const { return pos_ == input_.size(); }

  // take returns the next n bytes, or nothing if fewer remain.
  std::optional<ByteView> take(size_t n) {
    if (n > remaining()) {
      return std::nullopt;
    }
    const ByteView out = input_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // take<N> returns the next N bytes as a fixed-extent view.
  template <size_t N>
  std::optional<FixedView<N>> take() {
    if (N > remaining()) {
      return std::nullopt;
    }
    const FixedView<N> out = input_.subspan(pos_).template first<N>();
    pos_ += N;
    return out;
  }

  // rest returns every remaining byte.
  ByteView rest() {
    const ByteView out = input_.subspan(pos_);
    pos_ = input_.size();
    return out;
  }

  std::optional<uint8_t> read_u8() {
    const auto b = take<1>();
    if (!b) {
      return std::nullopt;
    }
    return (*b)[0];
  }
  std::optional<uint16_t> read_be16() {
    const auto b = take<2>();
    if (!b) {
      return std::nullopt;
    }
    return load_be16(b->data());
  }
  std::optional<uint32_t> read_be32() {
    const auto b = take<4>();
    if (!b) {
      return std::nullopt;
    }
    return load_be32(b->data());
  }
  std::optional<uint64_t> read_be64() {
    const auto b = take<8>();
    if (!b) {
      return std::nullopt;
    }
    return load_be64(b->data());
  }

 private:
  ByteView input_;
  size_t pos_ = 0;
};

// ByteWriter appends to a byte vector it owns (or to one it is given).
template <typename Vector = Bytes>
class BasicByteWriter {
 public:
  BasicByteWriter() = default;
  explicit BasicByteWriter(size_t reserve) { out_.reserve(reserve); }

  void append(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void append(std::string_view text) { append(as_bytes(text)); }
  void append_u8(uint8_t v) { out_.push_back(v); }
  void append_be16(uint16_t v) {
    uint8_t b[2];
    store_be16(b, v);
    append(ByteView(b));
  }
  void append_be32(uint32_t v) {
    uint8_t b[4];
    store_be32(b, v);
    append(ByteView(b));
  }
  void append_be64(uint64_t v) {
    uint8_t b[8];
    store_be64(b, v);
    append(ByteView(b));
  }

  size_t size() const { return out_.size(); }
  ByteView view() const { return out_; }
  Vector take() && { return std::move(out_); }

 private:
  Vector out_;
};

using ByteWriter = BasicByteWriter<Bytes>;

// to_array copies a fixed-extent view into an array.
template <size_t N>
std::array<uint8_t, N> to_array(FixedView<N> view) {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) {
    out[i] = view[i];
  }
  return out;
}

}  // namespace nemb
