// Keccak-f[1600] on one state, compiled with BMI1 and BMI2 (ANDN does χ's ¬b ∧ c in one
// instruction, RORX rotates without overwriting its source). The round code is the portable one
// (keccak_round.h), whose unnamed namespace gives this file its own copy.
#include "nemb-crypto/keccak/keccak_kernels.h"
#include "nemb-crypto/keccak/keccak_round.h"

namespace nemb::crypto::keccak {

#if defined(__x86_64__)
void keccak_f1600_bmi2(uint64_t* lanes) noexcept { keccak_permute(lanes); }
#else
// Not an x86-64 build: isa_supported(Isa::kAvx2) is false and this is never called.
void keccak_f1600_bmi2(uint64_t*) noexcept { __builtin_trap(); }
#endif

}  // namespace nemb::crypto::keccak
