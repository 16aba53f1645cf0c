#include "nemb-crypto/mldsa/rounding.h"

#include "nemb-crypto/mldsa/field.h"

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

void poly_high_bits(Poly& w1, Poly& w) {
  for (size_t i = 0; i < kN; ++i) {
    w[i] = caddq(w[i]);
    w1[i] = high_bits(w[i]);
  }
}

uint32_t poly_subtract_low_bits(Poly& w, const Poly& cs2) {
  int32_t bad = 0;  // negative once some |r0| ≥ γ2 − β
  for (size_t i = 0; i < kN; ++i) {
    w[i] = freeze(w[i] - cs2[i]);
    bad |= (kGamma2 - kBeta - 1) - abs_value(low_bits(w[i]));
  }
  return static_cast<uint32_t>(bad) >> 31;
}

uint32_t poly_make_hint(Poly& h, const Poly& w, const Poly& ct0) {
  uint32_t count = 0;
  for (size_t i = 0; i < kN; ++i) {
    h[i] = make_hint(w[i], freeze(w[i] + ct0[i]));
    count += static_cast<uint32_t>(h[i]);
  }
  return count;
}

void poly_use_hint(Poly& w1, const Poly& h, const Poly& w) {
  for (size_t i = 0; i < kN; ++i) {
    w1[i] = use_hint(h[i], caddq(w[i]));
  }
}

void poly_power2round(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
  for (size_t i = 0; i < kN; ++i) {
    const RoundedPair p = power2round(freeze(t[i] + s2[i]));
    t1[i] = p.r1;
    t0[i] = p.r0;
  }
}

}  // namespace nemb::crypto::mldsa65
