// Fixed test inputs that are not all one byte value: start, start + step, start + 2 step, ...
// (mod 256). Different starts give different keys, seeds and salts in one test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nemb::test {

template <size_t N>
std::array<uint8_t, N> pattern(uint8_t start, uint8_t step = 31) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint8_t>(start + step * i);
  }
  return out;
}

}  // namespace nemb::test
