// The encodings and coefficient-wise maps of ML-KEM-768 with AVX2 (FIPS 203, Sections 4.2.1
// and 5): ByteEncode_12 and ByteDecode_12, Compress_d and Decompress_d with their encodings,
// and the message polynomial. Each computes exactly what its portable counterpart in poly.cc
// computes; the compress formulas are exact for every input in [0, q), which the tests check
// exhaustively. See kernels_avx2.h for why this file includes nothing else.
#include "nemb-crypto/mlkem/kernels_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768::avx2 {
namespace {

inline __m256i load(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// to_unsigned maps -q < x < q to [0, q): adds q where x is negative.
inline __m256i to_unsigned(__m256i x) {
  return _mm256_add_epi16(x, _mm256_and_si256(_mm256_srai_epi16(x, 15), _mm256_set1_epi16(kQ)));
}

// barrett as in arith_avx2.cc: barrett_reduce of field.h, lane by lane.
inline __m256i barrett(__m256i a) {
  const __m256i hi = _mm256_mulhi_epi16(a, _mm256_set1_epi16(20159));
  const __m256i t = _mm256_srai_epi16(_mm256_add_epi16(hi, _mm256_set1_epi16(512)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, _mm256_set1_epi16(kQ)));
}

// store24 writes the low 24 bytes of v.
inline void store24(uint8_t* out, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
}

// twelve_bit_words spreads 24 bytes (16 values of 12 bits, low bits first) over 16 lanes: the
// low half reads bytes 0..15 and uses 0..11, the high half reads 8..23 and uses 12..23; word
// 2m of a half is bytes (3m, 3m + 1) masked to 12 bits, word 2m + 1 is bytes (3m + 1, 3m + 2)
// shifted right by 4.
inline __m256i twelve_bit_words(const uint8_t* b) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                          4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  const __m256i words = _mm256_shuffle_epi8(_mm256_set_m128i(load128(b + 8), load128(b)), gather);
  return _mm256_blend_epi16(_mm256_and_si256(words, _mm256_set1_epi16(0x0fff)),
                            _mm256_srli_epi16(words, 4), 0xaa);
}

}  // namespace

uint32_t decode12(int16_t* f, const uint8_t* b) noexcept {
  const __m256i q = _mm256_set1_epi16(kQ);
  __m256i out_of_range = _mm256_setzero_si256();
  for (int i = 0; i < 16; ++i) {
    // d = value - q is negative exactly when the value is in range; then add q back.
    const __m256i d = _mm256_sub_epi16(twelve_bit_words(b + 24 * i), q);
    const __m256i negative = _mm256_srai_epi16(d, 15);
    out_of_range = _mm256_or_si256(out_of_range, _mm256_andnot_si256(negative, q));
    store(f + 16 * i, _mm256_add_epi16(d, _mm256_and_si256(negative, q)));
  }
  return static_cast<uint32_t>(_mm256_testz_si256(out_of_range, out_of_range));
}

void encode12(uint8_t* out, const int16_t* f) noexcept {
  // Each pair (t0, t1) becomes the 24-bit value t0 + 2^12 t1 in a 32-bit lane, whose three low
  // bytes are then packed together.
  const __m256i pair = _mm256_set1_epi32((1 << 12 << 16) | 1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  for (int i = 0; i < 16; ++i) {
    const __m256i t = to_unsigned(load(f + 16 * i));
    const __m256i packed = _mm256_shuffle_epi8(_mm256_madd_epi16(t, pair), pack);
    store24(out + 24 * i, _mm256_permutevar8x32_epi32(packed, join));
  }
}

void compress_du(uint8_t* out, const int16_t* f) noexcept {
  // Compress_10(x) = ((161271 x + 262016) >> 19) mod 2^10 for every 0 <= x < q, in 32 bits.
  const __m256i k = _mm256_set1_epi32(161271);
  const __m256i r = _mm256_set1_epi32(262016);
  const __m256i mask = _mm256_set1_epi32(0x3ff);
  const __m256i pair = _mm256_set1_epi32((1 << 10 << 16) | 1);
  const __m256i shift = _mm256_setr_epi32(12, 0, 12, 0, 12, 0, 12, 0);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1,  //
                                        0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
  for (int i = 0; i < 16; ++i) {
    const __m256i x = load(f + 16 * i);
    __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x));
    __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1));
    lo = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lo, k), r), 19),
                          mask);
    hi = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hi, k), r), 19),
                          mask);
    // Back to 16-bit lanes in order, then pairs c0 + 2^10 c1 (20 bits), then pairs of pairs
    // w0 + 2^20 w1 (40 bits) in each 64-bit lane, whose five low bytes are packed together.
    const __m256i c = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xd8);
    const __m256i w = _mm256_madd_epi16(c, pair);
    const __m256i v = _mm256_srli_epi64(_mm256_sllv_epi32(w, shift), 12);
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), _mm256_shuffle_epi8(v, pack));
    std::memcpy(out + 20 * i, bytes, 10);
    std::memcpy(out + 20 * i + 10, bytes + 16, 10);
  }
}

void compress_dv(uint8_t* out, const int16_t* f) noexcept {
  // Compress_4(x) = ((x · 630 >> 16) + 1) >> 1 mod 2^4 for every 0 <= x < q.
  const __m256i k = _mm256_set1_epi16(630);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i mask = _mm256_set1_epi16(0x0f);
  const __m256i pack =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  for (int i = 0; i < 16; ++i) {
    const __m256i x = load(f + 16 * i);
    const __m256i c = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(x, k), one), 1), mask);
    // Byte i of each 32-bit lane (c0, c1) is c0 + 16 c1: the lane shifted right by 12 brings c1
    // to bits 4..7 and c0 to nowhere.
    const __m256i b = _mm256_shuffle_epi8(_mm256_or_si256(c, _mm256_srli_epi32(c, 12)), pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b, join)));
  }
}

