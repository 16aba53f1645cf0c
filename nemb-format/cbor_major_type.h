// The CBOR major types of the profile (RFC 8949 Section 3.1) and the additional-information values
// that shape an item head (RFC 8949 Section 3).
#pragma once

#include <cstdint>

namespace nemb::format {

enum class MajorType : uint8_t {
  Unsigned = 0,
  Bytes = 2,
  Text = 3,
  Array = 4,
  Map = 5,
};

// Additional information 0..23 holds the argument itself; 24..27 announce 1, 2, 4 or 8 argument
// bytes; 28..30 are not well-formed; 31 marks an indefinite length.
inline constexpr uint8_t kInfoOneByte = 24;
inline constexpr uint8_t kInfoTwoBytes = 25;
inline constexpr uint8_t kInfoFourBytes = 26;
inline constexpr uint8_t kInfoEightBytes = 27;
inline constexpr uint8_t kInfoIndefinite = 31;

}  // namespace nemb::format
