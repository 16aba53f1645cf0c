#include "nemb-crypto/keccak/keccak_f1600.h"

#include "nemb-crypto/keccak/keccak_kernels.h"
#include "nemb-crypto/keccak/keccak_round.h"

namespace nemb::crypto::keccak {

void keccak_f1600(KeccakState& state, Isa isa) noexcept {
  if (isa == Isa::kAvx2) {
    keccak_f1600_bmi2(state.data());
  } else {
    keccak_permute(state.data());
  }
}

}  // namespace nemb::crypto::keccak
