#include "nemb-base/ct.h"

namespace nemb {

bool ct_equal(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) {
    return false;
  }
  uint32_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<uint32_t>(a[i] ^ b[i]);
  }
  return ct_is_zero_u32(value_barrier(diff)) == 1;
}

void ct_select(std::span<uint8_t> out, ByteView a, ByteView b, uint8_t select_a) noexcept {
  const auto mask = static_cast<uint8_t>(ct_mask_u32(select_a));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>((a[i] & mask) | (b[i] & static_cast<uint8_t>(~mask)));
  }
}

}  // namespace nemb
