// The NTT and its inverse on AVX2 (see ntt.cc for the portable code). The butterflies, their
// order within each coefficient's path and their zetas are those of ntt.cc, and each Montgomery
// product is computed exactly, so the forward transform gives the same integers; the inverse
// folds its final scaling into the last layer, which gives congruent values in the same range.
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

namespace nemb::crypto::mldsa65::avx2 {
namespace {

constexpr uint32_t q_inv_product(int32_t b) { return static_cast<uint32_t>(b) * kQInv; }

// LaneZetas holds, for the lane-wise layers of one group of 64 coefficients, eight zetas per
// register pair and their products with q^−1: entry [p] is (b, b · q^−1) for pair p.
struct LaneTable {
  alignas(32) std::array<std::array<int32_t, 8>, 7> b;
  alignas(32) std::array<std::array<int32_t, 8>, 7> b_q_inv;
};

// Rows of a LaneTable: 0 for distance 4, 1-2 for distance 2, 3-6 for distance 1.
constexpr size_t kRowDistance4 = 0;
constexpr size_t kRowDistance2 = 1;
constexpr size_t kRowDistance1 = 3;

// zeta_index_forward returns the index m into kZetasMont of the block of the forward transform
// at the given distance (len) that holds coefficient x: the blocks of one layer take consecutive
// m, starting at 128 / len.
constexpr size_t zeta_index_forward(size_t len, size_t x) { return kN / (2 * len) + x / (2 * len); }

// zeta_index_inverse is the same for the inverse transform, which walks m downwards from 255:
// block p of a layer with c blocks takes m = 2c − 1 − p, and its zeta is −kZetasMont[m].
constexpr size_t zeta_index_inverse(size_t len, size_t x) {
  const size_t blocks = kN / (2 * len);
  return 2 * blocks - 1 - x / (2 * len);
}

// make_lane_tables builds the lane zetas of the four groups. Lane i of a transposed group holds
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
        const size_t x = base + position;
        const int32_t zeta = inverse ? -kZetasMont[zeta_index_inverse(len, x)]
                                     : kZetasMont[zeta_index_forward(len, x)];
        tables[g].b[row][i] = zeta;
        tables[g].b_q_inv[row][i] = static_cast<int32_t>(q_inv_product(zeta));
      }
    }
  }
  return tables;
}

constexpr std::array<LaneTable, 4> kForwardLanes = make_lane_tables(false);
constexpr std::array<LaneTable, 4> kInverseLanes = make_lane_tables(true);

static_assert(zeta_index_forward(128, 0) == 1);
static_assert(zeta_index_forward(1, 254) == 255);
static_assert(zeta_index_inverse(1, 0) == 255);
static_assert(zeta_index_inverse(128, 0) == 1);

Multiplier lane_multiplier(const LaneTable& table, size_t row) {
  return {load(table.b[row].data()), load(table.b_q_inv[row].data())};
}

// The zetas of both directions with their products with q^−1, so that no multiplier is computed
// at run time: kZetaPairs[m] = (ζ_m, ζ_m · q^−1) and kNegatedZetaPairs[m] = (−ζ_m, −ζ_m · q^−1).
struct ZetaPair {
  int32_t b;
  int32_t b_q_inv;
};

constexpr std::array<ZetaPair, kN> make_zeta_pairs(bool negate) {
  std::array<ZetaPair, kN> pairs{};
  for (size_t m = 0; m < kN; ++m) {
    const int32_t zeta = negate ? -kZetasMont[m] : kZetasMont[m];
    pairs[m] = {zeta, static_cast<int32_t>(q_inv_product(zeta))};
  }
  return pairs;
}

constexpr std::array<ZetaPair, kN> kZetaPairs = make_zeta_pairs(false);
constexpr std::array<ZetaPair, kN> kNegatedZetaPairs = make_zeta_pairs(true);

