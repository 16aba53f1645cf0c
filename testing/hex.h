// Hex printing for tests, so that EXPECT_EQ on bytes shows readable values.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"

namespace nemb::test {

// Hex wraps bytes for comparison and printing: EXPECT_EQ(Hex(a), Hex(b)).
class Hex {
 public:
  explicit Hex(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  template <size_t N>
  explicit Hex(const std::array<uint8_t, N>& a) : bytes_(a.begin(), a.end()) {}

  bool operator==(const Hex& other) const { return bytes_ == other.bytes_; }
  std::string str() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes_.size() * 2);
    for (const uint8_t b : bytes_) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
    return out;
  }
  friend std::ostream& operator<<(std::ostream& os, const Hex& h) { return os << h.str(); }

 private:
  Bytes bytes_;
};

// hex_digit gives the value of one lowercase or uppercase hex digit, or -1 for any other
// character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// from_hex decodes lowercase or uppercase hex; it faults (throws) on bad input.
Bytes from_hex(std::string_view hex);

}  // namespace nemb::test
