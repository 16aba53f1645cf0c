// The NTT, its inverse and the NTT-domain products of ML-KEM-768 with AVX2, sixteen int16
// coefficients per register. Every step does the arithmetic of its portable counterpart (ntt.cc,
// poly_vec.cc) in the same order, so the results agree coefficient by coefficient.
#include "nemb-crypto/mlkem/kernels_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768::avx2 {
namespace {

using tables::kZetas;

// Constant vectors for the three innermost layers, one per chunk of 32 coefficients (see
// ntt_chunk for the lane order), with z · q^-1 mod 2^16 next to each z for fqmul.
struct LayerVectors {
  alignas(32) int16_t z[8][16];
  alignas(32) int16_t zq[8][16];
};

constexpr int16_t times_qinv(int16_t z) { return static_cast<int16_t>(z * tables::kQInv16); }

// make_layer fills lane l of chunk k with zetas[first + sign · (blocks · k + l / width)]: blocks
// per chunk of 32, each width lanes wide in the arrangement ntt_chunk uses.
constexpr LayerVectors make_layer(int first, int sign, int blocks, int width) {
  LayerVectors out{};
  for (int k = 0; k < 8; ++k) {
    for (int l = 0; l < 16; ++l) {
      const int16_t z = kZetas.v[first + sign * (blocks * k + l / width)];
      out.z[k][l] = z;
      out.zq[k][l] = times_qinv(z);
    }
  }
  return out;
}

// Forward layers (len 8, 4, 2) take zetas 16.., 32.., 64.. upwards; the inverse layers take
// 31.., 63.., 127.. downwards.
constexpr LayerVectors kLen8 = make_layer(16, 1, 2, 8);
constexpr LayerVectors kLen4 = make_layer(32, 1, 4, 4);
constexpr LayerVectors kLen2 = make_layer(64, 1, 8, 2);
constexpr LayerVectors kInvLen8 = make_layer(31, -1, 2, 8);
constexpr LayerVectors kInvLen4 = make_layer(63, -1, 4, 4);
constexpr LayerVectors kInvLen2 = make_layer(127, -1, 8, 2);

// kGammaPairs holds γ_i twice, at positions 2i and 2i + 1, for the products b̂[2i+1] · γ_i.
struct GammaPairs {
  alignas(32) int16_t g[256];
  alignas(32) int16_t gq[256];
};
constexpr GammaPairs make_gamma_pairs() {
  GammaPairs out{};
  for (int i = 0; i < 256; ++i) {
    out.g[i] = tables::kGammas.v[i / 2];
    out.gq[i] = times_qinv(out.g[i]);
  }
  return out;
}
constexpr GammaPairs kGammaPairs = make_gamma_pairs();

inline __m256i load(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i q_vector() { return _mm256_set1_epi16(kQ); }

// fqmul returns x · z · 2^-16 mod q in (-q, q), lane by lane, for zq = z · q^-1 mod 2^16: the
// Montgomery reduction of field.h, whose low halves cancel exactly so that only the high halves
// of the two products need subtracting.
inline __m256i fqmul(__m256i x, __m256i z, __m256i zq) {
  const __m256i t = _mm256_mullo_epi16(x, zq);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(x, z), _mm256_mulhi_epi16(t, q_vector()));
}

// barrett returns barrett_reduce (field.h) of each lane: t = (20159 a + 2^25) >> 26 computed as
// ((20159 a >> 16) + 2^9) >> 10, which is the same integer.
inline __m256i barrett(__m256i a) {
  const __m256i hi = _mm256_mulhi_epi16(a, _mm256_set1_epi16(20159));
  const __m256i t = _mm256_srai_epi16(_mm256_add_epi16(hi, _mm256_set1_epi16(512)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, q_vector()));
}

// A chunk of 32 coefficients c0..c31 held as two registers is rearranged three times so that
// each of the innermost layers pairs lane l of one register with lane l of the other:
//   len 8: x = c0-7 | c16-23,                   y = c8-15 | c24-31
//   len 4: x = c0-3 c8-11 | c16-19 c24-27,      y = c4-7 c12-15 | c20-23 c28-31
//   len 2: x = c0-1 c4-5 c8-9 c12-13 | …,       y = c2-3 c6-7 c10-11 c14-15 | …
// Each step is its own inverse in the sense that applying the same instructions to the result
// of a step gives back the registers before it.
inline void swap128(__m256i& x, __m256i& y) {
  const __m256i lo = _mm256_permute2x128_si256(x, y, 0x20);
  const __m256i hi = _mm256_permute2x128_si256(x, y, 0x31);
  x = lo;
  y = hi;
}
inline void swap64(__m256i& x, __m256i& y) {
  const __m256i lo = _mm256_unpacklo_epi64(x, y);
  const __m256i hi = _mm256_unpackhi_epi64(x, y);
  x = lo;
  y = hi;
}
inline void swap32(__m256i& x, __m256i& y) {
  const __m256i lo = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xaa);
  const __m256i hi = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xaa);
  x = lo;
  y = hi;
}

