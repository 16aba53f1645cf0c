#include "nemb-crypto/keccak/keccak_f1600.h"

#include "nemb-crypto/keccak/keccak_kernels.h"
#include "nemb-crypto/keccak/keccak_round.h"

namespace nemb::crypto::keccak {

void keccak_f1600(KeccakState& state, Isa isa) noexcept {
  // AVX-512 brings no faster single-state permutation on the processors measured (see
  // bench/README.md), so both vector variants use the BMI2 code.
  if (isa == Isa::kPortable) {
    keccak_permute(state.data());
  } else {
    keccak_f1600_bmi2(state.data());
  }
}

}  // namespace nemb::crypto::keccak
