// The NTT and its inverse on AVX-512: the arithmetic of ntt_avx2.cc (the same butterflies in the
// same order, Shoup's multiplication by the zetas, the scaling folded into the last inverse
// layer), sixteen coefficients per register, so every output is the same integer as there.
//
// Layout: the 256 coefficients are 16 registers of 16. The layers with distance 128 to 16 pair
// whole registers. For the last four (distance 8, 4, 2, 1) the 16 × 16 matrix of lanes is
// transposed, which turns them into pairs of whole registers with one zeta per lane (lane i then
// holds the block of coefficients 16i to 16i + 15), and transposed back afterwards. The inverse
// transform does the same in the opposite order.
#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/avx512.h"
#include "nemb-crypto/mldsa/avx512_field.h"
#include "nemb-crypto/mldsa/ntt_factors.h"

namespace nemb::crypto::mldsa65::avx512 {
namespace {

// Factor holds a factor for multiply_shoup, the same in every lane or one per lane: b, b′, and
// b′ with its odd lanes moved to the even ones (where _mm512_mul_epi32 reads them).
struct Factor {
  Vec b;
  Vec b_shoup;
  Vec b_shoup_odd;
};

// multiply_shoup returns r ≡ a · b (mod q) with −q/4 < r < 5q/4, for |a| < 2^31, as in
// ntt_avx2.cc.
inline Vec multiply_shoup(Vec a, const Factor& f, Vec q) {
  const Vec p_even = _mm512_mul_epi32(a, f.b_shoup);
  const Vec p_odd = _mm512_mul_epi32(odd_lanes(a), f.b_shoup_odd);
  const Vec t = _mm512_mask_mov_epi32(odd_lanes(p_even), kOddLanes, p_odd);
  return _mm512_sub_epi32(_mm512_mullo_epi32(a, f.b), _mm512_mullo_epi32(t, q));
}

// forward_butterfly: (a, b) ← (a + ζb, a − ζb); inverse_butterfly: (a, b) ← (a + b, −ζ(a − b))
// with the negated zeta in `zeta`. The ranges are those of ntt_avx2.cc.
inline void forward_butterfly(Vec& a, Vec& b, const Factor& zeta, Vec q) {
  const Vec t = multiply_shoup(b, zeta, q);
  b = _mm512_sub_epi32(a, t);
  a = _mm512_add_epi32(a, t);
}

inline void inverse_butterfly(Vec& a, Vec& b, const Factor& zeta, Vec q) {
  const Vec t = a;
  a = _mm512_add_epi32(t, b);
  b = multiply_shoup(_mm512_sub_epi32(t, b), zeta, q);
}

// LaneTable holds the per-lane factors of the four lane-wise layers: after the transpose, lane i
// holds coefficients 16i to 16i + 15, register j their position j. Rows: 0 for distance 8
// (pairs (j, j + 8)), 1-2 for distance 4 (pairs from positions 0 and 8), 3-6 for distance 2
// (positions 0, 4, 8, 12), 7-14 for distance 1 (positions 0, 2, …, 14).
constexpr size_t kRows = 15;
struct LaneTable {
  alignas(64) std::array<std::array<int32_t, 16>, kRows> b;
  alignas(64) std::array<std::array<int32_t, 16>, kRows> b_shoup;
  alignas(64) std::array<std::array<int32_t, 16>, kRows> b_shoup_odd;
};

constexpr size_t kRowDistance8 = 0;
constexpr size_t kRowDistance4 = 1;
constexpr size_t kRowDistance2 = 3;
constexpr size_t kRowDistance1 = 7;

constexpr LaneTable make_lane_table(bool inverse) {
  LaneTable table{};
  for (size_t i = 0; i < 16; ++i) {
    for (size_t row = 0; row < kRows; ++row) {
      // (distance, position of the pair's first coefficient within the block of 16)
      size_t len = 8;
      size_t position = 0;
      if (row >= kRowDistance1) {
        len = 1;
        position = 2 * (row - kRowDistance1);
      } else if (row >= kRowDistance2) {
        len = 2;
        position = 4 * (row - kRowDistance2);
      } else if (row >= kRowDistance4) {
        len = 4;
        position = 8 * (row - kRowDistance4);
      }
      const ShoupPair pair = zeta_for(inverse, len, 16 * i + position);
      table.b[row][i] = pair.b;
      table.b_shoup[row][i] = pair.b_shoup;
    }
  }
  for (size_t row = 0; row < kRows; ++row) {
    for (size_t i = 0; i < 16; i += 2) {
      table.b_shoup_odd[row][i] = table.b_shoup[row][i + 1];
      table.b_shoup_odd[row][i + 1] = 0;  // not read
    }
  }
  return table;
}

constexpr LaneTable kForwardLanes = make_lane_table(false);
constexpr LaneTable kInverseLanes = make_lane_table(true);

Factor lane_factor(const LaneTable& table, size_t row) {
  return {_mm512_load_si512(table.b[row].data()), _mm512_load_si512(table.b_shoup[row].data()),
          _mm512_load_si512(table.b_shoup_odd[row].data())};
}

Factor broadcast_factor(const ShoupPair& pair) {
  const Vec b_shoup = broadcast(pair.b_shoup);
  return {broadcast(pair.b), b_shoup, b_shoup};
}

Factor forward_zeta(size_t len, size_t x) {
  return broadcast_factor(kZetaPairs[zeta_index_forward(len, x)]);
}

Factor inverse_zeta(size_t len, size_t x) {
  return broadcast_factor(kNegatedZetaPairs[zeta_index_inverse(len, x)]);
}

Multiplier montgomery_factor(int32_t b) {
  return {broadcast(b), broadcast(static_cast<int32_t>(q_inv_product(b)))};
}

// Registers holds the whole polynomial. (A plain array: std::array drops the alignment attribute
// of __m512i.)
using Registers = Vec[16];

// transpose treats r as a 16 × 16 matrix of lanes (r[j] is row j) and transposes it.
inline void transpose(Registers& r) {
  Registers t;
  for (size_t j = 0; j < 16; j += 2) {
    t[j] = _mm512_unpacklo_epi32(r[j], r[j + 1]);
    t[j + 1] = _mm512_unpackhi_epi32(r[j], r[j + 1]);
  }
  // In each 128-bit lane L, t[2k] = r2k[4L] r2k+1[4L] r2k[4L+1] r2k+1[4L+1], t[2k + 1] the same
  // for columns 4L + 2 and 4L + 3.
  Registers u;
  for (size_t j = 0; j < 16; j += 4) {
    u[j] = _mm512_unpacklo_epi64(t[j], t[j + 2]);
    u[j + 1] = _mm512_unpackhi_epi64(t[j], t[j + 2]);
    u[j + 2] = _mm512_unpacklo_epi64(t[j + 1], t[j + 3]);
    u[j + 3] = _mm512_unpackhi_epi64(t[j + 1], t[j + 3]);
  }
  // 128-bit lane L of u[4i + c] holds column 4L + c of rows 4i to 4i + 3; column 4L + c of the
  // result gathers lane L of u[c], u[4 + c], u[8 + c] and u[12 + c].
  for (size_t c = 0; c < 4; ++c) {
    const Vec s0 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0x44);       // lanes 0, 1 | 0, 1
    const Vec s1 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0xee);       // lanes 2, 3 | 2, 3
    const Vec s2 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0x44);  // lanes 0, 1 | 0, 1
    const Vec s3 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0xee);  // lanes 2, 3 | 2, 3
    r[c] = _mm512_shuffle_i32x4(s0, s2, 0x88);
    r[4 + c] = _mm512_shuffle_i32x4(s0, s2, 0xdd);
    r[8 + c] = _mm512_shuffle_i32x4(s1, s3, 0x88);
    r[12 + c] = _mm512_shuffle_i32x4(s1, s3, 0xdd);
  }
}

}  // namespace