// forward is the Cooley-Tukey butterfly of NTT: t = ζ y; y = x - t; x = x + t.
inline void forward(__m256i& x, __m256i& y, const LayerVectors& layer, int k) {
  const __m256i t = fqmul(y, load(layer.z[k]), load(layer.zq[k]));
  y = _mm256_sub_epi16(x, t);
  x = _mm256_add_epi16(x, t);
}
inline void forward(__m256i& x, __m256i& y, __m256i z, __m256i zq) {
  const __m256i t = fqmul(y, z, zq);
  y = _mm256_sub_epi16(x, t);
  x = _mm256_add_epi16(x, t);
}

// inverse is the Gentleman-Sande butterfly of NTT^-1: x' = Barrett(x + y); y' = ζ (y - x).
inline void inverse(__m256i& x, __m256i& y, __m256i z, __m256i zq) {
  const __m256i t = x;
  x = barrett(_mm256_add_epi16(t, y));
  y = fqmul(_mm256_sub_epi16(y, t), z, zq);
}
inline void inverse(__m256i& x, __m256i& y, const LayerVectors& layer, int k) {
  inverse(x, y, load(layer.z[k]), load(layer.zq[k]));
}

inline __m256i broadcast(int16_t v) { return _mm256_set1_epi16(v); }
inline __m256i zeta(int i) { return broadcast(kZetas.v[i]); }
inline __m256i zeta_qinv(int i) { return broadcast(times_qinv(kZetas.v[i])); }

// ntt_chunk runs layers len = 8, 4 and 2 on chunk k (coefficients 32k .. 32k + 31, x holding the
// first 16 and y the next 16) and reduces the results.
inline void ntt_chunk(__m256i& x, __m256i& y, int k) {
  swap128(x, y);
  forward(x, y, kLen8, k);
  swap64(x, y);
  forward(x, y, kLen4, k);
  swap32(x, y);
  forward(x, y, kLen2, k);
  x = barrett(x);
  y = barrett(y);
  swap32(x, y);
  swap64(x, y);
  swap128(x, y);
}

// inv_ntt_chunk runs the inverse layers len = 2, 4 and 8 on chunk k.
inline void inv_ntt_chunk(__m256i& x, __m256i& y, int k) {
  swap128(x, y);
  swap64(x, y);
  swap32(x, y);
  inverse(x, y, kInvLen2, k);
  swap32(x, y);
  inverse(x, y, kInvLen4, k);
  swap64(x, y);
  inverse(x, y, kInvLen8, k);
  swap128(x, y);
}

}  // namespace

void ntt(int16_t* f) noexcept {
  // Layers len = 128 and 64 on four registers at a time: coefficients j, j + 64, j + 128 and
  // j + 192 (j = 0, 16, 32, 48) take part only in each other's butterflies.
  for (int j = 0; j < 64; j += 16) {
    __m256i a0 = load(f + j);
    __m256i a1 = load(f + j + 64);
    __m256i a2 = load(f + j + 128);
    __m256i a3 = load(f + j + 192);
    forward(a0, a2, zeta(1), zeta_qinv(1));
    forward(a1, a3, zeta(1), zeta_qinv(1));
    forward(a0, a1, zeta(2), zeta_qinv(2));
    forward(a2, a3, zeta(3), zeta_qinv(3));
    store(f + j, a0);
    store(f + j + 64, a1);
    store(f + j + 128, a2);
    store(f + j + 192, a3);
  }
  // Then each block of 64 coefficients on its own: layers len = 32 and 16, then layers 8, 4 and
  // 2 in its two chunks of 32, and the Barrett reduction of poly_ntt.
  for (int b = 0; b < 4; ++b) {
    int16_t* const block = f + 64 * b;
    __m256i a0 = load(block);
    __m256i a1 = load(block + 16);
    __m256i a2 = load(block + 32);
    __m256i a3 = load(block + 48);
    forward(a0, a2, zeta(4 + b), zeta_qinv(4 + b));
    forward(a1, a3, zeta(4 + b), zeta_qinv(4 + b));
    forward(a0, a1, zeta(8 + 2 * b), zeta_qinv(8 + 2 * b));
    forward(a2, a3, zeta(9 + 2 * b), zeta_qinv(9 + 2 * b));
    ntt_chunk(a0, a1, 2 * b);
    ntt_chunk(a2, a3, 2 * b + 1);
    store(block, a0);
    store(block + 16, a1);
    store(block + 32, a2);
    store(block + 48, a3);
  }
}

