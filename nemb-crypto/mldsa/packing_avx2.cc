// The bit packings on the hot paths on AVX2 (see packing.cc for the portable code, whose bytes
// and values these are): BitUnpack of z and ExpandMask's output, and w1Encode's SimpleBitPack.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"

namespace nemb::crypto::mldsa65::avx2 {

void unpack_z(Poly& z, FixedView<kPolyZSize> in) {
  // Eight 20-bit fields take 20 bytes. Coefficients 0-3 come from bytes 0-9 of the group, loaded
  // into the low 128 bits; coefficients 4-7 from bytes 10-19, loaded from byte 4 on into the high
  // 128 bits (so that no load passes the end of the input), where they sit at offsets 6-15.
  // Each lane takes the 3 bytes that hold its field; odd fields start 4 bits into them.
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1,  //
                                        6, 7, 8, -1, 8, 9, 10, -1, 11, 12, 13, -1, 13, 14, 15, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  const __m256i mask = broadcast((1 << kZBits) - 1);
  const __m256i gamma1 = broadcast(kGamma1);
  const uint8_t* const b = in.data();
  for (size_t i = 0; i < kN; i += 8) {
    const uint8_t* const group = b + i / 8 * 20;
    const __m256i raw = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(group + 4),
                                            reinterpret_cast<const __m128i*>(group));
    const __m256i fields =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(raw, pick), shifts), mask);
    // z = γ1 − field
    store(z.data() + i, _mm256_sub_epi32(gamma1, fields));
  }
}

void pack_w1(std::span<uint8_t, kPolyW1Size> out, const Poly& w1) {
  // 32 coefficients in [0, 15] make 16 bytes, coefficient 2k in the low half of byte k.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i weights = _mm256_set1_epi16(0x1001);  // bytes 1 and 16
  for (size_t i = 0; i < kN; i += 32) {
    const __m256i ab = _mm256_packs_epi32(load(w1.data() + i), load(w1.data() + i + 8));
    const __m256i cd = _mm256_packs_epi32(load(w1.data() + i + 16), load(w1.data() + i + 24));
    // packs and packus work within 128-bit halves; the permutation restores coefficient order.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    // Each pair of bytes becomes w[2k] + 16 · w[2k + 1] in 16 bits, then one byte.
    const __m256i pairs = _mm256_maddubs_epi16(bytes, weights);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i / 2),
                     _mm256_castsi256_si128(packed));
  }
}

}  // namespace nemb::crypto::mldsa65::avx2