// ntt: input |a_i| < q; each layer adds less than 5q/4, so the output is below 11q in magnitude.
void ntt(Poly& poly) {
  int32_t* const a = poly.data();
  const Vec q = broadcast_opaque(kQ);
  Registers r;
  for (size_t k = 0; k < 16; ++k) {
    r[k] = load(a + 16 * k);
  }
  // Distance 128: registers (k, k + 8); 64: (k, k + 4); 32: (k, k + 2); 16: (k, k + 1).
  const Factor z128 = forward_zeta(128, 0);
  for (size_t k = 0; k < 8; ++k) {
    forward_butterfly(r[k], r[k + 8], z128, q);
  }
  for (size_t h = 0; h < 16; h += 8) {
    const Factor z64 = forward_zeta(64, 16 * h);
    for (size_t k = h; k < h + 4; ++k) {
      forward_butterfly(r[k], r[k + 4], z64, q);
    }
  }
  for (size_t b = 0; b < 16; b += 4) {
    const Factor z32 = forward_zeta(32, 16 * b);
    forward_butterfly(r[b], r[b + 2], z32, q);
    forward_butterfly(r[b + 1], r[b + 3], z32, q);
  }
  for (size_t k = 0; k < 16; k += 2) {
    forward_butterfly(r[k], r[k + 1], forward_zeta(16, 16 * k), q);
  }
  transpose(r);
  // Distance 8: (j, j + 8); 4: (j, j + 4) from positions 0 and 8; 2: (j, j + 2) from positions 0,
  // 4, 8, 12; 1: (j, j + 1).
  const Factor z8 = lane_factor(kForwardLanes, kRowDistance8);
  for (size_t j = 0; j < 8; ++j) {
    forward_butterfly(r[j], r[j + 8], z8, q);
  }
  for (size_t p = 0; p < 2; ++p) {
    const Factor z4 = lane_factor(kForwardLanes, kRowDistance4 + p);
    for (size_t j = 8 * p; j < 8 * p + 4; ++j) {
      forward_butterfly(r[j], r[j + 4], z4, q);
    }
  }
  for (size_t p = 0; p < 4; ++p) {
    const Factor z2 = lane_factor(kForwardLanes, kRowDistance2 + p);
    forward_butterfly(r[4 * p], r[4 * p + 2], z2, q);
    forward_butterfly(r[4 * p + 1], r[4 * p + 3], z2, q);
  }
  for (size_t p = 0; p < 8; ++p) {
    forward_butterfly(r[2 * p], r[2 * p + 1], lane_factor(kForwardLanes, kRowDistance1 + p), q);
  }
  transpose(r);
  for (size_t k = 0; k < 16; ++k) {
    store(a + 16 * k, r[k]);
  }
}

