// Four independent Keccak sponges run side by side (FIPS 202), for the places where ML-KEM and
// ML-DSA need several SHAKE outputs from unrelated inputs: matrix expansion and noise sampling.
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

constexpr size_t kWays = 4;

// KeccakX4State holds four states interleaved lane by lane: lanes[4 i + s] is lane i (as in
// KeccakState) of state s, so that lane i of all four fills one 256-bit vector.
struct KeccakX4State {
  alignas(32) std::array<uint64_t, kWays * kLanes> lanes;
};

// keccak_f1600_x4 applies Keccak-f[1600] to each of the four states. Isa::kAvx2 (which the caller
// has checked with isa_supported) permutes them together in vector registers; Isa::kPortable
// permutes them one after another. The result is the same.
void keccak_f1600_x4(KeccakX4State& state, Isa isa) noexcept;

// Byte access to one of the four states, for callers that run a different sponge in each state
// and schedule the permutations themselves (a state whose sponge has finished can start another
// while the others go on). Bytes map to lanes little-endian (FIPS 202, Section 3.1.3); offset
// and size must stay within the 200 bytes of a state.
//
// xor_into_state XORs bytes into state s from byte offset on; read_from_state copies out.size()
// bytes of state s from byte offset on; clear_state sets state s to zero.
void xor_into_state(KeccakX4State& state, size_t s, size_t offset, ByteView bytes);
void read_from_state(const KeccakX4State& state, size_t s, size_t offset, std::span<uint8_t> out);
void clear_state(KeccakX4State& state, size_t s);

// kPermutationX4StackBytes is how deep below its caller keccak_f1600_x4 reaches, with a margin:
// the dispatch and the AVX2 permutation take under 1,800 bytes (-fstack-usage).
constexpr size_t kPermutationX4StackBytes = 2048;

// SpongeX4 is four sponges of one function (SHAKE128 or SHAKE256, FIPS 202 Section 6.2) used in
// lockstep: the same three phases as Sponge (absorb, finalize once, squeeze), where every call
// passes one piece per sponge and the four pieces have the same length. Each sponge's output is
// exactly what Sponge gives for its input. The states are wiped on destruction, and so is the
// stack the permutations used unless the sponges were made for public input (see Input).
class SpongeX4 {
 public:
  static SpongeX4 shake128(Isa isa = best_isa(), Input input = Input::kSecret) {
    return SpongeX4(kShake128Rate, isa, input);
  }
  static SpongeX4 shake256(Isa isa = best_isa(), Input input = Input::kSecret) {
    return SpongeX4(kShake256Rate, isa, input);
  }

  ~SpongeX4();
  SpongeX4(const SpongeX4&) = delete;
  SpongeX4& operator=(const SpongeX4&) = delete;
  SpongeX4(SpongeX4&& other) noexcept;
  SpongeX4& operator=(SpongeX4&&) = delete;

  size_t rate() const { return rate_; }

  // absorb feeds inputs[s] into sponge s. It faults after finalize or if the lengths differ.
  void absorb(const std::array<ByteView, kWays>& inputs);
  // finalize pads each sponge's input and switches to squeezing. It faults when called twice.
  void finalize();
  // squeeze writes the next outputs[s].size() bytes of sponge s. It faults before finalize or if
  // the lengths differ. Whole blocks are copied straight out of the state.
  void squeeze(const std::array<std::span<uint8_t>, kWays>& outputs);

 private:
  static constexpr uint8_t kShakeSuffix = 0x1f;

  SpongeX4(size_t rate, Isa isa, Input input) : rate_(rate), isa_(isa), input_(input) {}
  void permute() noexcept {
    keccak_f1600_x4(state_, isa_);
    permuted_ = true;
  }

  KeccakX4State state_{};
  size_t rate_;
  // As in Sponge: bytes of the current block absorbed (below rate_) or output (up to rate_).
  size_t position_ = 0;
  Isa isa_;
  Input input_;
  bool squeezing_ = false;
  bool permuted_ = false;
};

// shake128_x4 and shake256_x4 fill outputs[s] with SHAKE128(inputs[s]) or SHAKE256(inputs[s])
// (FIPS 202, Section 6.2) for four inputs of one length and four outputs of one length.
void shake128_x4(const std::array<ByteView, kWays>& inputs,
                 const std::array<std::span<uint8_t>, kWays>& outputs, Isa isa = best_isa(),
                 Input kind = Input::kSecret);
void shake256_x4(const std::array<ByteView, kWays>& inputs,
                 const std::array<std::span<uint8_t>, kWays>& outputs, Isa isa = best_isa(),
                 Input kind = Input::kSecret);

}  // namespace nemb::crypto::keccak
