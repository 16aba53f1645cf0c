// The NTT, its inverse and the NTT-domain products of ML-KEM-768 with AVX-512, thirty-two int16
// coefficients per register: the arithmetic of arith_avx2.cc (the same butterflies on the same
// values, reduced at the same points), so every output is the same integer as there and in the
// portable code.
//
// Layout: the 256 coefficients are eight registers, r[k] holding coefficients 32k to 32k + 31. The
// layers with distance 128, 64 and 32 pair whole registers. For the other four, each block of 64
// coefficients (r[2b], r[2b + 1]) is rearranged four times so that every butterfly pairs lane l of
// one register with lane l of the other, as the AVX2 code does with blocks of 32; the rearranged
// lanes are worked out at compile time (Arrangement), and so are the zetas each lane needs.
#include "nemb-crypto/mlkem/kernels_avx512.h"

#if defined(__x86_64__)

#include "nemb-crypto/avx512_intrinsics.h"
#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768::avx512 {
namespace {

using tables::kZetas;
using Vec = __m512i;

constexpr int kLanes = 32;
constexpr int kBlocks = 4;  // blocks of 64 coefficients

// Arrangement records which coefficient of a block of 64 each lane of the two registers x and y
// holds. Each swap below is the index form of the instructions of the function of the same name
// further down, and like them its own inverse.
struct Arrangement {
  int x[kLanes];
  int y[kLanes];
};

constexpr Arrangement natural() {
  Arrangement a{};
  for (int l = 0; l < kLanes; ++l) {
    a.x[l] = l;
    a.y[l] = kLanes + l;
  }
  return a;
}

// swap256: x = x.lo ‖ y.lo, y = x.hi ‖ y.hi, in halves of 16 lanes.
constexpr Arrangement swap256(const Arrangement& a) {
  Arrangement out{};
  for (int l = 0; l < 16; ++l) {
    out.x[l] = a.x[l];
    out.x[16 + l] = a.y[l];
    out.y[l] = a.x[16 + l];
    out.y[16 + l] = a.y[16 + l];
  }
  return out;
}

// swap128: in quarters of 8 lanes, x = x0 y0 x2 y2 and y = x1 y1 x3 y3.
constexpr Arrangement swap128(const Arrangement& a) {
  Arrangement out{};
  for (int l = 0; l < 8; ++l) {
    out.x[l] = a.x[l];
    out.x[8 + l] = a.y[l];
    out.x[16 + l] = a.x[16 + l];
    out.x[24 + l] = a.y[16 + l];
    out.y[l] = a.x[8 + l];
    out.y[8 + l] = a.y[8 + l];
    out.y[16 + l] = a.x[24 + l];
    out.y[24 + l] = a.y[24 + l];
  }
  return out;
}

// swap64: in each quarter g, x = the first four lanes of x and of y, y = the last four of each.
constexpr Arrangement swap64(const Arrangement& a) {
  Arrangement out{};
  for (int g = 0; g < 4; ++g) {
    for (int l = 0; l < 4; ++l) {
      out.x[8 * g + l] = a.x[8 * g + l];
      out.x[8 * g + 4 + l] = a.y[8 * g + l];
      out.y[8 * g + l] = a.x[8 * g + 4 + l];
      out.y[8 * g + 4 + l] = a.y[8 * g + 4 + l];
    }
  }
  return out;
}

// swap32: in each group g of four lanes, x = x0 x1 y0 y1 and y = x2 x3 y2 y3.
constexpr Arrangement swap32(const Arrangement& a) {
  Arrangement out{};
  for (int g = 0; g < 8; ++g) {
    out.x[4 * g] = a.x[4 * g];
    out.x[4 * g + 1] = a.x[4 * g + 1];
    out.x[4 * g + 2] = a.y[4 * g];
    out.x[4 * g + 3] = a.y[4 * g + 1];
    out.y[4 * g] = a.x[4 * g + 2];
    out.y[4 * g + 1] = a.x[4 * g + 3];
    out.y[4 * g + 2] = a.y[4 * g + 2];
    out.y[4 * g + 3] = a.y[4 * g + 3];
  }
  return out;
}

// The arrangements of the layers with distance 16, 8, 4 and 2.
constexpr Arrangement kLen16 = swap256(natural());
constexpr Arrangement kLen8 = swap128(kLen16);
constexpr Arrangement kLen4 = swap64(kLen8);
constexpr Arrangement kLen2 = swap32(kLen4);

constexpr int16_t times_qinv(int16_t z) { return static_cast<int16_t>(z * tables::kQInv16); }

// LayerVectors holds, for each block, the zeta of every lane's butterfly and z · q^-1 mod 2^16
// next to it for fqmul.
struct LayerVectors {
  alignas(64) int16_t z[kBlocks][kLanes];
  alignas(64) int16_t zq[kBlocks][kLanes];
};

// make_layer gives lane l of block b the zeta of the butterfly of coefficient c = 64b + a.x[l]
// (whose partner a.y[l] must be c + len): zetas[128 / len + c / (2 len)] going forward (FIPS 203,
// Algorithm 9), zetas[256 / len - 1 - c / (2 len)] going back (Algorithm 10).
constexpr LayerVectors make_layer(const Arrangement& a, int len, bool inverse) {
  LayerVectors out{};
  for (int b = 0; b < kBlocks; ++b) {
    for (int l = 0; l < kLanes; ++l) {
      if (a.y[l] != a.x[l] + len || (a.x[l] / len) % 2 != 0) {
        throw "a lane pairs coefficients that share no butterfly";
      }
      const int c = 64 * b + a.x[l];
      const int16_t z =
          kZetas.v[inverse ? 256 / len - 1 - c / (2 * len) : 128 / len + c / (2 * len)];
      out.z[b][l] = z;
      out.zq[b][l] = times_qinv(z);
    }
  }
  return out;
}

constexpr LayerVectors kForward16 = make_layer(kLen16, 16, false);
constexpr LayerVectors kForward8 = make_layer(kLen8, 8, false);
constexpr LayerVectors kForward4 = make_layer(kLen4, 4, false);
constexpr LayerVectors kForward2 = make_layer(kLen2, 2, false);
constexpr LayerVectors kInverse16 = make_layer(kLen16, 16, true);
constexpr LayerVectors kInverse8 = make_layer(kLen8, 8, true);
constexpr LayerVectors kInverse4 = make_layer(kLen4, 4, true);
constexpr LayerVectors kInverse2 = make_layer(kLen2, 2, true);

// kGammaPairs holds γ_i twice, at positions 2i and 2i + 1, for the products b̂[2i+1] · γ_i.
struct GammaPairs {
  alignas(64) int16_t g[256];
  alignas(64) int16_t gq[256];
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

// The odd int16 lanes, as a blend mask.
constexpr __mmask32 kOddLanes = 0xaaaaaaaa;

inline Vec load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline void store(int16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec broadcast(int16_t v) { return _mm512_set1_epi16(v); }
inline Vec q_vector() { return broadcast(kQ); }

// fqmul returns x · z · 2^-16 mod q in (-q, q), lane by lane, for zq = z · q^-1 mod 2^16, as in
// arith_avx2.cc.
inline Vec fqmul(Vec x, Vec z, Vec zq) {
  const Vec t = _mm512_mullo_epi16(x, zq);
  return _mm512_sub_epi16(_mm512_mulhi_epi16(x, z), _mm512_mulhi_epi16(t, q_vector()));
}

// barrett returns barrett_reduce (field.h) of each lane, as in arith_avx2.cc.
inline Vec barrett(Vec a) {
  const Vec hi = _mm512_mulhi_epi16(a, broadcast(20159));
  const Vec t = _mm512_srai_epi16(_mm512_add_epi16(hi, broadcast(512)), 10);
  return _mm512_sub_epi16(a, _mm512_mullo_epi16(t, q_vector()));
}

inline void swap256(Vec& x, Vec& y) {
  const Vec lo = _mm512_shuffle_i64x2(x, y, 0x44);
  const Vec hi = _mm512_shuffle_i64x2(x, y, 0xee);
  x = lo;
  y = hi;
}
inline void swap128(Vec& x, Vec& y) {
  // Elements (of 64 bits) 8 to 15 are those of y.
  const Vec lo = _mm512_permutex2var_epi64(x, _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), y);
  const Vec hi = _mm512_permutex2var_epi64(x, _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15), y);
  x = lo;
  y = hi;
}
inline void swap64(Vec& x, Vec& y) {
  const Vec lo = _mm512_unpacklo_epi64(x, y);
  const Vec hi = _mm512_unpackhi_epi64(x, y);
  x = lo;
  y = hi;
}
inline void swap32(Vec& x, Vec& y) {
  const __mmask16 odd = 0xaaaa;  // the odd 32-bit lanes
  const Vec lo = _mm512_mask_blend_epi32(odd, x, _mm512_slli_epi64(y, 32));
  const Vec hi = _mm512_mask_blend_epi32(odd, _mm512_srli_epi64(x, 32), y);
  x = lo;
  y = hi;
}

// forward is the Cooley-Tukey butterfly of NTT: t = ζ y; y = x - t; x = x + t.
inline void forward(Vec& x, Vec& y, Vec z, Vec zq) {
  const Vec t = fqmul(y, z, zq);
  y = _mm512_sub_epi16(x, t);
  x = _mm512_add_epi16(x, t);
}
inline void forward(Vec& x, Vec& y, const LayerVectors& layer, int b) {
  forward(x, y, _mm512_load_si512(layer.z[b]), _mm512_load_si512(layer.zq[b]));
}
inline void forward(Vec& x, Vec& y, int zeta_index) {
  forward(x, y, broadcast(kZetas.v[zeta_index]), broadcast(times_qinv(kZetas.v[zeta_index])));
}

// inverse is the Gentleman-Sande butterfly of NTT^-1: x' = Barrett(x + y); y' = ζ (y - x).
inline void inverse(Vec& x, Vec& y, Vec z, Vec zq) {
  const Vec t = x;
  x = barrett(_mm512_add_epi16(t, y));
  y = fqmul(_mm512_sub_epi16(y, t), z, zq);
}
inline void inverse(Vec& x, Vec& y, const LayerVectors& layer, int b) {
  inverse(x, y, _mm512_load_si512(layer.z[b]), _mm512_load_si512(layer.zq[b]));
}
inline void inverse(Vec& x, Vec& y, int zeta_index) {
  inverse(x, y, broadcast(kZetas.v[zeta_index]), broadcast(times_qinv(kZetas.v[zeta_index])));
}

// ntt_block runs layers len = 16, 8, 4 and 2 on block b (x: coefficients 64b to 64b + 31, y: the
// next 32) and reduces the results.
inline void ntt_block(Vec& x, Vec& y, int b) {
  swap256(x, y);
  forward(x, y, kForward16, b);
  swap128(x, y);
  forward(x, y, kForward8, b);
  swap64(x, y);
  forward(x, y, kForward4, b);
  swap32(x, y);
  forward(x, y, kForward2, b);
  x = barrett(x);
  y = barrett(y);
  swap32(x, y);
  swap64(x, y);
  swap128(x, y);
  swap256(x, y);
}

// inv_ntt_block runs the inverse layers len = 2, 4, 8 and 16 on block b.
inline void inv_ntt_block(Vec& x, Vec& y, int b) {
  swap256(x, y);
  swap128(x, y);
  swap64(x, y);
  swap32(x, y);
  inverse(x, y, kInverse2, b);
  swap32(x, y);
  inverse(x, y, kInverse4, b);
  swap64(x, y);
  inverse(x, y, kInverse8, b);
  swap128(x, y);
  inverse(x, y, kInverse16, b);
  swap256(x, y);
}

// Registers holds the whole polynomial. (A plain array: std::array drops the alignment attribute
// of __m512i.)
using Registers = Vec[8];

}  // namespace