// kScale is f = 2^64 / 256 mod q (kInvNttScale), and kScaledZeta128 the Montgomery product of the
// last inverse layer's zeta −ζ_1 with f, centred: multiplying by it multiplies by −ζ_1 and by f
// (each with its factor 2^−32) at once.
constexpr ZetaPair kScale = {kInvNttScale, static_cast<int32_t>(q_inv_product(kInvNttScale))};
constexpr int32_t scaled_zeta128() {
  const int64_t product = static_cast<int64_t>(-kZetasMont[1]) * kInvNttScale;
  // montgomery_reduce, then centred
  const int32_t t =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product)) * kQInv);
  int64_t r = (product - static_cast<int64_t>(t) * kQ) >> 32;
  r = ((r % kQ) + kQ) % kQ;
  return static_cast<int32_t>(r > (kQ - 1) / 2 ? r - kQ : r);
}
constexpr ZetaPair kScaledZeta128 = {scaled_zeta128(),
                                     static_cast<int32_t>(q_inv_product(scaled_zeta128()))};

Multiplier broadcast_pair(const ZetaPair& pair) {
  return {broadcast(pair.b), broadcast(pair.b_q_inv)};
}

Multiplier forward_zeta(size_t len, size_t x) {
  return broadcast_pair(kZetaPairs[zeta_index_forward(len, x)]);
}

Multiplier inverse_zeta(size_t len, size_t x) {
  return broadcast_pair(kNegatedZetaPairs[zeta_index_inverse(len, x)]);
}

// forward_butterfly: (a, b) ← (a + ζb, a − ζb), as ntt.cc.
inline void forward_butterfly(__m256i& a, __m256i& b, const Multiplier& zeta) {
  const __m256i t = multiply(b, zeta);
  b = _mm256_sub_epi32(a, t);
  a = _mm256_add_epi32(a, t);
}

