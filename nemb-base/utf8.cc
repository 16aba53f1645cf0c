#include "nemb-base/utf8.h"

#include <cstdint>

namespace nemb {

// A single forward pass over the bytes. The lead byte fixes how many continuation bytes follow and
// the range the first of them may take (Unicode Standard, Table 3-7); every later continuation byte
// lies in 0x80..0xBF. Narrowing the first range is what rules out overlong forms (E0, F0),
// surrogates (ED) and code points above U+10FFFF (F4).
bool is_valid_utf8(ByteView text) noexcept {
  unsigned pending = 0;  // continuation bytes still expected
  uint8_t low = 0x80;    // allowed range of the next continuation byte
  uint8_t high = 0xBF;
  for (const uint8_t b : text) {
    if (pending != 0) {
      if (b < low || b > high) {
        return false;
      }
      low = 0x80;
      high = 0xBF;
      --pending;
      continue;
    }
    if (b < 0x80) {
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      pending = 1;
    } else if (b == 0xE0) {
      pending = 2;
      low = 0xA0;  // below is an overlong form of U+0000..U+07FF
    } else if (b == 0xED) {
      pending = 2;
      high = 0x9F;  // above is a surrogate, U+D800..U+DFFF
    } else if (b >= 0xE1 && b <= 0xEF) {
      pending = 2;
    } else if (b == 0xF0) {
      pending = 3;
      low = 0x90;  // below is an overlong form of U+0000..U+FFFF
    } else if (b >= 0xF1 && b <= 0xF3) {
      pending = 3;
    } else if (b == 0xF4) {
      pending = 3;
      high = 0x8F;  // above is beyond U+10FFFF
    } else {
      // 0x80..0xC1 (a stray continuation byte or an overlong two-byte lead) and 0xF5..0xFF.
      return false;
    }
  }
  return pending == 0;
}

}  // namespace nemb
