// The NTT and its inverse on AVX2 (see ntt.cc for the portable code). The butterflies, their
// order within each coefficient's path and their zetas are those of ntt.cc, but the products
// with the zetas use Shoup's multiplication instead of Montgomery's (ntt_factors.h). The results
// are congruent to the portable ones, in slightly wider ranges (see each function). The inverse
// transform's last layer uses Montgomery's multiplication with the final scaling folded in,
// which brings every output below q.
//
// Layout: the 256 coefficients are 32 registers of 8. The layers with distance 128 to 8 pair whole
// registers. The last three layers (distance 4, 2, 1) pair lanes within a register; for those,
// each group of 8 registers (64 coefficients) is transposed, which turns them into pairs of whole
// registers with one zeta per lane, and transposed back afterwards. The inverse transform does the
// same in the opposite order.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx2_field.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/ntt_factors.h"

namespace nemb::crypto::mldsa65::avx2 {
namespace {

// Factor holds a factor for multiply_shoup, the same in every lane or one per lane: b, b′, and
// b′ with its odd lanes moved to the even ones (where _mm256_mul_epi32 reads them).
struct Factor {
  __m256i b;
  __m256i b_shoup;
  __m256i b_shoup_odd;
};

// multiply_shoup returns r ≡ a · b (mod q) with −q/4 < r < 5q/4, for |a| < 2^31. The high part
// t = ⌊a · b′ / 2^32⌋ is ⌊a · b / q⌋ or one off: a · b′ / 2^32 differs from a · b / q by at most
// |a| / 2^33 < 1/4. Then r = a · b − t · q, which is small, is computed modulo 2^32.
inline __m256i multiply_shoup(__m256i a, const Factor& f, __m256i q) {
  const __m256i p_even = _mm256_mul_epi32(a, f.b_shoup);
  const __m256i p_odd = _mm256_mul_epi32(odd_lanes(a), f.b_shoup_odd);
  const __m256i t = _mm256_blend_epi32(odd_lanes(p_even), p_odd, 0xaa);
  return _mm256_sub_epi32(_mm256_mullo_epi32(a, f.b), _mm256_mullo_epi32(t, q));
}

// LaneTable holds, for the lane-wise layers of one group of 64 coefficients, eight factors per
// register pair (one per lane): rows of b, b′ and b′ with odd lanes moved down.
struct LaneTable {
  alignas(32) std::array<std::array<int32_t, 8>, 7> b;
  alignas(32) std::array<std::array<int32_t, 8>, 7> b_shoup;
  alignas(32) std::array<std::array<int32_t, 8>, 7> b_shoup_odd;
};

// Rows of a LaneTable: 0 for distance 4, 1-2 for distance 2, 3-6 for distance 1.
constexpr size_t kRowDistance4 = 0;
constexpr size_t kRowDistance2 = 1;
constexpr size_t kRowDistance1 = 3;

// make_lane_tables builds the lane factors of the four groups. Lane i of a transposed group holds
// block 8g + i (coefficients 64g + 8i to 64g + 8i + 7); register j holds position j of each
// block. Distance 4 pairs registers (j, j + 4); distance 2 pairs (0, 2), (1, 3) in the first half
// of the block and (4, 6), (5, 7) in the second; distance 1 pairs (2k, 2k + 1).
constexpr std::array<LaneTable, 4> make_lane_tables(bool inverse) {
  std::array<LaneTable, 4> tables{};
  for (size_t g = 0; g < 4; ++g) {
    for (size_t i = 0; i < 8; ++i) {
      const size_t base = 64 * g + 8 * i;  // the first coefficient of the block in lane i
      // (row, distance, position of the pair's first coefficient within the block)
      const std::array<std::array<size_t, 3>, 7> rows = {{{kRowDistance4, 4, 0},
                                                          {kRowDistance2, 2, 0},
                                                          {kRowDistance2 + 1, 2, 4},
                                                          {kRowDistance1, 1, 0},
                                                          {kRowDistance1 + 1, 1, 2},
                                                          {kRowDistance1 + 2, 1, 4},
                                                          {kRowDistance1 + 3, 1, 6}}};
      for (const auto& [row, len, position] : rows) {
        const ShoupPair pair = zeta_for(inverse, len, base + position);
        tables[g].b[row][i] = pair.b;
        tables[g].b_shoup[row][i] = pair.b_shoup;
      }
    }
    for (size_t row = 0; row < 7; ++row) {
      for (size_t i = 0; i < 8; i += 2) {
        tables[g].b_shoup_odd[row][i] = tables[g].b_shoup[row][i + 1];
        tables[g].b_shoup_odd[row][i + 1] = 0;  // not read
      }
    }
  }
  return tables;
}

constexpr std::array<LaneTable, 4> kForwardLanes = make_lane_tables(false);
constexpr std::array<LaneTable, 4> kInverseLanes = make_lane_tables(true);

Factor lane_factor(const LaneTable& table, size_t row) {
  return {load(table.b[row].data()), load(table.b_shoup[row].data()),
          load(table.b_shoup_odd[row].data())};
}

// broadcast_factor returns the factor with b in every lane.
Factor broadcast_factor(const ShoupPair& pair) {
  const __m256i b_shoup = broadcast(pair.b_shoup);
  return {broadcast(pair.b), b_shoup, b_shoup};
}

Factor forward_zeta(size_t len, size_t x) {
  return broadcast_factor(kZetaPairs[zeta_index_forward(len, x)]);
}

Factor inverse_zeta(size_t len, size_t x) {
  return broadcast_factor(kNegatedZetaPairs[zeta_index_inverse(len, x)]);
}

// The last inverse layer multiplies by Montgomery's method (ntt_factors.h); each factor comes with
// its product with q^−1 mod 2^32.
Multiplier montgomery_factor(int32_t b) {
  return {broadcast(b), broadcast(static_cast<int32_t>(q_inv_product(b)))};
}

// forward_butterfly: (a, b) ← (a + ζb, a − ζb), as ntt.cc. The product is below 5q/4 in
// magnitude, so each layer widens the range by 5q/4.
inline void forward_butterfly(__m256i& a, __m256i& b, const Factor& zeta, __m256i q) {
  const __m256i t = multiply_shoup(b, zeta, q);
  b = _mm256_sub_epi32(a, t);
  a = _mm256_add_epi32(a, t);
}

// inverse_butterfly: (a, b) ← (a + b, −ζ(a − b)), with the negated zeta in `zeta`, as ntt.cc.
inline void inverse_butterfly(__m256i& a, __m256i& b, const Factor& zeta, __m256i q) {
  const __m256i t = a;
  a = _mm256_add_epi32(t, b);
  b = multiply_shoup(_mm256_sub_epi32(t, b), zeta, q);
}

// Registers holds the 8 registers of one group of 64 coefficients. (A plain array: std::array
// drops the alignment attribute of __m256i.)
using Registers = __m256i[8];

// transpose treats r as an 8 × 8 matrix of lanes (r[j] is row j) and transposes it.
inline void transpose(Registers& r) {
  Registers t;
  for (size_t j = 0; j < 8; j += 2) {
    t[j] = _mm256_unpacklo_epi32(r[j], r[j + 1]);
    t[j + 1] = _mm256_unpackhi_epi32(r[j], r[j + 1]);
  }
  // t[0] = r0[0] r1[0] r0[1] r1[1] | r0[4] r1[4] r0[5] r1[5], t[1] the same for lanes 2, 3 | 6, 7.
  Registers u;
  for (size_t j = 0; j < 8; j += 4) {
    u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
    u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
    u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
    u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
  }
  // u[k] (k < 4) holds column k of rows 0-3 in its low half and column k + 4 in its high half;
  // u[4 + k] the same for rows 4-7.
  for (size_t k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

}  // namespace

// ntt: input |a_i| < q; each layer adds less than 5q/4, so the output is below 11q in magnitude.
void ntt(Poly& poly) {
  int32_t* const a = poly.data();
  const __m256i q = broadcast_opaque(kQ);
  // Distances 128 and 64: registers k, k + 8, k + 16 and k + 24 (coefficients 8k + 64s).
  {
    const Factor z128 = forward_zeta(128, 0);
    const Factor z64_low = forward_zeta(64, 0);
    const Factor z64_high = forward_zeta(64, 128);
    for (size_t k = 0; k < 8; ++k) {
      __m256i x0 = load(a + 8 * k);
      __m256i x1 = load(a + 64 + 8 * k);
      __m256i x2 = load(a + 128 + 8 * k);
      __m256i x3 = load(a + 192 + 8 * k);
      forward_butterfly(x0, x2, z128, q);
      forward_butterfly(x1, x3, z128, q);
      forward_butterfly(x0, x1, z64_low, q);
      forward_butterfly(x2, x3, z64_high, q);
      store(a + 8 * k, x0);
      store(a + 64 + 8 * k, x1);
      store(a + 128 + 8 * k, x2);
      store(a + 192 + 8 * k, x3);
    }
  }
  // Distances 32 to 1 within each group of 64 coefficients.
  for (size_t g = 0; g < 4; ++g) {
    int32_t* const group = a + 64 * g;
    Registers r;
    for (size_t j = 0; j < 8; ++j) {
      r[j] = load(group + 8 * j);
    }
    const Factor z32 = forward_zeta(32, 64 * g);
    for (size_t j = 0; j < 4; ++j) {
      forward_butterfly(r[j], r[j + 4], z32, q);
    }
    for (size_t half = 0; half < 8; half += 4) {
      const Factor z16 = forward_zeta(16, 64 * g + 8 * half);
      forward_butterfly(r[half], r[half + 2], z16, q);
      forward_butterfly(r[half + 1], r[half + 3], z16, q);
    }
    for (size_t j = 0; j < 8; j += 2) {
      forward_butterfly(r[j], r[j + 1], forward_zeta(8, 64 * g + 8 * j), q);
    }
    transpose(r);
    const LaneTable& lanes = kForwardLanes[g];
    const Factor z4 = lane_factor(lanes, kRowDistance4);
    for (size_t j = 0; j < 4; ++j) {
      forward_butterfly(r[j], r[j + 4], z4, q);
    }
    const Factor z2_first = lane_factor(lanes, kRowDistance2);
    const Factor z2_second = lane_factor(lanes, kRowDistance2 + 1);
    forward_butterfly(r[0], r[2], z2_first, q);
    forward_butterfly(r[1], r[3], z2_first, q);
    forward_butterfly(r[4], r[6], z2_second, q);
    forward_butterfly(r[5], r[7], z2_second, q);
    for (size_t k = 0; k < 4; ++k) {
      forward_butterfly(r[2 * k], r[2 * k + 1], lane_factor(lanes, kRowDistance1 + k), q);
    }
    transpose(r);
    for (size_t j = 0; j < 8; ++j) {
      store(group + 8 * j, r[j]);
    }
  }
}

// inv_ntt_to_mont: input |a_i| < q. The sums double at each layer, so before the last one they
// are below 128q; the products of the other layers stay below 5q/4. The output is below q.
void inv_ntt_to_mont(Poly& poly) {
  int32_t* const a = poly.data();
  const __m256i q = broadcast_opaque(kQ);
  // Distances 1 to 32 within each group of 64 coefficients.
  for (size_t g = 0; g < 4; ++g) {
    int32_t* const group = a + 64 * g;
    Registers r;
    for (size_t j = 0; j < 8; ++j) {
      r[j] = load(group + 8 * j);
    }
    transpose(r);
    const LaneTable& lanes = kInverseLanes[g];
    for (size_t k = 0; k < 4; ++k) {
      inverse_butterfly(r[2 * k], r[2 * k + 1], lane_factor(lanes, kRowDistance1 + k), q);
    }
    const Factor z2_first = lane_factor(lanes, kRowDistance2);
    const Factor z2_second = lane_factor(lanes, kRowDistance2 + 1);
    inverse_butterfly(r[0], r[2], z2_first, q);
    inverse_butterfly(r[1], r[3], z2_first, q);
    inverse_butterfly(r[4], r[6], z2_second, q);
    inverse_butterfly(r[5], r[7], z2_second, q);
    const Factor z4 = lane_factor(lanes, kRowDistance4);
    for (size_t j = 0; j < 4; ++j) {
      inverse_butterfly(r[j], r[j + 4], z4, q);
    }
    transpose(r);
    for (size_t j = 0; j < 8; j += 2) {
      inverse_butterfly(r[j], r[j + 1], inverse_zeta(8, 64 * g + 8 * j), q);
    }
    for (size_t half = 0; half < 8; half += 4) {
      const Factor z16 = inverse_zeta(16, 64 * g + 8 * half);
      inverse_butterfly(r[half], r[half + 2], z16, q);
      inverse_butterfly(r[half + 1], r[half + 3], z16, q);
    }
    const Factor z32 = inverse_zeta(32, 64 * g);
    for (size_t j = 0; j < 4; ++j) {
      inverse_butterfly(r[j], r[j + 4], z32, q);
    }
    for (size_t j = 0; j < 8; ++j) {
      store(group + 8 * j, r[j]);
    }
  }
  // Distances 64 and 128, with the scaling by 2^64 / 256 folded into the last layer: the sum is
  // multiplied by f, and the difference by −ζ_1 · f at once, both by Montgomery's method, which
  // brings them below q.
  const Factor z64_low = inverse_zeta(64, 0);
  const Factor z64_high = inverse_zeta(64, 128);
  const Multiplier scale = montgomery_factor(kInvNttScale);
  const Multiplier z128_scaled = montgomery_factor(scaled_zeta128());
  for (size_t k = 0; k < 8; ++k) {
    __m256i x0 = load(a + 8 * k);
    __m256i x1 = load(a + 64 + 8 * k);
    __m256i x2 = load(a + 128 + 8 * k);
    __m256i x3 = load(a + 192 + 8 * k);
    inverse_butterfly(x0, x1, z64_low, q);
    inverse_butterfly(x2, x3, z64_high, q);
    // |x0 ± x2| < 256q < 2^31 and |f|, |−ζ_1 · f| < q/2, so each product is below 2^31 · q.
    store(a + 8 * k, multiply(_mm256_add_epi32(x0, x2), scale));
    store(a + 64 + 8 * k, multiply(_mm256_add_epi32(x1, x3), scale));
    store(a + 128 + 8 * k, multiply(_mm256_sub_epi32(x0, x2), z128_scaled));
    store(a + 192 + 8 * k, multiply(_mm256_sub_epi32(x1, x3), z128_scaled));
  }
}

}  // namespace nemb::crypto::mldsa65::avx2
