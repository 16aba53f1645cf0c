// The candidate loops of RejNTTPoly and RejBoundedPoly on AVX2 (see sampling.cc for the portable
// code): each step tests 8 or 16 candidates at once and packs the accepted ones together with a
// permutation chosen by the pattern of acceptances. A final partial step, where fewer
// candidates or less room remain than a whole step needs, runs one candidate at a time.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-base/ct.h"
#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

// Compress holds, for each 8-bit pattern of accepted lanes, the indices of the accepted lanes in
// order (padded with zeros) and their number.
struct CompressTable {
  std::array<std::array<uint8_t, 8>, 256> indices;
  std::array<uint8_t, 256> count;
};

constexpr CompressTable make_compress_table() {
  CompressTable table{};
  for (size_t mask = 0; mask < 256; ++mask) {
    uint8_t n = 0;
    for (uint8_t lane = 0; lane < 8; ++lane) {
      if (((mask >> lane) & 1) != 0) {
        table.indices[mask][n++] = lane;
      }
    }
    table.count[mask] = n;
  }
  return table;
}

constexpr CompressTable kCompress = make_compress_table();

// compress_store writes the lanes of x selected by the 8-bit public mask to out, in order, and
// returns their number. It writes 8 lanes: out must have room for 8.
inline size_t compress_store(int32_t* out, __m256i x, uint32_t mask) {
  const __m256i indices = _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.indices[mask].data())));
  store(out, _mm256_permutevar8x32_epi32(x, indices));
  return kCompress.count[mask];
}

}  // namespace

size_t rej_ntt(std::span<int32_t> out, ByteView bytes) {
  int32_t* const a = out.data();
  const uint8_t* const b = bytes.data();
  size_t j = 0;
  size_t pos = 0;
  // 24 bytes make 8 candidates; the step loads 32 of them.
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i pick = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                        0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i low23 = broadcast((1 << 23) - 1);
  const __m256i q = broadcast(kQ);
  while (j + 8 <= out.size() && pos + 32 <= bytes.size()) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + pos));
    // Bytes 0-11 stay in the low 128 bits, bytes 12-23 move to the start of the high 128 bits;
    // then each lane takes its 3 bytes, and the top bit of the third is cleared
    // (CoeffFromThreeBytes, FIPS 204, Algorithm 14).
    const __m256i z = _mm256_and_si256(
        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(raw, spread), pick), low23);
    const auto mask =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, z))));
    j += compress_store(a + j, z, mask);
    pos += 24;
  }
  while (j < out.size() && pos + 3 <= bytes.size()) {
    const int32_t z = static_cast<int32_t>(b[pos]) | (static_cast<int32_t>(b[pos + 1]) << 8) |
                      (static_cast<int32_t>(b[pos + 2] & 0x7f) << 16);
    a[j] = z;
    j += z < kQ ? 1 : 0;
    pos += 3;
  }
  return j;
}

size_t rej_eta(std::span<int32_t> out, ByteView bytes) {
  int32_t* const a = out.data();
  const uint8_t* const b = bytes.data();
  size_t j = 0;
  size_t pos = 0;
  const __m128i low_nibbles = _mm_set1_epi8(15);
  const __m128i nine = _mm_set1_epi8(9);
  const __m256i eta = broadcast(kEta);
  // 8 bytes make 16 candidates, the low half of each byte first.
  while (j + 16 <= out.size() && pos + 8 <= bytes.size()) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + pos));
    const __m128i low = _mm_and_si128(raw, low_nibbles);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(raw, 4), low_nibbles);
    const __m128i halves = _mm_unpacklo_epi8(low, high);
    // CoeffFromHalfByte (FIPS 204, Algorithm 15): b < 9 gives η − b. Accepted leak: which
    // half-bytes are rejected, as in the portable loop (see sampling.cc).
    const auto mask = ct::declassify_value(
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(nine, halves))));
    const __m256i first = _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(halves));
    j += compress_store(a + j, first, mask & 0xff);
    const __m256i second = _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(_mm_srli_si128(halves, 8)));
    j += compress_store(a + j, second, mask >> 8);
    pos += 8;
  }
  while (j < out.size() && pos < bytes.size()) {
    const uint8_t z = b[pos++];
    const uint32_t halves[2] = {static_cast<uint32_t>(z & 15), static_cast<uint32_t>(z >> 4)};
    for (const uint32_t h : halves) {
      // Accepted leak: as above.
      const bool accept = ct::declassify_value(h < 9);
      if (accept && j < out.size()) {
        a[j++] = kEta - static_cast<int32_t>(h);
      }
    }
  }
  return j;
}

void ball_from_maps(Poly& c, const BallMap& nonzero, const BallMap& negative) {
  // Lane i of a group of eight tests bit i of the group's byte of each map.
  const __m256i bit_of_lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (size_t p = 0; p < kN; p += 8) {
    const auto nonzero_bits = static_cast<int32_t>((nonzero[p / 64] >> (p % 64)) & 0xff);
    const auto negative_bits = static_cast<int32_t>((negative[p / 64] >> (p % 64)) & 0xff);
    // −1 in the lanes whose bit is set, 0 elsewhere.
    const __m256i in_nonzero =
        _mm256_cmpeq_epi32(_mm256_and_si256(broadcast(nonzero_bits), bit_of_lane), bit_of_lane);
    const __m256i in_negative =
        _mm256_cmpeq_epi32(_mm256_and_si256(broadcast(negative_bits), bit_of_lane), bit_of_lane);
    // c = 1 − 2 · negative where non-zero: −in_nonzero + 2 · in_negative.
    store(c.data() + p, _mm256_sub_epi32(_mm256_add_epi32(in_negative, in_negative), in_nonzero));
  }
}

}  // namespace nemb::crypto::mldsa65::avx2
