#include "nemb-crypto/keccak/keccak_f1600.h"

#include <utility>

namespace nemb::crypto::keccak {
namespace {

constexpr size_t kRounds = 24;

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

// kRoundConstants are the lanes RC of step ι (FIPS 202 Algorithm 6), one per round index:
// bit 2^j - 1 of RC is rc(j + 7 i_r) for j = 0..6.
constexpr std::array<uint64_t, kRounds> make_round_constants() {
  std::array<uint64_t, kRounds> out{};
  for (size_t ir = 0; ir < kRounds; ++ir) {
    uint64_t lane = 0;
    for (size_t j = 0; j <= 6; ++j) {
      lane |= rc(j + 7 * ir) << ((size_t{1} << j) - 1);
    }
    out[ir] = lane;
  }
  return out;
}
constexpr std::array<uint64_t, kRounds> kRoundConstants = make_round_constants();
static_assert(kRoundConstants[0] == 1 && kRoundConstants[1] == 0x8082 &&
              kRoundConstants[23] == 0x8000000080008008);

// kRhoOffsets are the rotation offsets of step ρ (FIPS 202 Algorithm 2), indexed x + 5y.
constexpr std::array<unsigned, kLanes> make_rho_offsets() {
  std::array<unsigned, kLanes> out{};
  size_t x = 1;
  size_t y = 0;
  for (unsigned t = 0; t < 24; ++t) {
    out[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const size_t next_y = (2 * x + 3 * y) % 5;
    x = y;
    y = next_y;
  }
  return out;
}
constexpr std::array<unsigned, kLanes> kRhoOffsets = make_rho_offsets();
static_assert(kRhoOffsets[1] == 1 && kRhoOffsets[2] == 62 && kRhoOffsets[24] == 14);

// kPiSource gives, for each destination lane x + 5y of step π (FIPS 202 Algorithm 3), the lane
// it is taken from: A'[x, y] = A[(x + 3y) mod 5, x].
constexpr std::array<size_t, kLanes> make_pi_source() {
  std::array<size_t, kLanes> out{};
  for (size_t y = 0; y < 5; ++y) {
    for (size_t x = 0; x < 5; ++x) {
      out[x + 5 * y] = (x + 3 * y) % 5 + 5 * x;
    }
  }
  return out;
}
constexpr std::array<size_t, kLanes> kPiSource = make_pi_source();

inline uint64_t rotl(uint64_t v, unsigned n) {
  // n is a compile-time constant below 64; n == 0 must not shift by 64.
  return n == 0 ? v : (v << n) | (v >> (64 - n));
}

// row computes row y of Rnd(A, i_r) (FIPS 202, Section 3.3) into e: ρ and π (Algorithms 2
// and 3) bring in the five lanes B[x, y] = rot(A[x', y'] ⊕ D[x'], offset[x', y']), where
// (x', y') is the π source of (x, y), and χ (Algorithm 4) sets
// e[x, y] = B[x, y] ⊕ (¬B[x + 1, y] ∧ B[x + 2, y]). Only one row of B is alive at a time.
template <size_t kY, size_t... kX>
inline void row(const KeccakState& a, const uint64_t (&d)[5], KeccakState& e,
                std::index_sequence<kX...>) {
  const uint64_t b[5] = {rotl(a[kPiSource[kX + 5 * kY]] ^ d[kPiSource[kX + 5 * kY] % 5],
                              kRhoOffsets[kPiSource[kX + 5 * kY]])...};
  ((e[kX + 5 * kY] = b[kX] ^ (~b[(kX + 1) % 5] & b[(kX + 2) % 5])), ...);
}

// round computes e = Rnd(a, i_r) = ι(χ(π(ρ(θ(a)))), i_r). The index packs expand every step at
// compile time, so all lane indices are constants and the lanes can live in registers.
template <size_t... kX>
inline void round(const KeccakState& a, KeccakState& e, uint64_t round_constant,
                  std::index_sequence<kX...> xs) {
  // θ (Algorithm 1): C[x] = A[x, 0] ⊕ … ⊕ A[x, 4]; D[x] = C[x - 1] ⊕ rot(C[x + 1], 1).
  const uint64_t c[5] = {(a[kX] ^ a[kX + 5] ^ a[kX + 10] ^ a[kX + 15] ^ a[kX + 20])...};
  const uint64_t d[5] = {(c[(kX + 4) % 5] ^ rotl(c[(kX + 1) % 5], 1))...};
  row<0>(a, d, e, xs);
  row<1>(a, d, e, xs);
  row<2>(a, d, e, xs);
  row<3>(a, d, e, xs);
  row<4>(a, d, e, xs);
  // ι (Algorithm 6).
  e[0] ^= round_constant;
}

}  // namespace

void keccak_f1600(KeccakState& state) noexcept {
  // Two local states take turns as input and output, two rounds per iteration; working on
  // locals lets the compiler keep lanes in registers instead of the caller's memory.
  KeccakState a = state;
  KeccakState e;
  for (size_t ir = 0; ir < kRounds; ir += 2) {
    round(a, e, kRoundConstants[ir], std::make_index_sequence<5>{});
    round(e, a, kRoundConstants[ir + 1], std::make_index_sequence<5>{});
  }
  state = a;
}

}  // namespace nemb::crypto::keccak
