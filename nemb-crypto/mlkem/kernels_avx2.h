// The AVX2 kernels of ML-KEM-768. Internal to nemb-crypto/mlkem: they are reached only through
// the AVX2 table of backend.cc, which backend_for hands out when isa_supported(Isa::kAvx2).
//
// They work on raw int16 coefficient arrays in the standard coefficient order (the order FIPS 203
// uses in both domains), and each computes exactly what its portable counterpart computes, down
// to the representative of every coefficient (the contracts are those of the Backend entries). The
// file that defines them is compiled with -mavx2 and includes only this header and ntt_tables.h, so
// no code built for AVX2 can be linked into a portable path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nemb::crypto::mlkem768::avx2 {

// ntt computes poly_ntt: NTT (FIPS 203, Algorithm 9) followed by Barrett reduction of every
// coefficient. Input: |f[i]| < q. Output: |f̂[i]| ≤ (q - 1) / 2.
void ntt(int16_t* f) noexcept;

// inv_ntt computes poly_inv_ntt (see inv_ntt in ntt.h). Input: |f̂[i]| < 2^14. Output:
// |f[i]| < q.
void inv_ntt(int16_t* f) noexcept;

// mul_cache writes, for b̂ with |b̂[i]| < q, the pairs (b̂[2i], b̂[2i+1] · γ_i) of MulCache.
void mul_cache(int16_t* cache, const int16_t* b) noexcept;

// dot3 computes dot_ntt: out = Σ_{j<3} a[j] ∘ b[j] · 2^-16 with one Montgomery reduction per
// coefficient (see dot_ntt in poly_vec.h for the ranges).
void dot3(int16_t* out, const int16_t* const* a, const int16_t* const* b,
          const int16_t* const* cache) noexcept;

// reject_uniform continues SampleNTT's rejection loop (FIPS 203, Algorithm 7, steps 4–15) over
// the len XOF bytes at buf (len a multiple of 3): candidates below q are appended at
// accepted[count], in order, while count < 256. accepted must have 16 slots of slack past 256.
// Returns the new count. Variable time: public data only.
size_t reject_uniform(int16_t* accepted, size_t count, const uint8_t* buf, size_t len) noexcept;

// cbd2 sets f = SamplePolyCBD_2(prf) (FIPS 203, Algorithm 8) from the 128 PRF bytes at prf, in
// constant time.
void cbd2(int16_t* f, const uint8_t* prf) noexcept;

// The encodings of poly.h, each equal to its portable counterpart: decode12 returns
// byte_decode12's range verdict (1 if every value was below q) in constant time; encode12 takes
// |f[i]| < q; the compress functions take 0 ≤ f[i] < q; to_message takes 0 ≤ w[i] < q.
uint32_t decode12(int16_t* f, const uint8_t* b) noexcept;
void encode12(uint8_t* out, const int16_t* f) noexcept;
void compress_du(uint8_t* out, const int16_t* f) noexcept;
void compress_dv(uint8_t* out, const int16_t* f) noexcept;
void decompress_du(int16_t* f, const uint8_t* b) noexcept;
void decompress_dv(int16_t* f, const uint8_t* b) noexcept;
void from_message(int16_t* f, const uint8_t* m) noexcept;
void to_message(uint8_t* m, const int16_t* w) noexcept;

// normalize is poly_normalize (to_unsigned of barrett_reduce); to_mont_add sets
// r = fqmul(r, 2^32 mod q) + e, poly_to_mont followed by poly_add.
void normalize(int16_t* f) noexcept;
void to_mont_add(int16_t* r, const int16_t* e) noexcept;

}  // namespace nemb::crypto::mlkem768::avx2
