// Eight Keccak-f[1600] states at once, one 64-bit lane of each state in each eighth of a 512-bit
// register. Compiled with -mavx512f; it includes nothing that defines inline functions shared
// with other files, so no code built for AVX-512 can leak into the portable paths.
//
// Against the four-way AVX2 code, AVX-512 has a rotate instruction (VPROLQ: ρ in one instruction
// instead of three) and a three-input logic instruction (VPTERNLOGQ: χ's b ⊕ (¬b1 ∧ b2) in one
// instruction, θ's five-way parities in two).
#include "nemb-crypto/keccak/keccak_kernels.h"

#if defined(__x86_64__)

#include <cstddef>
#include <utility>

#include "nemb-crypto/avx512_intrinsics.h"
#include "nemb-crypto/keccak/keccak_tables.h"

namespace nemb::crypto::keccak {
namespace {

using tables::kPiSource;
using tables::kRhoOffsets;

// The VPTERNLOGQ truth tables: bit (4a + 2b + c) of the immediate is f(a, b, c).
constexpr int kXor3 = 0x96;       // a ⊕ b ⊕ c
constexpr int kXorAndNot = 0xd2;  // a ⊕ (¬b ∧ c)

template <unsigned kN>
[[gnu::always_inline]] inline __m512i rotl(__m512i v) {
  if constexpr (kN == 0) {
    return v;
  } else {
    return _mm512_rol_epi64(v, kN);
  }
}

// row and round are the steps of FIPS 202 Section 3.3 exactly as in the one-state permutation
// (keccak_round.h), on vectors of eight lanes.
template <size_t kY, size_t... kX>
[[gnu::always_inline]] inline void row(const __m512i* a, const __m512i (&d)[5], __m512i* e,
                                       std::index_sequence<kX...>) {
  const __m512i b[5] = {rotl<kRhoOffsets.v[kPiSource.v[kX + 5 * kY]]>(
      _mm512_xor_si512(a[kPiSource.v[kX + 5 * kY]], d[kPiSource.v[kX + 5 * kY] % 5]))...};
  // χ: e[x, y] = B[x, y] ⊕ (¬B[x + 1, y] ∧ B[x + 2, y]).
  ((e[kX + 5 * kY] =
        _mm512_ternarylogic_epi64(b[kX], b[(kX + 1) % 5], b[(kX + 2) % 5], kXorAndNot)),
   ...);
}

template <size_t... kX>
[[gnu::always_inline]] inline void round(const __m512i* a, __m512i* e, uint64_t round_constant,
                                         std::index_sequence<kX...> xs) {
  const __m512i c[5] = {
      _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64(a[kX], a[kX + 5], a[kX + 10], kXor3),
                                a[kX + 15], a[kX + 20], kXor3)...};
  const __m512i d[5] = {_mm512_xor_si512(c[(kX + 4) % 5], rotl<1>(c[(kX + 1) % 5]))...};
  row<0>(a, d, e, xs);
  row<1>(a, d, e, xs);
  row<2>(a, d, e, xs);
  row<3>(a, d, e, xs);
  row<4>(a, d, e, xs);
  e[0] = _mm512_xor_si512(e[0], _mm512_set1_epi64(static_cast<long long>(round_constant)));
}

}  // namespace

void keccak_f1600_x8_avx512(uint64_t* lanes) noexcept {
  __m512i a[tables::kLaneCount];
  __m512i e[tables::kLaneCount];
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    a[i] = _mm512_load_si512(lanes + 8 * i);
  }
  for (size_t ir = 0; ir < tables::kRounds; ir += 2) {
    round(a, e, tables::kRoundConstants.v[ir], std::make_index_sequence<5>{});
    round(e, a, tables::kRoundConstants.v[ir + 1], std::make_index_sequence<5>{});
  }
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    _mm512_store_si512(lanes + 8 * i, a[i]);
  }
}

}  // namespace nemb::crypto::keccak

#else

namespace nemb::crypto::keccak {

// Not an x86-64 build: isa_supported(Isa::kAvx512) is false and this is never called.
void keccak_f1600_x8_avx512(uint64_t*) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::keccak

#endif
