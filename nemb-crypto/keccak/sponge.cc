#include "nemb-crypto/keccak/sponge.h"

#include <algorithm>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/stack_wipe.h"

namespace nemb::crypto::keccak {
namespace {

// xor_byte XORs one byte into the state at byte offset i (FIPS 202, Section 3.1.3: bytes map
// to lanes little-endian).
inline void xor_byte(KeccakState& state, size_t i, uint8_t b) {
  state[i / 8] ^= static_cast<uint64_t>(b) << (8 * (i % 8));
}

inline uint8_t get_byte(const KeccakState& state, size_t i) {
  return static_cast<uint8_t>(state[i / 8] >> (8 * (i % 8)));
}

}  // namespace

Sponge::~Sponge() {
  secure_wipe(state_.data(), sizeof(state_));
  if (input_ == Input::kSecret && permuted_) {
    wipe_stack(kPermutationStackBytes);
  }
}

Sponge::Sponge(Sponge&& other) noexcept
    : state_(other.state_),
      rate_(other.rate_),
      position_(other.position_),
      suffix_(other.suffix_),
      isa_(other.isa_),
      input_(other.input_),
      squeezing_(other.squeezing_),
      permuted_(other.permuted_) {
  secure_wipe(other.state_.data(), sizeof(other.state_));
  other.permuted_ = false;
}

void Sponge::absorb(ByteView input) {
  check(!squeezing_, "Sponge::absorb after finalize");
  const uint8_t* p = input.data();
  size_t n = input.size();
  // Finish a partial block byte by byte.
  while (n > 0 && position_ % 8 != 0) {
    xor_byte(state_, position_++, *p++);
    --n;
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
  }
  // Whole lanes; every rate is a multiple of 8 bytes.
  while (n >= 8) {
    state_[position_ / 8] ^= load_le64(p);
    position_ += 8;
    p += 8;
    n -= 8;
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
  }
  while (n > 0) {
    xor_byte(state_, position_++, *p++);
    --n;
  }
  // position_ < rate_ here: the tail is shorter than a lane and the lane loop left a lane
  // boundary below the rate.
}

void Sponge::finalize() {
  check(!squeezing_, "Sponge::finalize called twice");
  // M ‖ suffix ‖ pad10*1: the suffix byte carries the first 1 of the padding, the last byte of
  // the block carries the final 1. Both may fall into the same byte.
  xor_byte(state_, position_, suffix_);
  xor_byte(state_, rate_ - 1, kPadLast);
  permute();
  position_ = 0;
  squeezing_ = true;
}

void Sponge::squeeze(std::span<uint8_t> out) {
  check(squeezing_, "Sponge::squeeze before finalize");
  uint8_t* p = out.data();
  size_t n = out.size();
  while (n > 0) {
    if (position_ == rate_) {
      permute();
      position_ = 0;
    }
    const size_t take = std::min(n, rate_ - position_);
    size_t i = 0;
    while (i < take && position_ % 8 != 0) {
      p[i++] = get_byte(state_, position_++);
    }
    while (take - i >= 8) {
      store_le64(p + i, state_[position_ / 8]);
      i += 8;
      position_ += 8;
    }
    while (i < take) {
      p[i++] = get_byte(state_, position_++);
    }
    p += take;
    n -= take;
  }
}

std::array<uint8_t, kSha3_256Size> sha3_256(ByteView input, Isa isa, Input kind) {
  Sponge sponge = Sponge::sha3_256(isa, kind);
  sponge.absorb(input);
  sponge.finalize();
  std::array<uint8_t, kSha3_256Size> out;
  sponge.squeeze(out);
  return out;
}

std::array<uint8_t, kSha3_512Size> sha3_512(ByteView input, Isa isa, Input kind) {
  Sponge sponge = Sponge::sha3_512(isa, kind);
  sponge.absorb(input);
  sponge.finalize();
  std::array<uint8_t, kSha3_512Size> out;
  sponge.squeeze(out);
  return out;
}

void shake128(ByteView input, std::span<uint8_t> out, Isa isa, Input kind) {
  Sponge sponge = Sponge::shake128(isa, kind);
  sponge.absorb(input);
  sponge.finalize();
  sponge.squeeze(out);
}

void shake256(ByteView input, std::span<uint8_t> out, Isa isa, Input kind) {
  Sponge sponge = Sponge::shake256(isa, kind);
  sponge.absorb(input);
  sponge.finalize();
  sponge.squeeze(out);
}

}  // namespace nemb::crypto::keccak
