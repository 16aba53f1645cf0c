#include "nemb-crypto/mldsa/poly.h"

#include "nemb-crypto/mldsa/field.h"

namespace nemb::crypto::mldsa65 {

void poly_add(Poly& out, const Poly& a, const Poly& b) {
  for (size_t i = 0; i < kN; ++i) {
    out[i] = a[i] + b[i];
  }
}

void poly_sub(Poly& out, const Poly& a, const Poly& b) {
  for (size_t i = 0; i < kN; ++i) {
    out[i] = a[i] - b[i];
  }
}

void poly_pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
  for (size_t i = 0; i < kN; ++i) {
    out[i] = montgomery_reduce(static_cast<int64_t>(a[i]) * b[i]);
  }
}

void poly_reduce32(Poly& a) {
  for (int32_t& x : a) {
    x = reduce32(x);
  }
}

void poly_freeze(Poly& a) {
  for (int32_t& x : a) {
    x = freeze(x);
  }
}

void poly_center(Poly& a) {
  for (int32_t& x : a) {
    x = center(caddq(x));
  }
}

void poly_add_centered(Poly& z, const Poly& y) {
  for (size_t i = 0; i < kN; ++i) {
    z[i] = center(caddq(z[i])) + y[i];
  }
}

void poly_shift_left_d(Poly& a) {
  for (int32_t& x : a) {
    x <<= kD;
  }
}

uint32_t poly_exceeds(const Poly& a, int32_t bound) {
  // (bound − 1 − |a_i|) is negative exactly when |a_i| ≥ bound; collect the sign bits.
  int32_t any = 0;
  for (const int32_t x : a) {
    any |= (bound - 1) - abs_value(x);
  }
  return static_cast<uint32_t>(any) >> 31;
}

}  // namespace nemb::crypto::mldsa65
