// One polynomial of R_q = Z_q[X] / (X^256 + 1) or of its NTT domain T_q, and its encodings
// (FIPS 203, Sections 4.2.1 and 4.3). Which domain a Poly is in is carried by its name (f or f̂),
// as in the standard.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/keccak/isa.h"
#include "nemb-crypto/mlkem/params.h"

namespace nemb::crypto::mlkem768 {

struct Poly {
  std::array<int16_t, kN> coeffs;
};

// poly_add sets r = r + a coefficient-wise, without reduction.
void poly_add(Poly& r, const Poly& a);
// poly_sub_from sets r = a - r coefficient-wise, without reduction.
void poly_sub_from(Poly& r, const Poly& a);
// poly_reduce maps every coefficient to its representative in [-(q-1)/2, (q-1)/2].
void poly_reduce(Poly& r);
// poly_normalize maps every coefficient to its representative in [0, q).
void poly_normalize(Poly& r, Isa isa);
// poly_to_mont_add multiplies every coefficient of r by 2^16 (mod q), undoing the factor 2^-16
// of a Montgomery product (|r[i]| < q afterwards), then adds e without reduction.
void poly_to_mont_add(Poly& r, const Poly& e, Isa isa);

// poly_ntt computes NTT(f) (FIPS 203, Algorithm 9) and reduces it. Input: |f[i]| < q. Output:
// |f̂[i]| ≤ (q - 1) / 2. Here and below, isa picks the portable code or the AVX2 kernels
// (kernels_avx2.h), which the caller has checked with isa_supported; both give the same result.
void poly_ntt(Poly& f, Isa isa);
// poly_inv_ntt computes NTT^-1 of a Montgomery product (see inv_ntt). Input: |f̂[i]| < 2^14.
// Output: |f[i]| < q.
void poly_inv_ntt(Poly& f, Isa isa);

// byte_encode12 writes ByteEncode_12(f) (FIPS 203, Algorithm 5). Input: |f[i]| < q; each
// coefficient is encoded as its representative in [0, q).
void byte_encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f, Isa isa);
// byte_decode12 sets f = ByteDecode_12(b) (FIPS 203, Algorithm 6), which reduces each 12-bit
// value mod q. It returns 1 if every value was already below q (so that re-encoding gives b
// back, the modulus check of FIPS 203 Section 7.2) and 0 otherwise, and takes the same time
// either way.
uint32_t byte_decode12(Poly& f, FixedView<kPolyBytes> b, Isa isa);

// compress_encode_du writes ByteEncode_du(Compress_du(f)) and compress_encode_dv writes
// ByteEncode_dv(Compress_dv(f)) (FIPS 203, Algorithm 14, steps 22 and 23). Input: 0 ≤ f[i] < q.
void compress_encode_du(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f, Isa isa);
void compress_encode_dv(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f, Isa isa);
// decode_decompress_du sets f = Decompress_du(ByteDecode_du(b)) and decode_decompress_dv sets
// f = Decompress_dv(ByteDecode_dv(b)) (FIPS 203, Algorithm 15, steps 3 and 4). Output:
// 0 ≤ f[i] < q.
void decode_decompress_du(Poly& f, FixedView<kPolyCompressedBytesDu> b, Isa isa);
void decode_decompress_dv(Poly& f, FixedView<kPolyCompressedBytesDv> b, Isa isa);

// poly_from_message sets f = Decompress_1(ByteDecode_1(m)) (FIPS 203, Algorithm 14, step 20),
// without a branch on the bits of m.
void poly_from_message(Poly& f, FixedView<kSymBytes> m, Isa isa);
// poly_to_message writes ByteEncode_1(Compress_1(w)) (FIPS 203, Algorithm 15, step 7).
// Input: 0 ≤ w[i] < q.
void poly_to_message(std::span<uint8_t, kSymBytes> m, const Poly& w, Isa isa);

}  // namespace nemb::crypto::mlkem768
