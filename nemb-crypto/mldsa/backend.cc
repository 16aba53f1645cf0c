#include "nemb-crypto/mldsa/backend.h"

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/fault.h"
#include "nemb-crypto/bounds.h"

#ifdef NEMB_MLDSA_AVX2
#include "nemb-crypto/mldsa/avx2.h"
#include "nemb-crypto/mldsa/avx512.h"
#endif
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/rounding.h"
#include "nemb-crypto/mldsa/sampling.h"

namespace nemb::crypto::mldsa65 {
namespace {

constexpr Backend kPortable = {
    .isa = Isa::kPortable,
    .ntt = ntt,
    .inv_ntt_to_mont = inv_ntt_to_mont,
    .pointwise_montgomery = poly_pointwise_montgomery,
    .matrix_multiply = matrix_multiply,
    .matrix_multiply_sub = matrix_multiply_sub,
    .reduce32 = poly_reduce32,
    .add_centered = poly_add_centered,
    .center = poly_center,
    .exceeds = poly_exceeds,
    .high_bits = poly_high_bits,
    .subtract_low_bits = poly_subtract_low_bits,
    .make_hint = poly_make_hint,
    .use_hint = poly_use_hint,
    .power2round = poly_power2round,
    .rej_ntt = rej_ntt_coefficients,
    .rej_eta = rej_eta_coefficients,
    .unpack_z = unpack_z,
    .pack_z = pack_z,
    .pack_w1 = pack_w1,
    .pack_t1 = pack_t1,
    .unpack_t1 = unpack_t1,
    .ball_from_maps = ball_from_maps,
};

#ifdef NEMB_MLDSA_AVX2
constexpr Backend kAvx2 = {
    .isa = Isa::kAvx2,
    .ntt = avx2::ntt,
    .inv_ntt_to_mont = avx2::inv_ntt_to_mont,
    .pointwise_montgomery = avx2::pointwise_montgomery,
    .matrix_multiply = avx2::matrix_multiply,
    .matrix_multiply_sub = avx2::matrix_multiply_sub,
    .reduce32 = avx2::reduce32,
    .add_centered = avx2::add_centered,
    .center = avx2::center,
    .exceeds = avx2::exceeds,
    .high_bits = avx2::high_bits,
    .subtract_low_bits = avx2::subtract_low_bits,
    .make_hint = avx2::make_hint,
    .use_hint = avx2::use_hint,
    .power2round = avx2::power2round,
    .rej_ntt = avx2::rej_ntt,
    .rej_eta = avx2::rej_eta,
    .unpack_z = avx2::unpack_z,
    .pack_z = avx2::pack_z,
    .pack_w1 = avx2::pack_w1,
    .pack_t1 = avx2::pack_t1,
    .unpack_t1 = avx2::unpack_t1,
    .ball_from_maps = avx2::ball_from_maps,
};

// With AVX-512: the transforms and the products, which dominate signing and verification, on
// sixteen lanes; the other entries are the AVX2 code, where wider registers did not pay (see
// bench/README.md). backend.isa also selects the eight-way Keccak.
constexpr Backend make_avx512() {
  Backend backend = kAvx2;
  backend.isa = Isa::kAvx512;
#if defined(NEMB_CT_TESTING)
  // valgrind, which runs the constant-time check, executes no AVX-512 (see isa.cc): that build
  // checks the rest of the AVX-512 variant with the AVX2 arithmetic. The AVX-512 kernels are
  // straight-line loops over all coefficients with constant indices.
  return backend;
#endif
  backend.ntt = avx512::ntt;
  backend.inv_ntt_to_mont = avx512::inv_ntt_to_mont;
  backend.pointwise_montgomery = avx512::pointwise_montgomery;
  backend.matrix_multiply = avx512::matrix_multiply;
  backend.matrix_multiply_sub = avx512::matrix_multiply_sub;
  return backend;
}
constexpr Backend kAvx512 = make_avx512();
#endif

#ifdef NEMB_CHECK_BOUNDS
// Checked wraps the entries of table kInner with checks of the ranges that backend.h states for
// their inputs and outputs (bounds.h). backend_for hands out these tables in builds with
// assertions, so every call into either implementation is checked at its boundary.
template <const Backend& kInner>
struct Checked {
  static constexpr int64_t kQ1 = kQ - 1;
  static constexpr int64_t kNttBound = 11 * int64_t{kQ} - 1;

