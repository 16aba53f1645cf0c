// The constants of Keccak-f[1600] (FIPS 202, Section 3.2), derived at compile time from their
// definitions. Internal to nemb-crypto/keccak: shared by the permutation's variants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nemb::crypto::keccak::tables {

constexpr size_t kRounds = 24;
constexpr size_t kLaneCount = 25;

// rc is the bit rc(t) of FIPS 202 Algorithm 5: the output of the LFSR with feedback polynomial
// x^8 + x^6 + x^5 + x^4 + 1 after t mod 255 steps, started from R = 10000000.
constexpr uint64_t rc(size_t t) {
  uint32_t r = 1;  // bit i of r is R[i]
  for (size_t i = 0; i < t % 255; ++i) {
    r <<= 1;  // R = 0 ‖ R
    if ((r & 0x100) != 0) {
      r ^= 0x171;  // R[0], R[4], R[5], R[6] ^= R[8]; R = Trunc8(R)
    }
  }
  return r & 1;
}

// Plain arrays wrapped in structs, so that the tables are constant data and no accessor function
// is ever emitted (this header is also compiled with vector instruction flags).
struct RoundConstants {
  uint64_t v[kRounds];
};
struct LaneTable {
  unsigned v[kLaneCount];
};

// kRoundConstants are the lanes RC of step ι (FIPS 202 Algorithm 6), one per round index:
// bit 2^j - 1 of RC is rc(j + 7 i_r) for j = 0..6.
constexpr RoundConstants make_round_constants() {
  RoundConstants out{};
  for (size_t ir = 0; ir < kRounds; ++ir) {
    uint64_t lane = 0;
    for (size_t j = 0; j <= 6; ++j) {
      lane |= rc(j + 7 * ir) << ((size_t{1} << j) - 1);
    }
    out.v[ir] = lane;
  }
  return out;
}
inline constexpr RoundConstants kRoundConstants = make_round_constants();
static_assert(kRoundConstants.v[0] == 1 && kRoundConstants.v[1] == 0x8082 &&
              kRoundConstants.v[23] == 0x8000000080008008);

// kRhoOffsets are the rotation offsets of step ρ (FIPS 202 Algorithm 2), indexed x + 5y.
constexpr LaneTable make_rho_offsets() {
  LaneTable out{};
  unsigned x = 1;
  unsigned y = 0;
  for (unsigned t = 0; t < 24; ++t) {
    out.v[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const unsigned next_y = (2 * x + 3 * y) % 5;
    x = y;
    y = next_y;
  }
  return out;
}
inline constexpr LaneTable kRhoOffsets = make_rho_offsets();
static_assert(kRhoOffsets.v[1] == 1 && kRhoOffsets.v[2] == 62 && kRhoOffsets.v[24] == 14);

// kPiSource gives, for each destination lane x + 5y of step π (FIPS 202 Algorithm 3), the lane
// it is taken from: A'[x, y] = A[(x + 3y) mod 5, x].
constexpr LaneTable make_pi_source() {
  LaneTable out{};
  for (unsigned y = 0; y < 5; ++y) {
    for (unsigned x = 0; x < 5; ++x) {
      out.v[x + 5 * y] = (x + 3 * y) % 5 + 5 * x;
    }
  }
  return out;
}
inline constexpr LaneTable kPiSource = make_pi_source();

}  // namespace nemb::crypto::keccak::tables
