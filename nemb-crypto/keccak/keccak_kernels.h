// The permutation variants built with extra instruction sets. Internal to nemb-crypto/keccak:
// callers go through keccak_f1600 and keccak_f1600_parallel, which pick a variant the CPU
// supports.
//
// The files that define these are compiled with -mbmi2, -mavx2 or -mavx512f and include only this
// header and keccak_tables.h / keccak_round.h, which define no inline function with external
// linkage, so no code built for those instructions can be linked into a portable path.
#pragma once

#include <cstdint>

namespace nemb::crypto::keccak {

// keccak_f1600_bmi2 permutes one state of 25 lanes in place, using BMI1 and BMI2. Only call it
// when isa_supported(Isa::kAvx2).
void keccak_f1600_bmi2(uint64_t* lanes) noexcept;

// keccak_f1600_x4_avx2 permutes four interleaved states in place: lanes[8 i + s] is lane i of
// state s (the layout of ParallelState, of which it permutes four states), and lanes is 32-byte
// aligned. Only call it when isa_supported(Isa::kAvx2).
void keccak_f1600_x4_avx2(uint64_t* lanes) noexcept;

// keccak_f1600_x8_avx512 permutes eight interleaved states in place: lanes[8 i + s] is lane i of
// state s, and lanes is 64-byte aligned. Only call it when isa_supported(Isa::kAvx512).
void keccak_f1600_x8_avx512(uint64_t* lanes) noexcept;

}  // namespace nemb::crypto::keccak
