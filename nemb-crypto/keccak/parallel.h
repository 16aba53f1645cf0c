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

// keccak_f1600_states applies Keccak-f[1600] to the states s whose bit 1 << s is set in `states`
// (all below parallel_ways(isa)); the others may be permuted too: Isa::kAvx512 permutes all
// eight, Isa::kAvx2 each group of four that holds one of the states, Isa::kPortable exactly the
// states in the set.
void keccak_f1600_states(ParallelState& state, uint32_t states, Isa isa) noexcept;

// kParallelStackBytes is how deep below its caller keccak_f1600_parallel reaches, with a margin:
// the dispatch and the AVX-512 permutation take under 2,400 bytes, the AVX2 one under 1,900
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

// Function names the four SHA-3 and SHAKE functions (FIPS 202, Section 6) for a SpongeJob.
enum class Function : uint8_t { kSha3_256, kSha3_512, kShake128, kShake256 };

// GrowingMessage is a message that its writer fills front to back while a SpongeJob absorbs it:
// the job reads only the bytes written so far, and waits for the rest.
class GrowingMessage {
 public:
  explicit GrowingMessage(std::span<uint8_t> bytes) : bytes_(bytes) {}
  GrowingMessage(const GrowingMessage&) = delete;
  GrowingMessage& operator=(const GrowingMessage&) = delete;

  // extend returns the next N bytes of the message for the caller to fill. They count as written
  // from then on, so the caller fills them before a SpongeScheduler runs again. It faults past
  // the end.
  template <size_t N>
  std::span<uint8_t, N> extend() {
    return extend(N).first<N>();
  }
  std::span<uint8_t> extend(size_t n);
  // append writes bytes as the next part of the message (extend, then a copy).
  void append(ByteView bytes);

  ByteView bytes() const { return bytes_; }
  size_t written() const { return written_; }

 private:
  std::span<uint8_t> bytes_;
  size_t written_ = 0;
};

// SpongeJob is one sponge run by a SpongeScheduler: one of the four functions over a message,
// each output block going to `out` (its first out.size() bytes, at most the rate). After each
// block the scheduler calls squeezed(), which says whether the sponge is to go on; the base class
// takes one block. A job must outlive its time in the scheduler, from add() until it is done.
// `input` says whether the message may be secret (see Input): the scheduler then wipes its
// states and the stack its permutations used. Every choice the scheduler makes depends on the
// lengths written and on squeezed()'s answers, so a job over secret input must answer
// independently of the output.
class SpongeJob {
 public:
  SpongeJob(Function function, ByteView message, std::span<uint8_t> out,
            Input input = Input::kSecret) {
    set_up(function, message, out, input);
  }
  SpongeJob(Function function, const GrowingMessage& message, std::span<uint8_t> out,
            Input input = Input::kSecret) {
    set_up(function, message.bytes(), out, input);
    growing_ = &message;
  }
  virtual ~SpongeJob() = default;
  SpongeJob(const SpongeJob&) = delete;
  SpongeJob& operator=(const SpongeJob&) = delete;

  // done returns whether the job has taken its last output block.
  bool done() const { return phase_ == Phase::kDone; }

 protected:
  // A subclass whose buffers are not there yet when the base is built (jobs kept in an array)
  // starts empty and calls set_up before the job is added.
  SpongeJob() = default;
  void set_up(Function function, ByteView message, std::span<uint8_t> out, Input input);

  // squeezed is called with the next output block in `out`; it returns whether another is
  // wanted.
  virtual bool squeezed() { return false; }

 private:
  friend class SpongeScheduler;
  enum class Phase : uint8_t { kNew, kQueued, kAbsorbing, kSqueezing, kDone };

  // block_ready returns whether the next block to absorb (the last one with its padding) can be.
  bool block_ready() const {
    // A whole block, or the rest of a message written to its end.
    const size_t readable = growing_ != nullptr ? growing_->written() : message_.size();
    return readable - absorbed_ >= rate_ || readable == message_.size();
  }

  ByteView message_;
  const GrowingMessage* growing_ = nullptr;
  std::span<uint8_t> out_;
  size_t rate_ = 0;  // 0: not set up
  size_t absorbed_ = 0;
  SpongeJob* next_ = nullptr;  // the queue's link
  uint8_t suffix_ = 0;
  Input input_ = Input::kSecret;
  Phase phase_ = Phase::kNew;
};

// SpongeScheduler runs SpongeJobs side by side in the parallel_ways(isa) states of a
// ParallelState: a queued job takes the first free state once its first block can be absorbed
// (jobs queued earlier first), and each permutation advances every job in a state by one block,
// absorbed or squeezed. A job whose GrowingMessage lacks its next block sits the permutation out.
// The outputs are those of Sponge over the same messages.
//
// The callers queue the independent hashes of a computation up front and wait for each result
// where they need it; which work shares which permutation is decided here alone.
class SpongeScheduler {
 public:
  explicit SpongeScheduler(Isa isa) : ways_(parallel_ways(isa)), isa_(isa) {}
  ~SpongeScheduler();
  SpongeScheduler(const SpongeScheduler&) = delete;
  SpongeScheduler& operator=(const SpongeScheduler&) = delete;

  // add queues job. It faults if the job was added before or was never set up.
  void add(SpongeJob& job);
  // finish runs permutations until `job` is done, advancing the other jobs alongside. It faults
  // if the job was never added, or if no job can advance (a GrowingMessage that stays short).
  // If a job over secret input took part, it wipes the stack the permutations and the jobs'
  // squeezed() calls used before it returns.
  void finish(const SpongeJob& job);

 private:
  // step starts queued jobs in free states, runs one permutation and hands out the output
  // blocks. It returns false, having done nothing, when no job can advance.
  bool step();
  void start_queued_jobs();
  void absorb_block(SpongeJob& job, size_t s);

  ParallelState state_{};
  ParallelState parked_;  // the states sitting a permutation out, once `parked_any_`
  std::array<SpongeJob*, kMaxWays> lanes_{};
  SpongeJob* queue_head_ = nullptr;
  SpongeJob* queue_tail_ = nullptr;
  size_t ways_;
  Isa isa_;
  uint32_t occupied_ = 0;  // bit s: lanes_[s] holds a job
  uint32_t dirty_ = 0;     // bit s: state s may have been permuted, so it may not be zero
  bool parked_any_ = false;
  bool secret_ = false;  // a job over secret input has run
  bool secret_on_stack_ = false;
};

// kSchedulerStackBytes is how deep below SpongeScheduler::finish its callees reach, with a
// margin: a step (under 100 bytes), then the permutations (under 2,400 bytes with the dispatch)
// or a job's squeezed() with the kernels it calls (under 100 bytes) (-fstack-usage).
constexpr size_t kSchedulerStackBytes = 3072;

}  // namespace nemb::crypto::keccak
