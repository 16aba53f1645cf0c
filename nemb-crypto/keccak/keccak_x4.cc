#include "nemb-crypto/keccak/keccak_x4.h"

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/keccak_kernels.h"
#include "nemb-crypto/stack_wipe.h"

namespace nemb::crypto::keccak {
namespace {

// The byte at offset i of sponge s (FIPS 202, Section 3.1.3: bytes map to lanes little-endian).
inline void xor_byte(KeccakX4State& state, size_t s, size_t i, uint8_t b) {
  state.lanes[kWays * (i / 8) + s] ^= static_cast<uint64_t>(b) << (8 * (i % 8));
}

inline uint8_t get_byte(const KeccakX4State& state, size_t s, size_t i) {
  return static_cast<uint8_t>(state.lanes[kWays * (i / 8) + s] >> (8 * (i % 8)));
}

template <typename View>
void check_same_length(const std::array<View, kWays>& views, const char* what) {
  for (size_t s = 1; s < kWays; ++s) {
    check(views[s].size() == views[0].size(), what);
  }
}

}  // namespace

void keccak_f1600_x4(KeccakX4State& state, Isa isa) noexcept {
  if (isa == Isa::kAvx2) {
    keccak_f1600_x4_avx2(state.lanes.data());
    return;
  }
  for (size_t s = 0; s < kWays; ++s) {
    KeccakState one;
    for (size_t i = 0; i < kLanes; ++i) {
      one[i] = state.lanes[kWays * i + s];
    }
    keccak_f1600(one, Isa::kPortable);
    for (size_t i = 0; i < kLanes; ++i) {
      state.lanes[kWays * i + s] = one[i];
    }
    secure_wipe(one.data(), sizeof(one));
  }
}

void xor_into_state(KeccakX4State& state, size_t s, size_t offset, ByteView bytes) {
  check(s < kWays && offset <= 8 * kLanes && bytes.size() <= 8 * kLanes - offset,
        "xor_into_state outside the state");
  size_t i = 0;
  // Bytes up to a lane boundary, then whole lanes, then the bytes after the last whole lane.
  for (; i < bytes.size() && (offset + i) % 8 != 0; ++i) {
    xor_byte(state, s, offset + i, bytes[i]);
  }
  const uint8_t* p = bytes.data();
  for (size_t lane = (offset + i) / 8; bytes.size() - i >= 8; ++lane, i += 8) {
    state.lanes[kWays * lane + s] ^= load_le64(p + i);
  }
  for (; i < bytes.size(); ++i) {
    xor_byte(state, s, offset + i, bytes[i]);
  }
}

void read_from_state(const KeccakX4State& state, size_t s, size_t offset, std::span<uint8_t> out) {
  check(s < kWays && offset <= 8 * kLanes && out.size() <= 8 * kLanes - offset,
        "read_from_state outside the state");
  size_t i = 0;
  for (; i < out.size() && (offset + i) % 8 != 0; ++i) {
    out[i] = get_byte(state, s, offset + i);
  }
  uint8_t* p = out.data();
  for (size_t lane = (offset + i) / 8; out.size() - i >= 8; ++lane, i += 8) {
    store_le64(p + i, state.lanes[kWays * lane + s]);
  }
  for (; i < out.size(); ++i) {
    out[i] = get_byte(state, s, offset + i);
  }
}

void clear_state(KeccakX4State& state, size_t s) {
  check(s < kWays, "clear_state of a state that does not exist");
  for (size_t i = 0; i < kLanes; ++i) {
    state.lanes[kWays * i + s] = 0;
  }
}

SpongeX4::~SpongeX4() {
  secure_wipe(state_.lanes.data(), sizeof(state_.lanes));
  if (input_ == Input::kSecret && permuted_) {
    wipe_stack(kPermutationX4StackBytes);
  }
}

SpongeX4::SpongeX4(SpongeX4&& other) noexcept
    : state_(other.state_),
      rate_(other.rate_),
      position_(other.position_),
      isa_(other.isa_),
      input_(other.input_),
      squeezing_(other.squeezing_),
      permuted_(other.permuted_) {
  secure_wipe(other.state_.lanes.data(), sizeof(other.state_.lanes));
  other.permuted_ = false;
}

void SpongeX4::absorb(const std::array<ByteView, kWays>& inputs) {
  check(!squeezing_, "SpongeX4::absorb after finalize");
  check_same_length(inputs, "SpongeX4::absorb with inputs of different lengths");
  const size_t n = inputs[0].size();
  size_t i = 0;
  while (i < n) {
    // Whole lanes where the position and the remaining input allow, bytes otherwise.
    if (position_ % 8 == 0 && n - i >= 8) {
      for (size_t s = 0; s < kWays; ++s) {
        state_.lanes[kWays * (position_ / 8) + s] ^= load_le64(inputs[s].data() + i);
      }
      position_ += 8;
      i += 8;
    } else {
      for (size_t s = 0; s < kWays; ++s) {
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

void SpongeX4::finalize() {
  check(!squeezing_, "SpongeX4::finalize called twice");
  // M ‖ 1111 ‖ pad10*1, as in Sponge::finalize.
  for (size_t s = 0; s < kWays; ++s) {
    xor_byte(state_, s, position_, kShakeSuffix);
    xor_byte(state_, s, rate_ - 1, 0x80);
  }
  permute();
  position_ = 0;
  squeezing_ = true;
}

void SpongeX4::squeeze(const std::array<std::span<uint8_t>, kWays>& outputs) {
  check(squeezing_, "SpongeX4::squeeze before finalize");
  check_same_length(outputs, "SpongeX4::squeeze with outputs of different lengths");
  const size_t n = outputs[0].size();
  size_t i = 0;
  while (i < n) {
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
    if (position_ % 8 == 0 && n - i >= 8) {
      for (size_t s = 0; s < kWays; ++s) {
        store_le64(outputs[s].data() + i, state_.lanes[kWays * (position_ / 8) + s]);
      }
      position_ += 8;
      i += 8;
    } else {
      for (size_t s = 0; s < kWays; ++s) {
        outputs[s][i] = get_byte(state_, s, position_);
      }
      ++position_;
      ++i;
    }
  }
}

void shake128_x4(const std::array<ByteView, kWays>& inputs,
                 const std::array<std::span<uint8_t>, kWays>& outputs, Isa isa, Input kind) {
  SpongeX4 sponge = SpongeX4::shake128(isa, kind);
  sponge.absorb(inputs);
  sponge.finalize();
  sponge.squeeze(outputs);
}

void shake256_x4(const std::array<ByteView, kWays>& inputs,
                 const std::array<std::span<uint8_t>, kWays>& outputs, Isa isa, Input kind) {
  SpongeX4 sponge = SpongeX4::shake256(isa, kind);
  sponge.absorb(inputs);
  sponge.finalize();
  sponge.squeeze(outputs);
}

}  // namespace nemb::crypto::keccak