// inv_ntt_to_mont: input |a_i| < q. The sums double at each layer, so before the last one they
// are below 128q; the products of the other layers stay below 5q/4. The output is below q.
void inv_ntt_to_mont(Poly& poly) {
  int32_t* const a = poly.data();
  const Vec q = broadcast_opaque(kQ);
  Registers r;
  for (size_t k = 0; k < 16; ++k) {
    r[k] = load(a + 16 * k);
  }
  transpose(r);
  for (size_t p = 0; p < 8; ++p) {
    inverse_butterfly(r[2 * p], r[2 * p + 1], lane_factor(kInverseLanes, kRowDistance1 + p), q);
  }
  for (size_t p = 0; p < 4; ++p) {
    const Factor z2 = lane_factor(kInverseLanes, kRowDistance2 + p);
    inverse_butterfly(r[4 * p], r[4 * p + 2], z2, q);
    inverse_butterfly(r[4 * p + 1], r[4 * p + 3], z2, q);
  }
  for (size_t p = 0; p < 2; ++p) {
    const Factor z4 = lane_factor(kInverseLanes, kRowDistance4 + p);
    for (size_t j = 8 * p; j < 8 * p + 4; ++j) {
      inverse_butterfly(r[j], r[j + 4], z4, q);
    }
  }
  const Factor z8 = lane_factor(kInverseLanes, kRowDistance8);
  for (size_t j = 0; j < 8; ++j) {
    inverse_butterfly(r[j], r[j + 8], z8, q);
  }
  transpose(r);
  for (size_t k = 0; k < 16; k += 2) {
    inverse_butterfly(r[k], r[k + 1], inverse_zeta(16, 16 * k), q);
  }
  for (size_t b = 0; b < 16; b += 4) {
    const Factor z32 = inverse_zeta(32, 16 * b);
    inverse_butterfly(r[b], r[b + 2], z32, q);
    inverse_butterfly(r[b + 1], r[b + 3], z32, q);
  }
  for (size_t h = 0; h < 16; h += 8) {
    const Factor z64 = inverse_zeta(64, 16 * h);
    for (size_t k = h; k < h + 4; ++k) {
      inverse_butterfly(r[k], r[k + 4], z64, q);
    }
  }
  // Distance 128, with the scaling by 2^64 / 256 folded in: the sum is multiplied by f, and the
  // difference by −ζ_1 · f at once, both by Montgomery's method, which brings them below q.
  // |r_k ± r_k+8| < 256q < 2^31 and |f|, |−ζ_1 · f| < q/2, so each product is below 2^31 · q.
  const Multiplier scale = montgomery_factor(kInvNttScale);
  const Multiplier z128_scaled = montgomery_factor(scaled_zeta128());
  for (size_t k = 0; k < 8; ++k) {
    store(a + 16 * k, multiply(_mm512_add_epi32(r[k], r[k + 8]), scale));
    store(a + 16 * (k + 8), multiply(_mm512_sub_epi32(r[k], r[k + 8]), z128_scaled));
  }
}

}  // namespace nemb::crypto::mldsa65::avx512