void inv_ntt(int16_t* f) noexcept {
  // Each block of 64 coefficients: layers len = 2, 4 and 8 in its two chunks, then 16 and 32.
  for (int b = 0; b < 4; ++b) {
    int16_t* const block = f + 64 * b;
    __m256i a0 = load(block);
    __m256i a1 = load(block + 16);
    __m256i a2 = load(block + 32);
    __m256i a3 = load(block + 48);
    inv_ntt_chunk(a0, a1, 2 * b);
    inv_ntt_chunk(a2, a3, 2 * b + 1);
    inverse(a0, a1, zeta(15 - 2 * b), zeta_qinv(15 - 2 * b));
    inverse(a2, a3, zeta(14 - 2 * b), zeta_qinv(14 - 2 * b));
    inverse(a0, a2, zeta(7 - b), zeta_qinv(7 - b));
    inverse(a1, a3, zeta(7 - b), zeta_qinv(7 - b));
    store(block, a0);
    store(block + 16, a1);
    store(block + 32, a2);
    store(block + 48, a3);
  }
  // Layers len = 64 and 128, then the final factor (see inv_ntt in ntt.h).
  const __m256i factor = broadcast(tables::kInvNttFactor);
  const __m256i factor_q = broadcast(times_qinv(tables::kInvNttFactor));
  for (int j = 0; j < 64; j += 16) {
    __m256i a0 = load(f + j);
    __m256i a1 = load(f + j + 64);
    __m256i a2 = load(f + j + 128);
    __m256i a3 = load(f + j + 192);
    inverse(a0, a1, zeta(3), zeta_qinv(3));
    inverse(a2, a3, zeta(2), zeta_qinv(2));
    inverse(a0, a2, zeta(1), zeta_qinv(1));
    inverse(a1, a3, zeta(1), zeta_qinv(1));
    store(f + j, fqmul(a0, factor, factor_q));
    store(f + j + 64, fqmul(a1, factor, factor_q));
    store(f + j + 128, fqmul(a2, factor, factor_q));
    store(f + j + 192, fqmul(a3, factor, factor_q));
  }
}

void mul_cache(int16_t* cache, const int16_t* b) noexcept {
  for (int j = 0; j < 256; j += 16) {
    const __m256i v = load(b + j);
    const __m256i odd = fqmul(v, load(kGammaPairs.g + j), load(kGammaPairs.gq + j));
    // Even lanes keep b̂[2i], odd lanes take b̂[2i+1] · γ_i.
    store(cache + j, _mm256_blend_epi16(v, odd, 0xaa));
  }
}

void dot3(int16_t* out, const int16_t* const* a, const int16_t* const* b,
          const int16_t* const* cache) noexcept {
  // Swaps the two int16 of each 32-bit pair: (b0, b1) becomes (b1, b0).
  const __m256i swap_pairs = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                              2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i qinv = _mm256_set1_epi16(tables::kQInv16);
  for (int j = 0; j < 256; j += 16) {
    // On pairs (a0, a1): madd with (b0, b1 γ) gives c0 = a0 b0 + a1 b1 γ, madd with (b1, b0)
    // gives c1 = a0 b1 + a1 b0, each summed in 32 bits as dot_ntt does.
    __m256i c0 = _mm256_setzero_si256();
    __m256i c1 = _mm256_setzero_si256();
    for (int m = 0; m < 3; ++m) {
      const __m256i av = load(a[m] + j);
      c0 = _mm256_add_epi32(c0, _mm256_madd_epi16(av, load(cache[m] + j)));
      c1 = _mm256_add_epi32(c1,
                            _mm256_madd_epi16(av, _mm256_shuffle_epi8(load(b[m] + j), swap_pairs)));
    }
    // montgomery_reduce on 32-bit lanes: with t = c · q^-1 mod 2^16 (the low half of each lane),
    // (c - t q) >> 16 is the high half of c minus the high half of t q. The result lands in the
    // low half of each lane; c1's results move to the high halves.
    const __m256i t0 = _mm256_mullo_epi16(c0, qinv);
    const __m256i t1 = _mm256_mullo_epi16(c1, qinv);
    const __m256i r0 =
        _mm256_sub_epi16(_mm256_srli_epi32(c0, 16), _mm256_mulhi_epi16(t0, q_vector()));
    const __m256i r1 =
        _mm256_sub_epi16(_mm256_srli_epi32(c1, 16), _mm256_mulhi_epi16(t1, q_vector()));
    store(out + j, _mm256_blend_epi16(r0, _mm256_slli_epi32(r1, 16), 0xaa));
  }
}

}  // namespace nemb::crypto::mlkem768::avx2

#else

namespace nemb::crypto::mlkem768::avx2 {

// Not an x86-64 build: isa_supported(Isa::kAvx2) is false and none of these is ever called.
void ntt(int16_t*) noexcept { __builtin_trap(); }
void inv_ntt(int16_t*) noexcept { __builtin_trap(); }
void mul_cache(int16_t*, const int16_t*) noexcept { __builtin_trap(); }
void dot3(int16_t*, const int16_t* const*, const int16_t* const*, const int16_t* const*) noexcept {
  __builtin_trap();
}

}  // namespace nemb::crypto::mlkem768::avx2

#endif
