// Several independent Keccak sponges run side by side (FIPS 202), for the places where ML-KEM and
// ML-DSA need several SHAKE outputs from unrelated inputs: matrix expansion, noise and mask
// sampling. How many run together depends on the instruction set: eight with AVX-512 (one lane
// of each state in a 512-bit register), four otherwise (four in a 256-bit register with AVX2; one
// after another in the portable code).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/keccak_f1600.h"
#include "nemb-crypto/keccak/sponge.h"

namespace nemb::crypto::keccak {

// kMaxWays is the largest number of states run side by side.
constexpr size_t kMaxWays = 8;

// parallel_ways returns how many states run side by side with `isa`: 8 for Isa::kAvx512, 4 for
// the others. Callers that batch independent streams make batches of this size.
constexpr size_t parallel_ways(Isa isa) { return isa == Isa::kAvx512 ? 8 : 4; }

// ParallelState holds kMaxWays states interleaved lane by lane: lanes[8 i + s] is lane i (as in
// KeccakState) of state s, so that lane i of all the states fills one 512-bit vector.
struct ParallelState {
  alignas(64) std::array<uint64_t, kMaxWays * kLanes> lanes;
};

// keccak_f1600_parallel applies Keccak-f[1600] to states 0 to ways − 1 (ways at most
// parallel_ways(isa)); the others may be permuted too. Isa::kAvx512 permutes all eight in vector
// registers, Isa::kAvx2 four at a time, Isa::kPortable one after another; every variant gives
// the same states. The caller has checked isa_supported.
void keccak_f1600_parallel(ParallelState& state, size_t ways, Isa isa) noexcept;

// kParallelStackBytes is how deep below its caller keccak_f1600_parallel reaches, with a margin:
// the dispatch and the AVX-512 permutation take under 2,300 bytes, the AVX2 one under 1,800
// (-fstack-usage).
constexpr size_t kParallelStackBytes = 3072;

// Byte access to one of the states, for callers that run a different sponge in each state and
// schedule the permutations themselves (a state whose sponge has finished can start another
// while the others go on). Bytes map to lanes little-endian (FIPS 202, Section 3.1.3); offset
// and size must stay within the 200 bytes of a state.
//
// xor_into_state XORs bytes into state s from byte offset on; read_from_state copies out.size()
// bytes of state s from byte offset on; clear_state sets state s to zero.
void xor_into_state(ParallelState& state, size_t s, size_t offset, ByteView bytes);
void read_from_state(const ParallelState& state, size_t s, size_t offset, std::span<uint8_t> out);
void clear_state(ParallelState& state, size_t s);

// ParallelSponge is parallel_ways(isa) sponges of one function (SHAKE128 or SHAKE256, FIPS 202
// Section 6.2) used in lockstep: the same three phases as Sponge (absorb, finalize once,
// squeeze), where every call passes one piece per sponge (ways() of them) and the pieces have
// the same length. Each sponge's output is exactly what Sponge gives for its input. The states
// are wiped on destruction, and so is the stack the permutations used unless the sponges were
// made for public input (see Input).
class ParallelSponge {
 public:
  static ParallelSponge shake128(Isa isa = best_isa(), Input input = Input::kSecret) {
    return ParallelSponge(kShake128Rate, isa, input);
  }
  static ParallelSponge shake256(Isa isa = best_isa(), Input input = Input::kSecret) {
    return ParallelSponge(kShake256Rate, isa, input);
  }

  ~ParallelSponge();
  ParallelSponge(const ParallelSponge&) = delete;
  ParallelSponge& operator=(const ParallelSponge&) = delete;
  ParallelSponge(ParallelSponge&& other) noexcept;
  ParallelSponge& operator=(ParallelSponge&&) = delete;

  size_t rate() const { return rate_; }
  size_t ways() const { return ways_; }

  // absorb feeds inputs[s] into sponge s. It faults after finalize, if there are not ways()
  // inputs or if their lengths differ.
  void absorb(std::span<const ByteView> inputs);
  // finalize pads each sponge's input and switches to squeezing. It faults when called twice.
  void finalize();
  // squeeze writes the next outputs[s].size() bytes of sponge s. It faults before finalize, if
  // there are not ways() outputs or if their lengths differ. Whole blocks are copied straight
  // out of the state.
  void squeeze(std::span<const std::span<uint8_t>> outputs);

 private:
  ParallelSponge(size_t rate, Isa isa, Input input)
      : rate_(rate), ways_(parallel_ways(isa)), isa_(isa), input_(input) {}
  void permute() noexcept {
    keccak_f1600_parallel(state_, ways_, isa_);
    permuted_ = true;
  }

  ParallelState state_{};
  size_t rate_;
  size_t ways_;
  // As in Sponge: bytes of the current block absorbed (below rate_) or output (up to rate_).
  size_t position_ = 0;
  Isa isa_;
  Input input_;
  bool squeezing_ = false;
  bool permuted_ = false;
};

// shake128_parallel and shake256_parallel fill outputs[s] with SHAKE128(inputs[s]) or
// SHAKE256(inputs[s]) (FIPS 202, Section 6.2) for parallel_ways(isa) inputs of one length and as
// many outputs of one length.
void shake128_parallel(std::span<const ByteView> inputs,
                       std::span<const std::span<uint8_t>> outputs, Isa isa = best_isa(),
                       Input kind = Input::kSecret);
void shake256_parallel(std::span<const ByteView> inputs,
                       std::span<const std::span<uint8_t>> outputs, Isa isa = best_isa(),
                       Input kind = Input::kSecret);

}  // namespace nemb::crypto::keccak