// inverse_butterfly: (a, b) ← (a + b, −ζ(a − b)), with the negated zeta in `zeta`, as ntt.cc.
inline void inverse_butterfly(__m256i& a, __m256i& b, const Multiplier& zeta) {
  const __m256i t = a;
  a = _mm256_add_epi32(t, b);
  b = multiply(_mm256_sub_epi32(t, b), zeta);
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

void ntt(Poly& poly) {
  int32_t* const a = poly.data();
  // Distances 128 and 64: registers k, k + 8, k + 16 and k + 24 (coefficients 8k + 64s).
  {
    const Multiplier z128 = forward_zeta(128, 0);
    const Multiplier z64_low = forward_zeta(64, 0);
    const Multiplier z64_high = forward_zeta(64, 128);
    for (size_t k = 0; k < 8; ++k) {
      __m256i x0 = load(a + 8 * k);
      __m256i x1 = load(a + 64 + 8 * k);
      __m256i x2 = load(a + 128 + 8 * k);
      __m256i x3 = load(a + 192 + 8 * k);
      forward_butterfly(x0, x2, z128);
      forward_butterfly(x1, x3, z128);
      forward_butterfly(x0, x1, z64_low);
      forward_butterfly(x2, x3, z64_high);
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
    const Multiplier z32 = forward_zeta(32, 64 * g);
    for (size_t j = 0; j < 4; ++j) {
      forward_butterfly(r[j], r[j + 4], z32);
    }
    for (size_t half = 0; half < 8; half += 4) {
      const Multiplier z16 = forward_zeta(16, 64 * g + 8 * half);
      forward_butterfly(r[half], r[half + 2], z16);
      forward_butterfly(r[half + 1], r[half + 3], z16);
    }
    for (size_t j = 0; j < 8; j += 2) {
      forward_butterfly(r[j], r[j + 1], forward_zeta(8, 64 * g + 8 * j));
    }
    transpose(r);
    const LaneTable& lanes = kForwardLanes[g];
    const Multiplier z4 = lane_multiplier(lanes, kRowDistance4);
    for (size_t j = 0; j < 4; ++j) {
      forward_butterfly(r[j], r[j + 4], z4);
    }
    const Multiplier z2_first = lane_multiplier(lanes, kRowDistance2);
    const Multiplier z2_second = lane_multiplier(lanes, kRowDistance2 + 1);
    forward_butterfly(r[0], r[2], z2_first);
    forward_butterfly(r[1], r[3], z2_first);
    forward_butterfly(r[4], r[6], z2_second);
    forward_butterfly(r[5], r[7], z2_second);
    for (size_t k = 0; k < 4; ++k) {
      forward_butterfly(r[2 * k], r[2 * k + 1], lane_multiplier(lanes, kRowDistance1 + k));
    }
    transpose(r);
    for (size_t j = 0; j < 8; ++j) {
      store(group + 8 * j, r[j]);
    }
  }
}

void inv_ntt_to_mont(Poly& poly) {
  int32_t* const a = poly.data();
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
      inverse_butterfly(r[2 * k], r[2 * k + 1], lane_multiplier(lanes, kRowDistance1 + k));
    }
    const Multiplier z2_first = lane_multiplier(lanes, kRowDistance2);
    const Multiplier z2_second = lane_multiplier(lanes, kRowDistance2 + 1);
    inverse_butterfly(r[0], r[2], z2_first);
    inverse_butterfly(r[1], r[3], z2_first);
    inverse_butterfly(r[4], r[6], z2_second);
    inverse_butterfly(r[5], r[7], z2_second);
    const Multiplier z4 = lane_multiplier(lanes, kRowDistance4);
    for (size_t j = 0; j < 4; ++j) {
      inverse_butterfly(r[j], r[j + 4], z4);
    }
    transpose(r);
    for (size_t j = 0; j < 8; j += 2) {
      inverse_butterfly(r[j], r[j + 1], inverse_zeta(8, 64 * g + 8 * j));
    }
    for (size_t half = 0; half < 8; half += 4) {
      const Multiplier z16 = inverse_zeta(16, 64 * g + 8 * half);
      inverse_butterfly(r[half], r[half + 2], z16);
      inverse_butterfly(r[half + 1], r[half + 3], z16);
    }
    const Multiplier z32 = inverse_zeta(32, 64 * g);
    for (size_t j = 0; j < 4; ++j) {
      inverse_butterfly(r[j], r[j + 4], z32);
    }
    for (size_t j = 0; j < 8; ++j) {
      store(group + 8 * j, r[j]);
    }
  }
  // Distances 64 and 128, with the scaling by 2^64 / 256 folded into the last layer: the sum is
  // multiplied by the scale f, and the difference by −ζ · f · 2^−32 instead of by −ζ and then by
  // f. The sums are the values ntt.cc computes; the differences are congruent to them and also
  // below q in magnitude, though not always the same representative.
  const Multiplier z64_low = inverse_zeta(64, 0);
  const Multiplier z64_high = inverse_zeta(64, 128);
  const Multiplier scale = broadcast_pair(kScale);
  const Multiplier z128_scaled = broadcast_pair(kScaledZeta128);
  for (size_t k = 0; k < 8; ++k) {
    __m256i x0 = load(a + 8 * k);
    __m256i x1 = load(a + 64 + 8 * k);
    __m256i x2 = load(a + 128 + 8 * k);
    __m256i x3 = load(a + 192 + 8 * k);
    inverse_butterfly(x0, x1, z64_low);
    inverse_butterfly(x2, x3, z64_high);
    // |x0 ± x2| < 256q < 2^31 and |f|, |−ζ · f| < q/2, so each product is below 2^31 · q.
    store(a + 8 * k, multiply(_mm256_add_epi32(x0, x2), scale));
    store(a + 64 + 8 * k, multiply(_mm256_add_epi32(x1, x3), scale));
    store(a + 128 + 8 * k, multiply(_mm256_sub_epi32(x0, x2), z128_scaled));
    store(a + 192 + 8 * k, multiply(_mm256_sub_epi32(x1, x3), z128_scaled));
  }
}

}  // namespace nemb::crypto::mldsa65::avx2
