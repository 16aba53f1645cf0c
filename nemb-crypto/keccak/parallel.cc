#include "nemb-crypto/keccak/parallel.h"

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

template <typename View>
void check_pieces(std::span<const View> views, size_t ways, const char* what) {
  check(views.size() == ways, what);
  for (size_t s = 1; s < ways; ++s) {
    check(views[s].size() == views[0].size(), what);
  }
}

}  // namespace

void keccak_f1600_parallel(ParallelState& state, size_t ways, Isa isa) noexcept {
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
      for (size_t first = 0; first < ways; first += 4) {
        keccak_f1600_x4_avx2(state.lanes.data() + first);
      }
      return;
    case Isa::kPortable:
      break;
  }
  for (size_t s = 0; s < ways; ++s) {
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

}  // namespace nemb::crypto::keccak
