#include "nemb-crypto/keccak/parallel.h"

#include <algorithm>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/keccak_kernels.h"
#include "nemb-crypto/stack_wipe.h"

namespace nemb::crypto::keccak {
namespace {

// The byte at offset i of sponge s (FIPS 202, Section 3.1.3: bytes map to lanes little-endian).
inline void xor_byte(ParallelState& state, size_t s, size_t i, uint8_t b) {
  state.lanes[kMaxWays * (i / 8) + s] ^= static_cast<uint64_t>(b) << (8 * (i % 8));
}

inline uint8_t get_byte(const ParallelState& state, size_t s, size_t i) {
  return static_cast<uint8_t>(state.lanes[kMaxWays * (i / 8) + s] >> (8 * (i % 8)));
}

// xor_from_start XORs the n bytes at p into state s from its first byte on, and read_from_start
// copies the first out.size() bytes of state s out: the block moves of SpongeScheduler, whose
// sizes never exceed a rate.
inline void xor_from_start(ParallelState& state, size_t s, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    state.lanes[kMaxWays * (i / 8) + s] ^= load_le64(p + i);
  }
  for (; i < n; ++i) {
    xor_byte(state, s, i, p[i]);
  }
}

inline void read_from_start(const ParallelState& state, size_t s, std::span<uint8_t> out) {
  size_t i = 0;
  for (; out.size() - i >= 8; i += 8) {
    store_le64(out.data() + i, state.lanes[kMaxWays * (i / 8) + s]);
  }
  for (; i < out.size(); ++i) {
    out[i] = get_byte(state, s, i);
  }
}

template <typename View>
void check_pieces(std::span<const View> views, size_t ways, const char* what) {
  check(views.size() == ways, what);
  for (size_t s = 1; s < ways; ++s) {
    check(views[s].size() == views[0].size(), what);
  }
}

}  // namespace

void keccak_f1600_parallel(ParallelState& state, size_t ways, Isa isa) noexcept {
  keccak_f1600_states(state, (uint32_t{1} << ways) - 1, isa);
}

void keccak_f1600_states(ParallelState& state, uint32_t states, Isa isa) noexcept {
  switch (isa) {
    case Isa::kAvx512:
#if defined(NEMB_CT_TESTING)
      // The constant-time build (see isa.cc): two four-way permutations give the same states.
      keccak_f1600_x4_avx2(state.lanes.data());
      keccak_f1600_x4_avx2(state.lanes.data() + 4);
#else
      keccak_f1600_x8_avx512(state.lanes.data());
#endif
      return;
    case Isa::kAvx2:
      for (size_t first = 0; first < kMaxWays; first += 4) {
        if (((states >> first) & 0xf) != 0) {
          keccak_f1600_x4_avx2(state.lanes.data() + first);
        }
      }
      return;
    case Isa::kPortable:
      break;
  }
  for (size_t s = 0; s < kMaxWays; ++s) {
    if (((states >> s) & 1) == 0) {
      continue;
    }
    KeccakState one;
    for (size_t i = 0; i < kLanes; ++i) {
      one[i] = state.lanes[kMaxWays * i + s];
    }
    keccak_f1600(one, Isa::kPortable);
    for (size_t i = 0; i < kLanes; ++i) {
      state.lanes[kMaxWays * i + s] = one[i];
    }
    secure_wipe(one.data(), sizeof(one));
  }
}

void xor_into_state(ParallelState& state, size_t s, size_t offset, ByteView bytes) {
  check(s < kMaxWays && offset <= 8 * kLanes && bytes.size() <= 8 * kLanes - offset,
        "xor_into_state outside the state");
  size_t i = 0;
  // Bytes up to a lane boundary, then whole lanes, then the bytes after the last whole lane.
  for (; i < bytes.size() && (offset + i) % 8 != 0; ++i) {
    xor_byte(state, s, offset + i, bytes[i]);
  }
  const uint8_t* p = bytes.data();
  for (size_t lane = (offset + i) / 8; bytes.size() - i >= 8; ++lane, i += 8) {
    state.lanes[kMaxWays * lane + s] ^= load_le64(p + i);
  }
  for (; i < bytes.size(); ++i) {
    xor_byte(state, s, offset + i, bytes[i]);
  }
}

