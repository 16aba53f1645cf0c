// The coefficient loops of ML-KEM-768 behind one table of functions, so that K-PKE (kpke.cc) and
// the sampling run either on the portable code or on vector code, chosen per key by an Isa
// (isa.h), as ML-DSA does (mldsa/backend.h).
//
// Every entry computes exactly what its portable counterpart computes, down to the representative
// of every coefficient, so the byte encodings agree. Keys record the table they were made with
// (mlkem768.h), and the tests drive each table through the whole algorithm by making keys with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mlkem/params.h"
#include "nemb-crypto/mlkem/poly.h"
#include "nemb-crypto/mlkem/poly_vec.h"

namespace nemb::crypto::mlkem768 {

// RejectionBuffer holds SampleNTT's accepted coefficients with room past the 256th for the
// candidates that the loops accept, or write, before they notice that they are done.
using RejectionBuffer = std::array<int16_t, kN + 16>;

// Backend is a table of implementations of the coefficient loops. None of them branches on or
// indexes memory by secret values, except where an entry says otherwise.
struct Backend {
  // isa is the instruction set of this table, and the variant of Keccak its operations use.
  Isa isa;

  // ntt: NTT(f) (FIPS 203, Algorithm 9), Barrett-reduced. Input |f[i]| < q; output
  // |f̂[i]| ≤ (q - 1) / 2.
  void (*ntt)(Poly& f);
  // inv_ntt: NTT^-1 of a Montgomery product (see inv_ntt in ntt.h). Input |f̂[i]| < 2^14;
  // output |f[i]| < q.
  void (*inv_ntt)(Poly& f);
  // normalize: every coefficient to its representative in [0, q), for any int16 input.
  void (*normalize)(Poly& f);
  // to_mont_add: r[i] = r[i] · 2^16 mod q (|·| < q, undoing the 2^-16 of a Montgomery product),
  // then r[i] + e[i] without reduction. Any int16 r; |e[i]| < 2^15 - q.
  void (*to_mont_add)(Poly& r, const Poly& e);
  // mul_cache: one row of MulCache, the pairs (b̂[2i], b̂[2i + 1] · γ_i), for |b̂[i]| < q.
  void (*mul_cache)(std::array<int16_t, kN>& cache, const Poly& b_hat);
  // dot: r = Σ_j â[j] ∘ b̂[j] · 2^-16 (see dot_ntt in poly_vec.h for the ranges); â is given by
  // pointer so that a matrix column needs no copy.
  void (*dot)(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
              const MulCache& b_cache);

  // reject_uniform: SampleNTT's candidate loop (FIPS 203, Algorithm 7, steps 4–15) over bytes
  // (a multiple of 3 long): the candidates below q are appended at accepted[count] in order
  // while count < 256. Returns the new count, which may pass 256 by up to 15 (a loop that takes
  // candidates in groups stops after the group that crossed it); entries from the 257th on are
  // dropped, and entries past the count may be overwritten. Variable time: public data only.
  size_t (*reject_uniform)(RejectionBuffer& accepted, size_t count, ByteView bytes);
  // cbd2: f = SamplePolyCBD_2(prf) (FIPS 203, Algorithm 8). Output |f[i]| ≤ 2.
  void (*cbd2)(Poly& f, FixedView<kCbdBytes> prf);

  // decode12: f = ByteDecode_12(b) reduced mod q; returns 1 if every value was already below q,
  // else 0, in the same time either way (the modulus check of FIPS 203, Section 7.2).
  uint32_t (*decode12)(Poly& f, FixedView<kPolyBytes> b);
  // encode12: ByteEncode_12(f) (Algorithm 5) of the representatives in [0, q), for |f[i]| < q.
  void (*encode12)(std::span<uint8_t, kPolyBytes> out, const Poly& f);
  // compress_du and compress_dv: ByteEncode_d(Compress_d(f)) (Algorithm 14, steps 22 and 23),
  // for 0 ≤ f[i] < q.
  void (*compress_du)(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f);
  void (*compress_dv)(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f);
  // decompress_du and decompress_dv: f = Decompress_d(ByteDecode_d(b)) (Algorithm 15, steps 3
  // and 4). Output 0 ≤ f[i] < q.
  void (*decompress_du)(Poly& f, FixedView<kPolyCompressedBytesDu> b);
  void (*decompress_dv)(Poly& f, FixedView<kPolyCompressedBytesDv> b);
  // from_message: f = Decompress_1(ByteDecode_1(m)) (Algorithm 14, step 20), without a branch
  // on the bits of m.
  void (*from_message)(Poly& f, FixedView<kSymBytes> m);
  // to_message: ByteEncode_1(Compress_1(w)) (Algorithm 15, step 7), for 0 ≤ w[i] < q.
  void (*to_message)(std::span<uint8_t, kSymBytes> m, const Poly& w);
};

// backend_for returns the table for `isa`, which must be supported (isa_supported); an
// unsupported one is an internal fault.
const Backend& backend_for(Isa isa);

}  // namespace nemb::crypto::mlkem768
