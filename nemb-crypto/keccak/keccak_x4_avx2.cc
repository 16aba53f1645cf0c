// Four Keccak-f[1600] states at once, one 64-bit lane of each state in each quarter of a 256-bit
// register, in the eight-state layout of ParallelState. Compiled with -mavx2; it includes nothing
// that defines inline functions shared with other files, so no code built for AVX2 can leak into
// the portable paths.
#include "nemb-crypto/keccak/keccak_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <utility>

#include "nemb-crypto/keccak/keccak_tables.h"

namespace nemb::crypto::keccak {
namespace {

using tables::kPiSource;
using tables::kRhoOffsets;

// rotl rotates each 64-bit lane left by kN. Rotations by 8 and 56 move whole bytes and are a
// single byte shuffle.
template <unsigned kN>
[[gnu::always_inline]] inline __m256i rotl(__m256i v) {
  if constexpr (kN == 0) {
    return v;
  } else if constexpr (kN == 8) {
    const __m256i k = _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0,
                                       1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14);
    return _mm256_shuffle_epi8(v, k);
  } else if constexpr (kN == 56) {
    const __m256i k = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2,
                                       3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_shuffle_epi8(v, k);
  } else {
    return _mm256_or_si256(_mm256_slli_epi64(v, kN), _mm256_srli_epi64(v, 64 - kN));
  }
}

// row and round are the steps of FIPS 202 Section 3.3 exactly as in the one-state permutation
// (keccak_round.h), on vectors of four lanes.
template <size_t kY, size_t... kX>
[[gnu::always_inline]] inline void row(const __m256i* a, const __m256i (&d)[5], __m256i* e,
                                       std::index_sequence<kX...>) {
  const __m256i b[5] = {rotl<kRhoOffsets.v[kPiSource.v[kX + 5 * kY]]>(
      _mm256_xor_si256(a[kPiSource.v[kX + 5 * kY]], d[kPiSource.v[kX + 5 * kY] % 5]))...};
  // χ: e[x, y] = B[x, y] ⊕ (¬B[x + 1, y] ∧ B[x + 2, y]).
  ((e[kX + 5 * kY] =
        _mm256_xor_si256(b[kX], _mm256_andnot_si256(b[(kX + 1) % 5], b[(kX + 2) % 5]))),
   ...);
}

template <size_t... kX>
[[gnu::always_inline]] inline void round(const __m256i* a, __m256i* e, uint64_t round_constant,
                                         std::index_sequence<kX...> xs) {
  const __m256i c[5] = {_mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(a[kX], a[kX + 5]),
                                                          _mm256_xor_si256(a[kX + 10], a[kX + 15])),
                                         a[kX + 20])...};
  const __m256i d[5] = {_mm256_xor_si256(c[(kX + 4) % 5], rotl<1>(c[(kX + 1) % 5]))...};
  row<0>(a, d, e, xs);
  row<1>(a, d, e, xs);
  row<2>(a, d, e, xs);
  row<3>(a, d, e, xs);
  row<4>(a, d, e, xs);
  e[0] = _mm256_xor_si256(e[0], _mm256_set1_epi64x(static_cast<long long>(round_constant)));
}

}  // namespace

void keccak_f1600_x4_avx2(uint64_t* lanes) noexcept {
  __m256i a[tables::kLaneCount];
  __m256i e[tables::kLaneCount];
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    a[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 8 * i));
  }
  for (size_t ir = 0; ir < tables::kRounds; ir += 2) {
    round(a, e, tables::kRoundConstants.v[ir], std::make_index_sequence<5>{});
    round(e, a, tables::kRoundConstants.v[ir + 1], std::make_index_sequence<5>{});
  }
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8 * i), a[i]);
  }
}

}  // namespace nemb::crypto::keccak

#else

namespace nemb::crypto::keccak {

// Not an x86-64 build: isa_supported(Isa::kAvx2) is false and this is never called.
void keccak_f1600_x4_avx2(uint64_t*) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::keccak

#endif
