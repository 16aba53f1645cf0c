// The bit packings on the hot paths on AVX2 (see packing.cc for the portable code, whose bytes
// and values these are): z (signatures and ExpandMask's output), w1 (w1Encode) and t1 (the
// public key).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

// pair_lanes packs each pair of 32-bit lanes into one 64-bit lane: the even lane's value in bits
// 0 to width − 1 and the odd lane's above it, for values below 2^width.
template <int kWidth>
inline __m256i pair_lanes(__m256i x) {
  const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
  return _mm256_or_si256(_mm256_and_si256(x, low32),
                         _mm256_srli_epi64(_mm256_andnot_si256(low32, x), 32 - kWidth));
}

// store_low writes the low `count` bytes (at most 32) of x.
inline void store_low(uint8_t* out, __m256i x, size_t count) {
  alignas(32) uint8_t bytes[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), x);
  std::memcpy(out, bytes, count);
}

}  // namespace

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

void pack_z(std::span<uint8_t, kPolyZSize> out, const Poly& z) {
  // Eight coefficients make 20 bytes: pairs of 20-bit fields γ1 − z fill the low 5 bytes of each
  // 64-bit lane. The low 128 bits give bytes 0-9 of the group, the high 128 bits bytes 10-19,
  // which are gathered behind them: dwords 0-2 of the low half hold bytes 0-9 (dword 2 half
  // full), dwords 4-6 of the high half hold bytes 10-19 shifted by two bytes, so that dword 2
  // of the result is the OR of both.
  const __m256i gamma1 = broadcast(kGamma1);
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1,  //
                                        -1, -1, 0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1);
  const __m256i low_half = _mm256_setr_epi32(0, 1, 2, 7, 7, 7, 7, 7);
  const __m256i high_half = _mm256_setr_epi32(7, 7, 4, 5, 6, 7, 7, 7);
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i fields = _mm256_sub_epi32(gamma1, load(z.data() + i));
    const __m256i picked = _mm256_shuffle_epi8(pair_lanes<kZBits>(fields), pick);
    const __m256i bytes = _mm256_or_si256(_mm256_permutevar8x32_epi32(picked, low_half),
                                          _mm256_permutevar8x32_epi32(picked, high_half));
    store_low(out.data() + i / 8 * 20, bytes, 20);
  }
}

void pack_t1(std::span<uint8_t, kPolyT1Size> out, const Poly& t1) {
  // Eight coefficients make 10 bytes. Pairs of 10-bit fields fill 20 bits of each 64-bit lane,
  // and the two lanes of each 128-bit half then fill its low 40 bits. As in pack_z, the high
  // half's 5 bytes are moved one byte in, to dwords 4-5, and ORed behind the low half's.
  const __m256i low_qword = _mm256_setr_epi64x(-1, 0, -1, 0);
  const __m256i pick =
      _mm256_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                       -1, 0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i low_half = _mm256_setr_epi32(0, 1, 7, 7, 7, 7, 7, 7);
  const __m256i high_half = _mm256_setr_epi32(7, 4, 5, 7, 7, 7, 7, 7);
  for (size_t i = 0; i < kN; i += 8) {
    const __m256i pairs = pair_lanes<kT1Bits>(load(t1.data() + i));
    const __m256i quads =
        _mm256_or_si256(_mm256_and_si256(pairs, low_qword),
                        _mm256_slli_epi64(_mm256_bsrli_epi128(pairs, 8), 2 * kT1Bits));
    const __m256i picked = _mm256_shuffle_epi8(quads, pick);
    const __m256i bytes = _mm256_or_si256(_mm256_permutevar8x32_epi32(picked, low_half),
                                          _mm256_permutevar8x32_epi32(picked, high_half));
    store_low(out.data() + i / 8 * 10, bytes, 10);
  }
}

void unpack_t1(Poly& t1, FixedView<kPolyT1Size> in) {
  // Eight 10-bit fields take 10 bytes; field k starts at bit 10k, in bytes ⌊10k/8⌋ and the next.
  // Each group is read with one 16-byte load, placed in both halves. The last group's load
  // starts 6 bytes early so as not to pass the end of the input, and the byte picks shift with
  // it. Bytes above a field's two are picked too and removed by the mask.
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                        5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10, 8, 9, 10, 11);
  const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i mask = broadcast((1 << kT1Bits) - 1);
  for (size_t i = 0; i < kN; i += 8) {
    const size_t offset = i / 8 * 10;
    const size_t start = offset + 16 <= kPolyT1Size ? offset : kPolyT1Size - 16;
    const __m256i raw = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + start)));
    const __m256i shifted_pick =
        _mm256_add_epi8(pick, _mm256_set1_epi8(static_cast<char>(offset - start)));
    const __m256i fields =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(raw, shifted_pick), shifts), mask);
    store(t1.data() + i, fields);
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
