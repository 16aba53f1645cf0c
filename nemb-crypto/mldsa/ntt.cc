#include "nemb-crypto/mldsa/ntt.h"

#include <array>
#include <cstdint>

#include "nemb-crypto/mldsa/field.h"

namespace nemb::crypto::mldsa65 {
namespace {

// bit_reverse8 reverses the 8 bits of m.
constexpr size_t bit_reverse8(size_t m) {
  size_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = (r << 1) | ((m >> i) & 1);
  }
  return r;
}

// The table is computed at compile time from ζ = 1753: ζ^brv8(m) (FIPS 204, Appendix B), moved
// into the Montgomery domain so that montgomery_reduce(zeta · a) = ζ^brv8(m) · a.
constexpr std::array<int32_t, kN> make_zetas_mont() {
  std::array<int32_t, kN> zetas{};
  for (size_t m = 0; m < kN; ++m) {
    const uint64_t z = detail::pow_mod(static_cast<uint64_t>(kZeta), bit_reverse8(m));
    int64_t mont = static_cast<int64_t>((z << 32) % static_cast<uint64_t>(kQ));
    if (mont > (kQ - 1) / 2) {
      mont -= kQ;
    }
    zetas[m] = static_cast<int32_t>(mont);
  }
  return zetas;
}

constexpr std::array<int32_t, kN> kZetasMont = make_zetas_mont();

// ζ^256 = −1 and ζ^512 = 1: ζ is a primitive 512th root of unity.
static_assert(detail::pow_mod(kZeta, 256) == static_cast<uint32_t>(kQ - 1));

// 2^64 / 256 mod q: applied with montgomery_reduce after the inverse butterflies, it divides by
// 256 and multiplies by 2^32.
constexpr int32_t kInvNttScale = static_cast<int32_t>(detail::pow_mod(2, 56));

}  // namespace

int32_t zeta_mont(size_t m) { return kZetasMont[m]; }

void ntt(Coeffs& a) {
  // Cooley-Tukey butterflies. Each layer adds less than q to the magnitude (the product is
  // reduced below q), so after 8 layers |a_i| < q + 8q.
  size_t m = 0;
  for (size_t len = 128; len >= 1; len >>= 1) {
    for (size_t start = 0; start < kN; start += 2 * len) {
      const int64_t zeta = kZetasMont[++m];
      for (size_t j = start; j < start + len; ++j) {
        const int32_t t = montgomery_reduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

void inv_ntt_to_mont(Coeffs& a) {
  // Gentleman-Sande butterflies. The sums double the magnitude at each layer, so after 8 layers
  // |a_i| < 256q < 2^31; the differences are reduced below q by the multiplication.
  size_t m = kN;
  for (size_t len = 1; len < kN; len <<= 1) {
    for (size_t start = 0; start < kN; start += 2 * len) {
      const int64_t zeta = -kZetasMont[--m];
      for (size_t j = start; j < start + len; ++j) {
        const int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = montgomery_reduce(zeta * (t - a[j + len]));
      }
    }
  }
  for (int32_t& x : a) {
    x = montgomery_reduce(static_cast<int64_t>(kInvNttScale) * x);
  }
}

}  // namespace nemb::crypto::mldsa65
