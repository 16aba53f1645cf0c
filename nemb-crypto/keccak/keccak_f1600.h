// Keccak-f[1600], the permutation under SHA-3 and SHAKE (FIPS 202).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/isa.h"

namespace nemb::crypto::keccak {

// kLanes is the number of 64-bit lanes of the 1600-bit state.
constexpr size_t kLanes = 25;

// KeccakState holds lane (x, y) of FIPS 202 Section 3.1.2 at index x + 5y; bit z of a lane is
// bit z of the integer (so bytes map to lanes little-endian, FIPS 202 Section 3.1.3 and B.1).
using KeccakState = std::array<uint64_t, kLanes>;

// keccak_f1600 applies Keccak-f[1600] = Keccak-p[1600, 24] (FIPS 202, Sections 3.3 and 3.4) to
// the state in place. It takes the same time for every state. With Isa::kAvx2 or Isa::kAvx512 it
// runs the variant built for BMI1 and BMI2 (the caller has checked isa_supported); every variant
// gives the same state.
void keccak_f1600(KeccakState& state, Isa isa) noexcept;
inline void keccak_f1600(KeccakState& state) noexcept { keccak_f1600(state, best_isa()); }

}  // namespace nemb::crypto::keccak
