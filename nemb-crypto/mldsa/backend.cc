#include "nemb-crypto/mldsa/backend.h"

#include "nemb-base/fault.h"

#ifdef NEMB_MLDSA_AVX2
#include "nemb-crypto/mldsa/avx2.h"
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
#endif

}  // namespace

const Backend& backend_for(Isa isa) {
  check(isa_supported(isa), "ML-DSA-65 backend for an instruction set this processor lacks");
  switch (isa) {
    case Isa::kPortable:
      return kPortable;
    case Isa::kAvx2:
#ifdef NEMB_MLDSA_AVX2
      return kAvx2;
#else
      break;  // isa_supported never reports AVX2 on other processors
#endif
  }
  fault("ML-DSA-65 backend for an unknown instruction set");
}

}  // namespace nemb::crypto::mldsa65