void ntt(int16_t* f) noexcept {
  Registers r;
  for (int k = 0; k < 8; ++k) {
    r[k] = load(f + 32 * k);
  }
  // Distance 128: registers (k, k + 4); 64: (k, k + 2); 32: (k, k + 1).
  for (int k = 0; k < 4; ++k) {
    forward(r[k], r[k + 4], 1);
  }
  forward(r[0], r[2], 2);
  forward(r[1], r[3], 2);
  forward(r[4], r[6], 3);
  forward(r[5], r[7], 3);
  for (int b = 0; b < kBlocks; ++b) {
    forward(r[2 * b], r[2 * b + 1], 4 + b);
    ntt_block(r[2 * b], r[2 * b + 1], b);
  }
  for (int k = 0; k < 8; ++k) {
    store(f + 32 * k, r[k]);
  }
}

void inv_ntt(int16_t* f) noexcept {
  Registers r;
  for (int k = 0; k < 8; ++k) {
    r[k] = load(f + 32 * k);
  }
  for (int b = 0; b < kBlocks; ++b) {
    inv_ntt_block(r[2 * b], r[2 * b + 1], b);
    inverse(r[2 * b], r[2 * b + 1], 7 - b);
  }
  inverse(r[0], r[2], 3);
  inverse(r[1], r[3], 3);
  inverse(r[4], r[6], 2);
  inverse(r[5], r[7], 2);
  for (int k = 0; k < 4; ++k) {
    inverse(r[k], r[k + 4], 1);
  }
  // The final factor (see inv_ntt in ntt.h).
  const Vec factor = broadcast(tables::kInvNttFactor);
  const Vec factor_q = broadcast(times_qinv(tables::kInvNttFactor));
  for (int k = 0; k < 8; ++k) {
    store(f + 32 * k, fqmul(r[k], factor, factor_q));
  }
}

