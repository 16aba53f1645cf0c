#include "nemb-crypto/mldsa/rounding.h"

namespace nemb::crypto::mldsa65 {
namespace {

// floor(x / (2γ2)) for 0 ≤ x < 2^24, as a multiplication and a shift so that the time does not
// depend on x: with M = ceil(2^48 / 2γ2), x · M / 2^48 exceeds x / (2γ2) by less than
// 2^24 / 2^48 = 2^−24, which is smaller than the distance 1/(2γ2) > 2^−20 from x / (2γ2) to the
// next integer above it.
constexpr int kDivShift = 48;
constexpr uint64_t kDivMultiplier = ((uint64_t{1} << kDivShift) + 2 * kGamma2 - 1) / (2 * kGamma2);

int32_t divide_by_2gamma2(int32_t x) {
  return static_cast<int32_t>((static_cast<uint64_t>(x) * kDivMultiplier) >> kDivShift);
}

}  // namespace

RoundedPair power2round(int32_t r) {
  // r1 = ⌊(r + 2^12 − 1) / 2^13⌋ picks r0 = r − r1 · 2^13 in (−2^12, 2^12].
  const int32_t r1 = (r + (1 << (kD - 1)) - 1) >> kD;
  return {r1, r - (r1 << kD)};
}

RoundedPair decompose(int32_t r) {
  // r1′ = ⌊(r + γ2 − 1) / 2γ2⌋ picks r0 = r − r1′ · 2γ2 in (−γ2, γ2]. r1′ is at most 16, and is
  // 16 exactly when r − r0 = q − 1 (since q − 1 = 32γ2); then the standard sets r1 = 0 and
  // r0 = r0 − 1. Both corrections come from bit 4 of r1′, without a branch.
  const int32_t r1_prime = divide_by_2gamma2(r + kGamma2 - 1);
  const int32_t wrap = r1_prime >> 4;
  return {r1_prime & 15, r - r1_prime * 2 * kGamma2 - wrap};
}

int32_t high_bits(int32_t r) { return decompose(r).r1; }

int32_t low_bits(int32_t r) { return decompose(r).r0; }

int32_t make_hint(int32_t r_plus_z, int32_t r) {
  const int32_t differ = high_bits(r) ^ high_bits(r_plus_z);
  // differ is in [0, 15]; (−differ) >> 31 is −1 when it is non-zero.
  return static_cast<int32_t>(static_cast<uint32_t>(-differ) >> 31);
}

int32_t use_hint(int32_t h, int32_t r) {
  // With m = (q − 1)/(2γ2) = 16: r1 + 1 mod m if r0 > 0, r1 − 1 mod m if r0 ≤ 0, r1 if h = 0.
  const RoundedPair p = decompose(r);
  const int32_t up = static_cast<int32_t>(static_cast<uint32_t>(-p.r0) >> 31);  // r0 > 0
  const int32_t step = h * (2 * up - 1);
  return (p.r1 + step) & 15;
}

}  // namespace nemb::crypto::mldsa65