  template <size_t N>
  static void check_vec(const std::array<Poly, N>& v, int64_t lo, int64_t hi, const char* what) {
    for (const Poly& p : v) {
      check_bounds(p, lo, hi, what);
    }
  }

  static void ntt(Poly& a) {
    check_bounds(a, -kQ1, kQ1, "ML-DSA ntt: input outside (-q, q)");
    kInner.ntt(a);
    check_bounds(a, -kNttBound, kNttBound, "ML-DSA ntt: output outside (-11q, 11q)");
  }
  static void inv_ntt_to_mont(Poly& a) {
    check_bounds(a, -kQ1, kQ1, "ML-DSA inv_ntt_to_mont: input outside (-q, q)");
    kInner.inv_ntt_to_mont(a);
    check_bounds(a, -kQ1, kQ1, "ML-DSA inv_ntt_to_mont: output outside (-q, q)");
  }
  static void pointwise_montgomery(Poly& out, const Poly& a, const Poly& b) {
    std::array<int64_t, kN> products;
    for (size_t i = 0; i < kN; ++i) {
      products[i] = int64_t{a[i]} * b[i];
    }
    constexpr int64_t kLimit = (int64_t{1} << 31) * kQ - 1;
    check_bounds(products, -kLimit, kLimit, "ML-DSA pointwise_montgomery: product too large");
    kInner.pointwise_montgomery(out, a, b);
    check_bounds(out, -kQ1, kQ1, "ML-DSA pointwise_montgomery: output outside (-q, q)");
  }
  static void matrix_multiply(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat) {
    for (const PolyVecL& row : a_hat) {
      check_vec(row, -kQ1, kQ1, "ML-DSA matrix_multiply: Â outside (-q, q)");
    }
    check_vec(v_hat, -kNttBound, kNttBound, "ML-DSA matrix_multiply: v̂ outside (-11q, 11q)");
    kInner.matrix_multiply(out_hat, a_hat, v_hat);
    check_vec(out_hat, -kQ1, kQ1, "ML-DSA matrix_multiply: output outside (-q, q)");
  }
  static void matrix_multiply_sub(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                                  const Poly& c_hat, const PolyVecK& t_hat) {
    for (const PolyVecL& row : a_hat) {
      check_vec(row, -kQ1, kQ1, "ML-DSA matrix_multiply_sub: Â outside (-q, q)");
    }
    check_vec(t_hat, -kQ1, kQ1, "ML-DSA matrix_multiply_sub: t̂ outside (-q, q)");
    check_vec(v_hat, -kNttBound, kNttBound, "ML-DSA matrix_multiply_sub: v̂ outside (-11q, 11q)");
    check_bounds(c_hat, -kNttBound, kNttBound, "ML-DSA matrix_multiply_sub: ĉ outside (-11q, 11q)");
    kInner.matrix_multiply_sub(out_hat, a_hat, v_hat, c_hat, t_hat);
    check_vec(out_hat, -kQ1, kQ1, "ML-DSA matrix_multiply_sub: output outside (-q, q)");
  }
  static void reduce32(Poly& a) {
    constexpr int64_t kLimit = (int64_t{1} << 31) - (1 << 22) - 1;
    check_bounds(a, -kLimit, kLimit,
                 "ML-DSA reduce32: input outside (-(2^31 - 2^22), 2^31 - 2^22)");
    kInner.reduce32(a);
    check_bounds(a, -kQ1, kQ1, "ML-DSA reduce32: output outside (-q, q)");
  }
  static void add_centered(Poly& z, const Poly& y) {
    check_bounds(z, -kQ1, kQ1, "ML-DSA add_centered: z outside (-q, q)");
    kInner.add_centered(z, y);
  }
  static void center(Poly& a) {
    check_bounds(a, -kQ1, kQ1, "ML-DSA center: input outside (-q, q)");
    kInner.center(a);
    check_bounds(a, -kQ1 / 2, kQ1 / 2, "ML-DSA center: output outside [-(q-1)/2, (q-1)/2]");
  }
  static uint32_t exceeds(const Poly& a, int32_t bound) {
    check(bound > 0, "ML-DSA exceeds: bound not positive");
    check_bounds(a, -(int64_t{1} << 31) + 1, (int64_t{1} << 31) - 1,
                 "ML-DSA exceeds: input outside (-2^31, 2^31)");
    return kInner.exceeds(a, bound);
  }
  static void high_bits(Poly& w1, Poly& w) {
    check_bounds(w, -kQ1, kQ1, "ML-DSA high_bits: input outside (-q, q)");
    kInner.high_bits(w1, w);
    check_bounds(w, 0, kQ1, "ML-DSA high_bits: w outside [0, q)");
    check_bounds(w1, 0, 15, "ML-DSA high_bits: w1 outside [0, 15]");
  }
  static uint32_t subtract_low_bits(Poly& w, const Poly& cs2) {
    check_bounds(w, 0, kQ1, "ML-DSA subtract_low_bits: w outside [0, q)");
    check_bounds(cs2, -kQ1, kQ1, "ML-DSA subtract_low_bits: cs2 outside (-q, q)");
    const uint32_t verdict = kInner.subtract_low_bits(w, cs2);
    check_bounds(w, 0, kQ1, "ML-DSA subtract_low_bits: output outside [0, q)");
    return verdict;
  }
  static uint32_t make_hint(Poly& h, const Poly& w, const Poly& ct0) {
    check_bounds(w, 0, kQ1, "ML-DSA make_hint: w outside [0, q)");
    check_bounds(ct0, -kQ1, kQ1, "ML-DSA make_hint: ct0 outside (-q, q)");
    const uint32_t ones = kInner.make_hint(h, w, ct0);
    check_bounds(h, 0, 1, "ML-DSA make_hint: output outside {0, 1}");
    return ones;
  }
  static void use_hint(Poly& w1, const Poly& h, const Poly& w) {
    check_bounds(h, 0, 1, "ML-DSA use_hint: h outside {0, 1}");
    check_bounds(w, -kQ1, kQ1, "ML-DSA use_hint: w outside (-q, q)");
    kInner.use_hint(w1, h, w);
    check_bounds(w1, 0, 15, "ML-DSA use_hint: output outside [0, 15]");
  }
  static void power2round(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
    check_bounds(t, -kQ1, kQ1, "ML-DSA power2round: t outside (-q, q)");
    check_bounds(s2, -kEta, kEta, "ML-DSA power2round: s2 outside [-η, η]");
    kInner.power2round(t1, t0, t, s2);
    check_bounds(t1, 0, (1 << 10) - 1, "ML-DSA power2round: t1 outside [0, 2^10)");
    check_bounds(t0, -(1 << 12) + 1, 1 << 12, "ML-DSA power2round: t0 outside (-2^12, 2^12]");
  }
  static size_t rej_ntt(std::span<int32_t> out, ByteView bytes) {
    const size_t stored = kInner.rej_ntt(out, bytes);
    check(stored <= out.size(), "ML-DSA rej_ntt: more stored than room");
    check_bounds(out.first(stored), 0, kQ1, "ML-DSA rej_ntt: a coefficient outside [0, q)");
    return stored;
  }
  static size_t rej_eta(std::span<int32_t> out, ByteView bytes) {
    const size_t stored = kInner.rej_eta(out, bytes);
    check(stored <= out.size(), "ML-DSA rej_eta: more stored than room");
    check_bounds(out.first(stored), -kEta, kEta, "ML-DSA rej_eta: a coefficient outside [-η, η]");
    return stored;
  }
  static void unpack_z(Poly& z, FixedView<kPolyZSize> in) {
    kInner.unpack_z(z, in);
    check_bounds(z, -kGamma1 + 1, kGamma1, "ML-DSA unpack_z: output outside (-γ1, γ1]");
  }
  static void pack_z(std::span<uint8_t, kPolyZSize> out, const Poly& z) {
    check_bounds(z, -kGamma1 + 1, kGamma1, "ML-DSA pack_z: input outside (-γ1, γ1]");
    kInner.pack_z(out, z);
  }
  static void pack_w1(std::span<uint8_t, kPolyW1Size> out, const Poly& w1) {
    check_bounds(w1, 0, 15, "ML-DSA pack_w1: input outside [0, 15]");
    kInner.pack_w1(out, w1);
  }
  static void pack_t1(std::span<uint8_t, kPolyT1Size> out, const Poly& t1) {
    check_bounds(t1, 0, (1 << 10) - 1, "ML-DSA pack_t1: input outside [0, 2^10)");
    kInner.pack_t1(out, t1);
  }
  static void unpack_t1(Poly& t1, FixedView<kPolyT1Size> in) {
    kInner.unpack_t1(t1, in);
    check_bounds(t1, 0, (1 << 10) - 1, "ML-DSA unpack_t1: output outside [0, 2^10)");
  }
  static void ball_from_maps(Poly& c, const BallMap& nonzero, const BallMap& negative) {
    kInner.ball_from_maps(c, nonzero, negative);
    check_bounds(c, -1, 1, "ML-DSA ball_from_maps: output outside {-1, 0, 1}");
  }

