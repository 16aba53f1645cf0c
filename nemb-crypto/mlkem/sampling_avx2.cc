// SampleNTT's rejection loop and SamplePolyCBD_2 with AVX2 (and BMI2 for PEXT). Compiled with
// those instructions enabled; see kernels_avx2.h for why it includes nothing else.
#include "nemb-crypto/mlkem/kernels_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768::avx2 {
namespace {

// kCompress[m] is the byte shuffle that moves the int16 lanes selected by the 8-bit mask m to
// the front of a 128-bit register, in order (the rest is don't-care).
struct CompressTable {
  alignas(16) uint8_t v[256][16];
};
constexpr CompressTable make_compress_table() {
  CompressTable out{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int j = 0; j < 8; ++j) {
      if (((m >> j) & 1) != 0) {
        out.v[m][2 * n] = static_cast<uint8_t>(2 * j);
        out.v[m][2 * n + 1] = static_cast<uint8_t>(2 * j + 1);
        ++n;
      }
    }
    for (; n < 8; ++n) {
      out.v[m][2 * n] = 0x80;
      out.v[m][2 * n + 1] = 0x80;
    }
  }
  return out;
}
constexpr CompressTable kCompress = make_compress_table();

inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

size_t reject_uniform(int16_t* accepted, size_t count, const uint8_t* buf, size_t len) noexcept {
  // 24 bytes give 16 candidates, 8 per 128-bit half. The low half reads bytes 0..15 and uses
  // 0..11; the high half reads 8..23 and uses 12..23. Word 2m of a half is bytes (3m, 3m + 1)
  // and word 2m + 1 is bytes (3m + 1, 3m + 2): d1 = word & 0xfff, d2 = word >> 4.
  const __m256i gather = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i low12 = _mm256_set1_epi16(0x0fff);
  const __m256i q = _mm256_set1_epi16(kQ);
  size_t pos = 0;
  while (pos + 24 <= len && count < kN) {
    const __m256i bytes = _mm256_set_m128i(load128(buf + pos + 8), load128(buf + pos));
    const __m256i words = _mm256_shuffle_epi8(bytes, gather);
    const __m256i d =
        _mm256_blend_epi16(_mm256_and_si256(words, low12), _mm256_srli_epi16(words, 4), 0xaa);
    // One mask bit per candidate below q (movemask gives two per int16 lane).
    const auto good = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(q, d)));
    const uint32_t bits = _pext_u32(good, 0x55555555);
    const uint32_t m0 = bits & 0xff;
    const uint32_t m1 = bits >> 8;
    const __m128i lo = _mm256_castsi256_si128(d);
    const __m128i hi = _mm256_extracti128_si256(d, 1);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(accepted + count),
        _mm_shuffle_epi8(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.v[m0]))));
    count += static_cast<size_t>(_mm_popcnt_u32(m0));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(accepted + count),
        _mm_shuffle_epi8(hi, _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.v[m1]))));
    count += static_cast<size_t>(_mm_popcnt_u32(m1));
    pos += 24;
  }
  // The last bytes of a buffer whose length is not a multiple of 24, as in the portable loop.
  for (; pos + 3 <= len && count < kN; pos += 3) {
    const auto d1 = static_cast<int16_t>(buf[pos] | ((buf[pos + 1] & 0x0f) << 8));
    const auto d2 = static_cast<int16_t>((buf[pos + 1] >> 4) | (buf[pos + 2] << 4));
    accepted[count] = d1;
    count += static_cast<size_t>(d1 < kQ);
    accepted[count] = d2;
    count += static_cast<size_t>(d2 < kQ);
  }
  return count;
}

void cbd2(int16_t* f, const uint8_t* prf) noexcept {
  const __m256i m55 = _mm256_set1_epi8(0x55);
  const __m256i m03 = _mm256_set1_epi8(0x03);
  for (int w = 0; w < 4; ++w) {
    // 32 bytes give 64 coefficients: byte i holds coefficient 2i in its low nibble and 2i + 1 in
    // its high nibble. Adding each even bit to its odd neighbour gives the four pair sums per
    // byte; each coefficient is (first sum) - (second sum) of its nibble.
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prf + 32 * w));
    const __m256i s =
        _mm256_add_epi8(_mm256_and_si256(v, m55), _mm256_and_si256(_mm256_srli_epi16(v, 1), m55));
    const __m256i lo =
        _mm256_sub_epi8(_mm256_and_si256(s, m03), _mm256_and_si256(_mm256_srli_epi16(s, 2), m03));
    const __m256i hi = _mm256_sub_epi8(_mm256_and_si256(_mm256_srli_epi16(s, 4), m03),
                                       _mm256_and_si256(_mm256_srli_epi16(s, 6), m03));
    // Interleaving within each 128-bit half puts coefficients 0..15 and 32..47 in a, 16..31 and
    // 48..63 in b, as signed bytes.
    const __m256i a = _mm256_unpacklo_epi8(lo, hi);
    const __m256i b = _mm256_unpackhi_epi8(lo, hi);
    int16_t* out = f + 64 * w;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_cvtepi8_epi16(_mm256_castsi256_si128(a)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                        _mm256_cvtepi8_epi16(_mm256_castsi256_si128(b)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_cvtepi8_epi16(_mm256_extracti128_si256(a, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48),
                        _mm256_cvtepi8_epi16(_mm256_extracti128_si256(b, 1)));
  }
}

}  // namespace nemb::crypto::mlkem768::avx2

#else

namespace nemb::crypto::mlkem768::avx2 {

size_t reject_uniform(int16_t*, size_t, const uint8_t*, size_t) noexcept { __builtin_trap(); }
void cbd2(int16_t*, const uint8_t*) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::mlkem768::avx2

#endif