void read_from_state(const ParallelState& state, size_t s, size_t offset, std::span<uint8_t> out) {
  check(s < kMaxWays && offset <= 8 * kLanes && out.size() <= 8 * kLanes - offset,
        "read_from_state outside the state");
  size_t i = 0;
  for (; i < out.size() && (offset + i) % 8 != 0; ++i) {
    out[i] = get_byte(state, s, offset + i);
  }
  uint8_t* p = out.data();
  for (size_t lane = (offset + i) / 8; out.size() - i >= 8; ++lane, i += 8) {
    store_le64(p + i, state.lanes[kMaxWays * lane + s]);
  }
  for (; i < out.size(); ++i) {
    out[i] = get_byte(state, s, offset + i);
  }
}

void clear_state(ParallelState& state, size_t s) {
  check(s < kMaxWays, "clear_state of a state that does not exist");
  for (size_t i = 0; i < kLanes; ++i) {
    state.lanes[kMaxWays * i + s] = 0;
  }
}

ParallelSponge::~ParallelSponge() {
  secure_wipe(state_.lanes.data(), sizeof(state_.lanes));
  if (input_ == Input::kSecret && permuted_) {
    wipe_stack(kParallelStackBytes);
  }
}

ParallelSponge::ParallelSponge(ParallelSponge&& other) noexcept
    : state_(other.state_),
      rate_(other.rate_),
      ways_(other.ways_),
      position_(other.position_),
      isa_(other.isa_),
      input_(other.input_),
      squeezing_(other.squeezing_),
      permuted_(other.permuted_) {
  secure_wipe(other.state_.lanes.data(), sizeof(other.state_.lanes));
  other.permuted_ = false;
}

void ParallelSponge::absorb(std::span<const ByteView> inputs) {
  check(!squeezing_, "ParallelSponge::absorb after finalize");
  check_pieces(inputs, ways_, "ParallelSponge::absorb needs one piece per sponge, of one length");
  const size_t n = inputs[0].size();
  size_t i = 0;
  while (i < n) {
    // Whole lanes where the position and the remaining input allow, bytes otherwise.
    if (position_ % 8 == 0 && n - i >= 8) {
      for (size_t s = 0; s < ways_; ++s) {
        state_.lanes[kMaxWays * (position_ / 8) + s] ^= load_le64(inputs[s].data() + i);
      }
      position_ += 8;
      i += 8;
    } else {
      for (size_t s = 0; s < ways_; ++s) {
        xor_byte(state_, s, position_, inputs[s][i]);
      }
      ++position_;
      ++i;
    }
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
  }
}

void ParallelSponge::finalize() {
  check(!squeezing_, "ParallelSponge::finalize called twice");
  // M ‖ 1111 ‖ pad10*1, as in Sponge::finalize.
  for (size_t s = 0; s < ways_; ++s) {
    xor_byte(state_, s, position_, kShakeSuffix);
    xor_byte(state_, s, rate_ - 1, kPadLast);
  }
  permute();
  position_ = 0;
  squeezing_ = true;
}

void ParallelSponge::squeeze(std::span<const std::span<uint8_t>> outputs) {
  check(squeezing_, "ParallelSponge::squeeze before finalize");
  check_pieces(outputs, ways_, "ParallelSponge::squeeze needs one piece per sponge, of one length");
  const size_t n = outputs[0].size();
  size_t i = 0;
  while (i < n) {
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
    if (position_ % 8 == 0 && n - i >= 8) {
      for (size_t s = 0; s < ways_; ++s) {
        store_le64(outputs[s].data() + i, state_.lanes[kMaxWays * (position_ / 8) + s]);
      }
      position_ += 8;
      i += 8;
    } else {
      for (size_t s = 0; s < ways_; ++s) {
        outputs[s][i] = get_byte(state_, s, position_);
      }
      ++position_;
      ++i;
    }
  }
}

