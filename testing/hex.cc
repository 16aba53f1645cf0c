#include "testing/hex.h"

#include <stdexcept>

namespace nemb::test {

Bytes from_hex(std::string_view hex) {
  auto digit = [](char c) {
    const int value = hex_digit(c);
    if (value < 0) {
      throw std::invalid_argument("bad hex digit");
    }
    return value;
  };
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument("odd-length hex");
  }
  Bytes out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

}  // namespace nemb::test
