#include "nemb-crypto/mlkem/ntt.h"

#include "nemb-crypto/mlkem/field.h"

namespace nemb::crypto::mlkem768 {
namespace {

// ζ = 17 is the primitive 256th root of unity mod q that FIPS 203 uses.
constexpr int32_t kZeta = 17;

constexpr unsigned bit_rev7(unsigned i) {
  unsigned r = 0;
  for (unsigned b = 0; b < 7; ++b) {
    r |= ((i >> b) & 1) << (6 - b);
  }
  return r;
}

constexpr int32_t pow_mod_q(int32_t base, unsigned e) {
  int32_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r = r * base % kQ;
  }
  return r;
}

// to_montgomery_centered returns x · 2^16 mod q as the representative in [-(q-1)/2, (q-1)/2].
constexpr int16_t to_montgomery_centered(int32_t x) {
  int32_t r = static_cast<int32_t>((static_cast<int64_t>(x) << 16) % kQ);
  if (r > kQ / 2) {
    r -= kQ;
  }
  return static_cast<int16_t>(r);
}

// kZetas[i] is ζ^BitRev7(i) mod q in Montgomery form (FIPS 203, Appendix A, first table).
constexpr std::array<int16_t, 128> make_zetas() {
  std::array<int16_t, 128> out{};
  for (unsigned i = 0; i < 128; ++i) {
    out[i] = to_montgomery_centered(pow_mod_q(kZeta, bit_rev7(i)));
  }
  return out;
}
constexpr std::array<int16_t, 128> kZetas = make_zetas();

constexpr std::array<int16_t, kN / 2> make_gammas() {
  std::array<int16_t, kN / 2> out{};
  for (unsigned i = 0; i < kN / 2; ++i) {
    out[i] = to_montgomery_centered(pow_mod_q(kZeta, 2 * bit_rev7(i) + 1));
  }
  return out;
}

// The final factor of NTT^-1 is 128^-1 = 3303 mod q; applied with fqmul (which divides by 2^16)
// to an input that already carries 2^-16, the constant must be 2^32 / 128 mod q.
constexpr int16_t kInvNttFactor =
    static_cast<int16_t>(static_cast<int64_t>(kMontgomeryR2) * 3303 % kQ);
static_assert(128 * 3303 % kQ == 1);

}  // namespace

const std::array<int16_t, kN / 2> kGammas = make_gammas();

void ntt(std::array<int16_t, kN>& coeffs) {
  // Raw indexing: the loop bounds keep every index below 256, and checked indexing (debug
  // builds) would stop the compiler from vectorising the butterflies.
  int16_t* const f = coeffs.data();
  size_t i = 1;
  for (size_t len = 128; len >= 2; len /= 2) {
    for (size_t start = 0; start < kN; start += 2 * len) {
      const int16_t zeta = kZetas[i++];
      for (size_t j = start; j < start + len; ++j) {
        // t = ζ^BitRev7(i) · f[j + len]; f[j + len] = f[j] - t; f[j] = f[j] + t.
        const int16_t t = fqmul(zeta, f[j + len]);
        f[j + len] = static_cast<int16_t>(f[j] - t);
        f[j] = static_cast<int16_t>(f[j] + t);
      }
    }
  }
}

void inv_ntt(std::array<int16_t, kN>& coeffs) {
  int16_t* const f = coeffs.data();
  size_t i = 127;
  for (size_t len = 2; len <= 128; len *= 2) {
    for (size_t start = 0; start < kN; start += 2 * len) {
      const int16_t zeta = kZetas[i--];
      for (size_t j = start; j < start + len; ++j) {
        // t = f[j]; f[j] = t + f[j + len]; f[j + len] = ζ^BitRev7(i) · (f[j + len] - t).
        // Every f[j] is Barrett-reduced, so sums stay within int16 through all layers.
        const int16_t t = f[j];
        f[j] = barrett_reduce(static_cast<int16_t>(t + f[j + len]));
        f[j + len] = fqmul(zeta, static_cast<int16_t>(f[j + len] - t));
      }
    }
  }
  for (size_t j = 0; j < kN; ++j) {
    f[j] = fqmul(f[j], kInvNttFactor);
  }
}

}  // namespace nemb::crypto::mlkem768
