// SampleNTT's rejection loop with AVX-512 VBMI2. Compiled with AVX-512 F, BW, DQ, VL and VBMI2
// and POPCNT; see kernels_avx512.h for why it includes nothing else.
#include "nemb-crypto/mlkem/kernels_avx2.h"
#include "nemb-crypto/mlkem/kernels_avx512.h"

#if defined(__x86_64__)

#include <algorithm>

#include "nemb-crypto/avx512_intrinsics.h"
#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768::avx512 {

size_t reject_uniform(int16_t* accepted, size_t count, const uint8_t* buf, size_t len) noexcept {
  // 48 bytes give 32 candidates, 8 per 128-bit lane: lane L takes bytes 12L to 12L + 11 (the
  // 32-bit words 3L to 3L + 3 of the 64 bytes read), and within a lane word 2m is bytes
  // (3m, 3m + 1) and word 2m + 1 bytes (3m + 1, 3m + 2): d1 = word & 0xfff, d2 = word >> 4, as in
  // the AVX2 loop.
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
  const __m512i gather =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11));
  const __m512i low12 = _mm512_set1_epi16(0x0fff);
  const __m512i q = _mm512_set1_epi16(kQ);
  const __mmask32 odd = 0xaaaaaaaa;
  size_t pos = 0;
  // While 64 bytes can be read and the 32 lanes stored stay within the buffer's 256 + 16
  // coefficients (masked loads and stores cost more than they save here); the AVX2 loop, which
  // stores 8 lanes at a time, takes the rest. Coefficients past the 256th are dropped, and the
  // count with them.
  while (pos + 64 <= len && count + 32 <= kN + 16) {
    const __m512i bytes = _mm512_permutexvar_epi32(lanes, _mm512_loadu_si512(buf + pos));
    const __m512i words = _mm512_shuffle_epi8(bytes, gather);
    const __m512i d =
        _mm512_mask_blend_epi16(odd, _mm512_and_si512(words, low12), _mm512_srli_epi16(words, 4));
    const __mmask32 good = _mm512_cmplt_epi16_mask(d, q);
    _mm512_storeu_si512(accepted + count, _mm512_maskz_compress_epi16(good, d));
    count = std::min(count + static_cast<size_t>(_mm_popcnt_u32(good)), kN);
    pos += 48;
  }
  if (count >= kN) {
    return count;
  }
  return avx2::reject_uniform(accepted, count, buf + pos, len - pos);
}

}  // namespace nemb::crypto::mlkem768::avx512

#else

namespace nemb::crypto::mlkem768::avx512 {

size_t reject_uniform(int16_t*, size_t, const uint8_t*, size_t) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::mlkem768::avx512

#endif
