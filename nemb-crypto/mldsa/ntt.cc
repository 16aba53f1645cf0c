#include "nemb-crypto/mldsa/ntt.h"

#include "nemb-crypto/mldsa/field.h"

namespace nemb::crypto::mldsa65 {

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
