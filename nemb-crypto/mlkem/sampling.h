// Sampling of polynomials (FIPS 203, Section 4.2.2): uniform NTT-domain polynomials from the
// public seed rho, and centered binomial noise from a secret seed. Independent SHAKE streams are
// drawn several at a time (keccak::ParallelSponge: eight with AVX-512, four otherwise). The
// backend picks the Keccak variant and the candidate loops; every backend gives the same
// polynomials.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/mlkem/backend.h"
#include "nemb-crypto/mlkem/params.h"
#include "nemb-crypto/mlkem/poly.h"
#include "nemb-crypto/mlkem/poly_vec.h"

namespace nemb::crypto::mlkem768 {

// sample_ntt_vartime sets a_hat = SampleNTT(rho ‖ j ‖ i) (FIPS 203, Algorithm 7), reading as
// many XOF bytes as the rejection sampling needs. It only operates on public inputs: the
// number of rejections, and so the time, depends on rho. Output: 0 ≤ â[i] < q.
void sample_ntt_vartime(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i,
                        const Backend& backend);

// expand_matrix_vartime sets Â[i, j] = SampleNTT(rho ‖ j ‖ i) for all i, j (FIPS 203,
// Algorithm 13 steps 3–7 and Algorithm 14 steps 4–8), parallel_ways entries at a time. Public
// inputs only.
void expand_matrix_vartime(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend);

// expand_matrix_and_hash_vartime sets Â from the rho at the end of ek, as expand_matrix_vartime
// does, and h = H(ek) = SHA3-256(ek) (FIPS 203, Section 4.1), running the hash in one of the
// parallel Keccak states while the others sample matrix entries: the nine hash permutations and
// the matrix's roughly 27 then share ten four-way or nine eight-way permutations. ek is public.
void expand_matrix_and_hash_vartime(Matrix& a_hat, std::array<uint8_t, kSymBytes>& h,
                                    FixedView<kEncapsulationKeySize> ek, const Backend& backend);

// sample_poly_cbd sets f = SamplePolyCBD_η(PRF_η(seed, n)) for η = 2 (FIPS 203, Algorithm 8
// and Section 4.1; ML-KEM-768 has η1 = η2 = 2). It takes the same time for every seed and
// wipes the PRF output. Output: |f[i]| ≤ 2.
void sample_poly_cbd(Poly& f, FixedView<kSymBytes> seed, uint8_t n, const Backend& backend);

// sample_poly_cbd_batch sets *f[s] = SamplePolyCBD_η(PRF_η(seed, first_n + s)) for every s,
// with as few parallel SHAKE256 runs as parallel_ways allows (at most eight polynomials). Same
// time for every seed; the PRF outputs are wiped.
void sample_poly_cbd_batch(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                           const Backend& backend);

// reject_uniform_coefficients and cbd2 are the portable entries reject_uniform and cbd2 of
// Backend, with the contracts given there.
size_t reject_uniform_coefficients(RejectionBuffer& accepted, size_t count, ByteView bytes);
void cbd2(Poly& f, FixedView<kCbdBytes> prf);

}  // namespace nemb::crypto::mlkem768