void mul_cache(int16_t* cache, const int16_t* b) noexcept {
  for (int j = 0; j < 256; j += kLanes) {
    const Vec v = load(b + j);
    const Vec odd =
        fqmul(v, _mm512_load_si512(kGammaPairs.g + j), _mm512_load_si512(kGammaPairs.gq + j));
    // Even lanes keep b̂[2i], odd lanes take b̂[2i+1] · γ_i.
    store(cache + j, _mm512_mask_blend_epi16(kOddLanes, v, odd));
  }
}

void dot3(int16_t* out, const int16_t* const* a, const int16_t* const* b,
          const int16_t* const* cache) noexcept {
  const Vec qinv = broadcast(tables::kQInv16);
  for (int j = 0; j < 256; j += kLanes) {
    // On pairs (a0, a1): madd with (b0, b1 γ) gives c0 = a0 b0 + a1 b1 γ, madd with (b1, b0) (the
    // pair rotated by 16 bits) gives c1 = a0 b1 + a1 b0, each summed in 32 bits as dot_ntt does.
    Vec c0 = _mm512_setzero_si512();
    Vec c1 = _mm512_setzero_si512();
    for (int m = 0; m < 3; ++m) {
      const Vec av = load(a[m] + j);
      c0 = _mm512_add_epi32(c0, _mm512_madd_epi16(av, load(cache[m] + j)));
      c1 = _mm512_add_epi32(c1, _mm512_madd_epi16(av, _mm512_rol_epi32(load(b[m] + j), 16)));
    }
    // montgomery_reduce on 32-bit lanes, as in arith_avx2.cc; c1's results move to the high
    // halves.
    const Vec t0 = _mm512_mullo_epi16(c0, qinv);
    const Vec t1 = _mm512_mullo_epi16(c1, qinv);
    const Vec r0 = _mm512_sub_epi16(_mm512_srli_epi32(c0, 16), _mm512_mulhi_epi16(t0, q_vector()));
    const Vec r1 = _mm512_sub_epi16(_mm512_srli_epi32(c1, 16), _mm512_mulhi_epi16(t1, q_vector()));
    store(out + j, _mm512_mask_blend_epi16(kOddLanes, r0, _mm512_slli_epi32(r1, 16)));
  }
}

}  // namespace nemb::crypto::mlkem768::avx512

#else

namespace nemb::crypto::mlkem768::avx512 {

// Not an x86-64 build: isa_supported(Isa::kAvx512) is false and none of these is ever called.
void ntt(int16_t*) noexcept { __builtin_trap(); }
void inv_ntt(int16_t*) noexcept { __builtin_trap(); }
void mul_cache(int16_t*, const int16_t*) noexcept { __builtin_trap(); }
void dot3(int16_t*, const int16_t* const*, const int16_t* const*, const int16_t* const*) noexcept {
  __builtin_trap();
}

}  // namespace nemb::crypto::mlkem768::avx512

#endif