void shake128_parallel(std::span<const ByteView> inputs,
                       std::span<const std::span<uint8_t>> outputs, Isa isa, Input kind) {
  ParallelSponge sponge = ParallelSponge::shake128(isa, kind);
  sponge.absorb(inputs);
  sponge.finalize();
  sponge.squeeze(outputs);
}

void shake256_parallel(std::span<const ByteView> inputs,
                       std::span<const std::span<uint8_t>> outputs, Isa isa, Input kind) {
  ParallelSponge sponge = ParallelSponge::shake256(isa, kind);
  sponge.absorb(inputs);
  sponge.finalize();
  sponge.squeeze(outputs);
}

namespace {

size_t rate_of(Function function) {
  switch (function) {
    case Function::kSha3_256:
      return kSha3_256Rate;
    case Function::kSha3_512:
      return kSha3_512Rate;
    case Function::kShake128:
      return kShake128Rate;
    case Function::kShake256:
      return kShake256Rate;
  }
  fault("a Keccak function that does not exist");
}

uint8_t suffix_of(Function function) {
  return function == Function::kShake128 || function == Function::kShake256 ? kShakeSuffix
                                                                            : kSha3Suffix;
}

}  // namespace

std::span<uint8_t> GrowingMessage::extend(size_t n) {
  check(n <= bytes_.size() - written_, "GrowingMessage::extend past the end of the message");
  const std::span<uint8_t> out = bytes_.subspan(written_, n);
  written_ += n;
  return out;
}

