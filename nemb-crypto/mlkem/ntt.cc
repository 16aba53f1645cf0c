#include "nemb-crypto/mlkem/ntt.h"

#include "nemb-crypto/mlkem/field.h"
#include "nemb-crypto/mlkem/ntt_tables.h"

namespace nemb::crypto::mlkem768 {
using tables::kInvNttFactor;
using tables::kZetas;

void ntt(std::array<int16_t, kN>& coeffs) {
  // Raw indexing: the loop bounds keep every index below 256, and checked indexing (debug
  // builds) would stop the compiler from vectorising the butterflies.
  int16_t* const f = coeffs.data();
  size_t i = 1;
  for (size_t len = 128; len >= 2; len /= 2) {
    for (size_t start = 0; start < kN; start += 2 * len) {
      const int16_t zeta = kZetas.v[i++];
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
      const int16_t zeta = kZetas.v[i--];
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
