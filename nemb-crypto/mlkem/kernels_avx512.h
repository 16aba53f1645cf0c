// The AVX-512 kernels of ML-KEM-768: the NTT, its inverse and the NTT-domain products. Internal to
// nemb-crypto/mlkem: they are reached only through the AVX-512 table of backend.cc, which
// backend_for hands out when isa_supported(Isa::kAvx512).
//
// They take the same raw int16 arrays as the AVX2 kernels (kernels_avx2.h) and compute the same
// integers: the same butterflies and reductions in the same order, thirty-two coefficients per
// register instead of sixteen. The file that defines them is compiled with AVX-512 F, BW, DQ and
// VL and includes only this header and ntt_tables.h, so no code built for AVX-512 can be linked
// into another path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nemb::crypto::mlkem768::avx512 {

// ntt computes poly_ntt (input |f[i]| < q, output |f̂[i]| ≤ (q - 1) / 2), as avx2::ntt.
void ntt(int16_t* f) noexcept;

// inv_ntt computes poly_inv_ntt (input |f̂[i]| < 2^14, output |f[i]| < q), as avx2::inv_ntt.
void inv_ntt(int16_t* f) noexcept;

// mul_cache writes MulCache's pairs (b̂[2i], b̂[2i+1] · γ_i) for |b̂[i]| < q, as avx2::mul_cache.
void mul_cache(int16_t* cache, const int16_t* b) noexcept;

// dot3 computes dot_ntt over three polynomials, as avx2::dot3.
void dot3(int16_t* out, const int16_t* const* a, const int16_t* const* b,
          const int16_t* const* cache) noexcept;

// reject_uniform continues SampleNTT's rejection loop as avx2::reject_uniform does (same
// arguments and coefficients; the count stops at 256), thirty-two candidates at a time with
// VPCOMPRESSW. It is defined in sampling_avx512.cc, compiled with VBMI2 as well, and may only be
// called when avx512_vbmi2_supported(). Variable time: public data only.
size_t reject_uniform(int16_t* accepted, size_t count, const uint8_t* buf, size_t len) noexcept;

}  // namespace nemb::crypto::mlkem768::avx512