void decompress_du(int16_t* f, const uint8_t* b) noexcept {
  // Five bytes hold four 10-bit values. Lane k of a half starts at bit 10k of its ten bytes: the
  // two bytes from floor(10k / 8) are moved into it, shifted left so that the value sits in
  // bits 5..14 (y · 2^5), and Decompress_10(y) = (y q + 2^9) >> 10 = mulhrs(y · 2^5, q).
  const __m256i gather = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9,  //
                                          6, 7, 7, 8, 8, 9, 9, 10, 11, 12, 12, 13, 13, 14, 14, 15);
  const __m256i scale = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
  const __m256i mask = _mm256_set1_epi16(static_cast<int16_t>(0xffc0));
  const __m256i q = _mm256_set1_epi16(kQ);
  for (int i = 0; i < 16; ++i) {
    // The low half reads bytes 0..15 and uses 0..9; the high half reads 4..19 and uses 10..19.
    const __m256i bytes = _mm256_set_m128i(load128(b + 20 * i + 4), load128(b + 20 * i));
    const __m256i words = _mm256_shuffle_epi8(bytes, gather);
    const __m256i y32 =
        _mm256_srli_epi16(_mm256_and_si256(_mm256_mullo_epi16(words, scale), mask), 1);
    store(f + 16 * i, _mm256_mulhrs_epi16(y32, q));
  }
}

void decompress_dv(int16_t* f, const uint8_t* b) noexcept {
  // Decompress_4(y) = (y q + 2^3) >> 4 = mulhrs(y · 2^11, q).
  const __m256i q = _mm256_set1_epi16(kQ);
  const __m256i low = _mm256_set1_epi16(0x0f);
  for (int i = 0; i < 16; ++i) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * i));
    // Every byte twice: the even lane keeps its low nibble, the odd lane its high nibble.
    const __m256i w = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, v));
    const __m256i y = _mm256_blend_epi16(_mm256_and_si256(w, low), _mm256_srli_epi16(w, 4), 0xaa);
    store(f + 16 * i, _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 11), q));
  }
}

void from_message(int16_t* f, const uint8_t* m) noexcept {
  // Decompress_1(bit) = bit · 1665, as a mask: lane j of each group of 16 tests bit j.
  const __m256i bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                         8192, 16384, static_cast<int16_t>(-32768));
  const __m256i half_q = _mm256_set1_epi16((kQ + 1) / 2);
  for (int i = 0; i < 16; ++i) {
    const auto two_bytes = static_cast<int16_t>(m[2 * i] | (m[2 * i + 1] << 8));
    const __m256i set =
        _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(two_bytes), bits), bits);
    store(f + 16 * i, _mm256_and_si256(set, half_q));
  }
}

void to_message(uint8_t* m, const int16_t* w) noexcept {
  // Compress_1(x) = ((x · 315 >> 16) + 4) >> 3 mod 2 for every 0 <= x < q; the bit is moved to
  // the sign of its lane and the signs are collected, 32 coefficients per 32-bit word.
  const __m256i k = _mm256_set1_epi16(315);
  const __m256i four = _mm256_set1_epi16(4);
  for (int i = 0; i < 8; ++i) {
    const __m256i a = _mm256_slli_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(load(w + 32 * i), k), four), 3), 15);
    const __m256i b = _mm256_slli_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(load(w + 32 * i + 16), k), four), 3),
        15);
    const __m256i signs = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xd8);
    const auto word = static_cast<uint32_t>(_mm256_movemask_epi8(signs));
    std::memcpy(m + 4 * i, &word, 4);
  }
}

void normalize(int16_t* f) noexcept {
  for (int i = 0; i < 256; i += 16) {
    store(f + i, to_unsigned(barrett(load(f + i))));
  }
}

void to_mont_add(int16_t* r, const int16_t* e) noexcept {
  const __m256i z = _mm256_set1_epi16(tables::kR2);
  const __m256i zq = _mm256_set1_epi16(static_cast<int16_t>(tables::kR2 * tables::kQInv16));
  const __m256i q = _mm256_set1_epi16(kQ);
  for (int i = 0; i < 256; i += 16) {
    const __m256i x = load(r + i);
    const __m256i t = _mm256_mullo_epi16(x, zq);
    const __m256i mont = _mm256_sub_epi16(_mm256_mulhi_epi16(x, z), _mm256_mulhi_epi16(t, q));
    store(r + i, _mm256_add_epi16(mont, load(e + i)));
  }
}

}  // namespace nemb::crypto::mlkem768::avx2

#else

namespace nemb::crypto::mlkem768::avx2 {

// Not an x86-64 build: isa_supported(Isa::kAvx2) is false and none of these is ever called.
uint32_t decode12(int16_t*, const uint8_t*) noexcept { __builtin_trap(); }
void encode12(uint8_t*, const int16_t*) noexcept { __builtin_trap(); }
void compress_du(uint8_t*, const int16_t*) noexcept { __builtin_trap(); }
void compress_dv(uint8_t*, const int16_t*) noexcept { __builtin_trap(); }
void decompress_du(int16_t*, const uint8_t*) noexcept { __builtin_trap(); }
void decompress_dv(int16_t*, const uint8_t*) noexcept { __builtin_trap(); }
void from_message(int16_t*, const uint8_t*) noexcept { __builtin_trap(); }
void to_message(uint8_t*, const int16_t*) noexcept { __builtin_trap(); }
void normalize(int16_t*) noexcept { __builtin_trap(); }
void to_mont_add(int16_t*, const int16_t*) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::mlkem768::avx2

#endif