void GrowingMessage::append(ByteView bytes) {
  const std::span<uint8_t> out = extend(bytes.size());
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

void SpongeJob::set_up(Function function, ByteView message, std::span<uint8_t> out, Input input) {
  message_ = message;
  out_ = out;
  rate_ = rate_of(function);
  suffix_ = suffix_of(function);
  input_ = input;
  check(out.size() <= rate_, "SpongeJob with an output block longer than the rate");
}

SpongeScheduler::~SpongeScheduler() {
  if (secret_) {
    secure_wipe(state_.lanes.data(), sizeof(state_.lanes));
    if (parked_any_) {
      secure_wipe(parked_.lanes.data(), sizeof(parked_.lanes));
    }
  }
}

void SpongeScheduler::add(SpongeJob& job) {
  check(job.phase_ == SpongeJob::Phase::kNew && job.rate_ != 0,
        "SpongeScheduler::add of a job added before or never set up");
  job.phase_ = SpongeJob::Phase::kQueued;
  if (queue_tail_ == nullptr) {
    queue_head_ = &job;
  } else {
    queue_tail_->next_ = &job;
  }
  queue_tail_ = &job;
}

void SpongeScheduler::finish(const SpongeJob& job) {
  check(job.phase_ != SpongeJob::Phase::kNew, "SpongeScheduler::finish of a job never added");
  while (!job.done()) {
    check(step(), "SpongeScheduler::finish with no job that can advance");
  }
  if (secret_on_stack_) {
    wipe_stack(kSchedulerStackBytes);
    secret_on_stack_ = false;
  }
}

void SpongeScheduler::start_queued_jobs() {
  SpongeJob** link = &queue_head_;
  SpongeJob* previous = nullptr;
  for (uint32_t free = ~occupied_ & ((uint32_t{1} << ways_) - 1); free != 0; free &= free - 1) {
    const auto s = static_cast<size_t>(__builtin_ctz(free));
    // The first queued job whose first block is there.
    while (*link != nullptr && !(*link)->block_ready()) {
      previous = *link;
      link = &(*link)->next_;
    }
    SpongeJob* job = *link;
    if (job == nullptr) {
      return;
    }
    *link = job->next_;
    if (queue_tail_ == job) {
      queue_tail_ = previous;
    }
    job->next_ = nullptr;
    job->phase_ = SpongeJob::Phase::kAbsorbing;
    lanes_[s] = job;
    occupied_ |= uint32_t{1} << s;
    if (((dirty_ >> s) & 1) != 0) {
      clear_state(state_, s);
    }
  }
}

void SpongeScheduler::absorb_block(SpongeJob& job, size_t s) {
  const size_t rest = job.message_.size() - job.absorbed_;
  const uint8_t* p = job.message_.data() + job.absorbed_;
  if (rest >= job.rate_) {
    xor_from_start(state_, s, p, job.rate_);
    job.absorbed_ += job.rate_;
    return;
  }
  // M ‖ suffix ‖ pad10*1: the last block.
  xor_from_start(state_, s, p, rest);
  xor_byte(state_, s, rest, job.suffix_);
  xor_byte(state_, s, job.rate_ - 1, kPadLast);
  job.absorbed_ = job.message_.size();
  job.phase_ = SpongeJob::Phase::kSqueezing;
}

bool SpongeScheduler::step() {
  if (queue_head_ != nullptr) {
    start_queued_jobs();
  }
  // Loops run over the bits of the state sets: bit s for state s.
  uint32_t active = 0;
  uint32_t parked = 0;
  uint32_t squeezing = 0;
  bool secret = false;
  for (uint32_t rest = occupied_; rest != 0; rest &= rest - 1) {
    const auto s = static_cast<size_t>(__builtin_ctz(rest));
    SpongeJob& job = *lanes_[s];
    if (job.phase_ == SpongeJob::Phase::kAbsorbing) {
      if (!job.block_ready()) {
        // Its next block is not written yet: the state keeps its value through the permutation.
        for (size_t i = 0; i < kLanes; ++i) {
          parked_.lanes[kMaxWays * i + s] = state_.lanes[kMaxWays * i + s];
        }
        parked |= uint32_t{1} << s;
        parked_any_ = true;
        continue;
      }
      absorb_block(job, s);
    }
    active |= uint32_t{1} << s;
    if (job.phase_ == SpongeJob::Phase::kSqueezing) {
      squeezing |= uint32_t{1} << s;
    }
    secret = secret || job.input_ == Input::kSecret;
  }
  if (active == 0) {
    return false;
  }
  keccak_f1600_states(state_, active, isa_);
  // The vector permutations also permute the states they were not asked for.
  dirty_ |= isa_ == Isa::kPortable ? active : (uint32_t{1} << ways_) - 1;
  secret_ = secret_ || secret;
  secret_on_stack_ = secret_on_stack_ || secret;
  for (uint32_t rest = parked; rest != 0; rest &= rest - 1) {
    const auto s = static_cast<size_t>(__builtin_ctz(rest));
    for (size_t i = 0; i < kLanes; ++i) {
      state_.lanes[kMaxWays * i + s] = parked_.lanes[kMaxWays * i + s];
    }
  }
  // The output blocks first, then the jobs' calls: a call right after its block's copy would
  // read memory still being written.
  for (uint32_t rest = squeezing; rest != 0; rest &= rest - 1) {
    const auto s = static_cast<size_t>(__builtin_ctz(rest));
    read_from_start(state_, s, lanes_[s]->out_);
  }
  for (uint32_t rest = squeezing; rest != 0; rest &= rest - 1) {
    const auto s = static_cast<size_t>(__builtin_ctz(rest));
    if (!lanes_[s]->squeezed()) {
      lanes_[s]->phase_ = SpongeJob::Phase::kDone;
      lanes_[s] = nullptr;
      occupied_ &= ~(uint32_t{1} << s);
    }
  }
  return true;
}

}  // namespace nemb::crypto::keccak
