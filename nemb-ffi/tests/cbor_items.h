// A reader of the few CBOR items that the identity records, cards and listings use (unsigned
// integers, byte strings, text strings, arrays, maps; every head in its shortest form), written
// from RFC 8949 for the export-level tests, which read what the library writes without the
// library's own reader.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nemb_abi_test {

// ItemReader reads items front to back. A malformed item, a head that is not the shortest or a
// read past the end is a test failure; the reader then returns empty values and stays failed.
class ItemReader {
 public:
  ItemReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ItemReader(const std::vector<uint8_t>& bytes) : ItemReader(bytes.data(), bytes.size()) {}

  uint64_t uint() { return head(0); }
  size_t array() { return static_cast<size_t>(head(4)); }
  size_t map() { return static_cast<size_t>(head(5)); }
  std::vector<uint8_t> bytes() {
    const size_t size = static_cast<size_t>(head(2));
    const uint8_t* start = take(size);
    return start == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(start, start + size);
  }
  std::string text() {
    const size_t size = static_cast<size_t>(head(3));
    const uint8_t* start = take(size);
    return start == nullptr ? std::string{}
                            : std::string(reinterpret_cast<const char*>(start), size);
  }
  // position is the offset of the next item's head, for tests that slice the input.
  size_t position() const { return position_; }
  bool at_end() const { return position_ == size_; }
  bool failed() const { return failed_; }

 private:
  // head reads an item head of major type `major`: the value in the initial byte below 24, else
  // additional information 24 to 27 with 1, 2, 4 or 8 bytes big-endian, each only for values that
  // do not fit the shorter forms.
  uint64_t head(uint8_t major) {
    const uint8_t* initial = take(1);
    if (initial == nullptr) {
      return 0;
    }
    if ((*initial >> 5) != major) {
      return failure("unexpected major type");
    }
    const uint8_t info = *initial & 0x1F;
    if (info < 24) {
      return info;
    }
    if (info > 27) {
      return failure("not a definite head");
    }
    const size_t width = size_t{1} << (info - 24);
    const uint8_t* bytes = take(width);
    if (bytes == nullptr) {
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      value = (value << 8) | bytes[i];
    }
    const uint64_t smallest[] = {24, 0x100, 0x10000, 0x100000000};
    if (value < smallest[info - 24]) {
      return failure("a head that is not the shortest");
    }
    return value;
  }

  const uint8_t* take(size_t count) {
    if (failed_ || count > size_ - position_) {
      failure("read past the end");
      return nullptr;
    }
    const uint8_t* start = data_ + position_;
    position_ += count;
    return start;
  }

  uint64_t failure(const char* what) {
    if (!failed_) {
      ADD_FAILURE() << what << " at offset " << position_;
    }
    failed_ = true;
    return 0;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace nemb_abi_test