  static constexpr Backend kTable = {
      .isa = kInner.isa,
      .ntt = ntt,
      .inv_ntt_to_mont = inv_ntt_to_mont,
      .pointwise_montgomery = pointwise_montgomery,
      .matrix_multiply = matrix_multiply,
      .matrix_multiply_sub = matrix_multiply_sub,
      .reduce32 = reduce32,
      .add_centered = add_centered,
      .center = center,
      .exceeds = exceeds,
      .high_bits = high_bits,
      .subtract_low_bits = subtract_low_bits,
      .make_hint = make_hint,
      .use_hint = use_hint,
      .power2round = power2round,
      .rej_ntt = rej_ntt,
      .rej_eta = rej_eta,
      .unpack_z = unpack_z,
      .pack_z = pack_z,
      .pack_w1 = pack_w1,
      .pack_t1 = pack_t1,
      .unpack_t1 = unpack_t1,
      .ball_from_maps = ball_from_maps,
  };
};

constexpr const Backend& kPortableTable = Checked<kPortable>::kTable;
#ifdef NEMB_MLDSA_AVX2
constexpr const Backend& kAvx2Table = Checked<kAvx2>::kTable;
constexpr const Backend& kAvx512Table = Checked<kAvx512>::kTable;
#endif
#else
constexpr const Backend& kPortableTable = kPortable;
#ifdef NEMB_MLDSA_AVX2
constexpr const Backend& kAvx2Table = kAvx2;
constexpr const Backend& kAvx512Table = kAvx512;
#endif
#endif

}  // namespace

const Backend& backend_for(Isa isa) {
  check(isa_supported(isa), "ML-DSA-65 backend for an instruction set this processor lacks");
  switch (isa) {
    case Isa::kPortable:
      return kPortableTable;
    case Isa::kAvx2:
#ifdef NEMB_MLDSA_AVX2
      return kAvx2Table;
#else
      break;  // isa_supported never reports AVX2 on other processors
#endif
    case Isa::kAvx512:
#ifdef NEMB_MLDSA_AVX2
      return kAvx512Table;
#else
      break;  // nor AVX-512
#endif
  }
  fault("ML-DSA-65 backend for an unknown instruction set");
}

}  // namespace nemb::crypto::mldsa65
