// One polynomial of R_q = Z_q[X] / (X^256 + 1) or of its NTT domain T_q, and the portable code
// of its transforms and encodings (FIPS 203, Sections 4.2.1 and 4.3). Which domain a Poly is in
// is carried by its name (f or f̂), as in the standard.
//
// The functions that have a vectorised variant are reached through the Backend table
// (backend.h), whose portable entries are the functions here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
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

// The portable entries of Backend, each with the contract given there.
void poly_normalize(Poly& r);
void poly_to_mont_add(Poly& r, const Poly& e);
void poly_ntt(Poly& f);
void poly_inv_ntt(Poly& f);
void byte_encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f);
uint32_t byte_decode12(Poly& f, FixedView<kPolyBytes> b);
void compress_encode_du(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f);
void compress_encode_dv(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f);
void decode_decompress_du(Poly& f, FixedView<kPolyCompressedBytesDu> b);
void decode_decompress_dv(Poly& f, FixedView<kPolyCompressedBytesDv> b);
void poly_from_message(Poly& f, FixedView<kSymBytes> m);
void poly_to_message(std::span<uint8_t, kSymBytes> m, const Poly& w);

}  // namespace nemb::crypto::mlkem768
