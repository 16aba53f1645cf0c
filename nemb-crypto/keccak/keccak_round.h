// The round function of Keccak-f[1600] on one state of 64-bit lanes, written once and compiled
// twice: by keccak_f1600.cc for any x86-64 or other 64-bit machine, and by keccak_f1600_bmi2.cc
// with BMI1 and BMI2 enabled (ANDN for χ, RORX for ρ). Internal to nemb-crypto/keccak.
//
// Everything here is in an unnamed namespace on purpose: each including file gets its own
// internal copy, so the linker can never substitute the copy built for BMI2 into the portable
// permutation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "nemb-crypto/keccak/keccak_tables.h"

namespace nemb::crypto::keccak {
namespace {

template <unsigned kN>
[[gnu::always_inline]] inline uint64_t rotl_lane(uint64_t v) {
  if constexpr (kN == 0) {
    return v;
  } else {
    return (v << kN) | (v >> (64 - kN));
  }
}

// row computes row y of Rnd(A, i_r) (FIPS 202, Section 3.3) into e: ρ and π (Algorithms 2
// and 3) bring in the five lanes B[x, y] = rot(A[x', y'] ⊕ D[x'], offset[x', y']), where
// (x', y') is the π source of (x, y), and χ (Algorithm 4) sets
// e[x, y] = B[x, y] ⊕ (¬B[x + 1, y] ∧ B[x + 2, y]). Only one row of B is alive at a time.
template <size_t kY, size_t... kX>
[[gnu::always_inline]] inline void keccak_row(const uint64_t* a, const uint64_t (&d)[5],
                                              uint64_t* e, std::index_sequence<kX...>) {
  using tables::kPiSource;
  using tables::kRhoOffsets;
  const uint64_t b[5] = {rotl_lane<kRhoOffsets.v[kPiSource.v[kX + 5 * kY]]>(
      a[kPiSource.v[kX + 5 * kY]] ^ d[kPiSource.v[kX + 5 * kY] % 5])...};
  ((e[kX + 5 * kY] = b[kX] ^ (~b[(kX + 1) % 5] & b[(kX + 2) % 5])), ...);
}

// keccak_round computes e = Rnd(a, i_r) = ι(χ(π(ρ(θ(a)))), i_r). The index packs expand every
// step at compile time, so all lane indices are constants and the lanes can live in registers.
template <size_t... kX>
[[gnu::always_inline]] inline void keccak_round(const uint64_t* a, uint64_t* e,
                                                uint64_t round_constant,
                                                std::index_sequence<kX...> xs) {
  // θ (Algorithm 1): C[x] = A[x, 0] ⊕ … ⊕ A[x, 4]; D[x] = C[x - 1] ⊕ rot(C[x + 1], 1).
  const uint64_t c[5] = {(a[kX] ^ a[kX + 5] ^ a[kX + 10] ^ a[kX + 15] ^ a[kX + 20])...};
  const uint64_t d[5] = {(c[(kX + 4) % 5] ^ rotl_lane<1>(c[(kX + 1) % 5]))...};
  keccak_row<0>(a, d, e, xs);
  keccak_row<1>(a, d, e, xs);
  keccak_row<2>(a, d, e, xs);
  keccak_row<3>(a, d, e, xs);
  keccak_row<4>(a, d, e, xs);
  // ι (Algorithm 6).
  e[0] ^= round_constant;
}

// keccak_permute applies the 24 rounds to 25 lanes in place. Two local arrays take turns as
// input and output, two rounds per iteration; working on locals lets the compiler keep lanes in
// registers instead of the caller's memory.
inline void keccak_permute(uint64_t* state) {
  uint64_t a[tables::kLaneCount];
  uint64_t e[tables::kLaneCount];
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    a[i] = state[i];
  }
  for (size_t ir = 0; ir < tables::kRounds; ir += 2) {
    keccak_round(a, e, tables::kRoundConstants.v[ir], std::make_index_sequence<5>{});
    keccak_round(e, a, tables::kRoundConstants.v[ir + 1], std::make_index_sequence<5>{});
  }
  for (size_t i = 0; i < tables::kLaneCount; ++i) {
    state[i] = a[i];
  }
}

}  // namespace
}  // namespace nemb::crypto::keccak
