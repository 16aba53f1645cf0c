// The inner loops of ML-DSA-65 behind one table of functions, so that the operations in
// mldsa65.cc run either on the portable code or on AVX2 code, chosen per key by an Isa (isa.h).
//
// Both implementations compute the same values: every entry has the same contract in both, and
// every output that ends up in an encoding is the same integer (the entries return the same
// integers, except the two NTTs, whose callers reduce their outputs anyway). Keys record the table
// they were made with (see key_gen_internal), so the tests drive each implementation through the
// whole algorithm by making keys with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"

namespace nemb::crypto::mldsa65 {

// BallMap is a set of the 256 coefficient positions of a polynomial, position p in bit p % 64
// of word p / 64 (SampleInBall's intermediate form, sampling.cc).
using BallMap = std::array<uint64_t, 4>;

// Backend is a table of implementations of the coefficient loops. None of them branches on or
// indexes memory by secret values, except where an entry says otherwise.
struct Backend {
  // isa is the instruction set of this table, and the variant of Keccak its operations use.
  Isa isa;

  // ntt: as ntt() in ntt.h. Input |a_i| < q; output |a_i| < 11q (the portable one stays below
  // 9q).
  void (*ntt)(Poly& a);
  // inv_ntt_to_mont: as inv_ntt_to_mont() in ntt.h. Input and output |a_i| < q.
  //
  // The two transforms of the two implementations give congruent values, but not always the same
  // representative; every caller reduces them before anything is encoded.
  void (*inv_ntt_to_mont)(Poly& a);
  // pointwise_montgomery: out_i = a_i · b_i · 2^−32 mod q, |out_i| < q, for
  // |a_i · b_i| < 2^31 · q.
  void (*pointwise_montgomery)(Poly& out, const Poly& a, const Poly& b);
  // matrix_multiply and matrix_multiply_sub: as in poly_vec.h.
  void (*matrix_multiply)(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat);
  void (*matrix_multiply_sub)(PolyVecK& out_hat, const Matrix& a_hat, const PolyVecL& v_hat,
                              const Poly& c_hat, const PolyVecK& t_hat);

  // reduce32: a_i = reduce32(a_i), for |a_i| < 2^31 − 2^22.
  void (*reduce32)(Poly& a);
  // add_centered: z_i = (z_i mod± q) + y_i, for |z_i| < q.
  void (*add_centered)(Poly& z, const Poly& y);
  // center: a_i = a_i mod± q, for |a_i| < q.
  void (*center)(Poly& a);
  // exceeds: 1 if some |a_i| ≥ bound, else 0, for |a_i| < 2^31 and 0 < bound.
  uint32_t (*exceeds)(const Poly& a, int32_t bound);

  // high_bits: w_i = w_i mod q in [0, q) and w1_i = HighBits(w_i), for |w_i| < q
  // (FIPS 204, Algorithm 7 steps 11-12).
  void (*high_bits)(Poly& w1, Poly& w);
  // subtract_low_bits: w_i = (w_i − cs2_i) mod q in [0, q); returns 1 if some
  // |LowBits(w_i)| ≥ γ2 − β, else 0 (Algorithm 7 steps 21 and 23). Input w_i in [0, q),
  // |cs2_i| < q.
  uint32_t (*subtract_low_bits)(Poly& w, const Poly& cs2);
  // make_hint: h_i = MakeHint(−ct0_i, w_i + ct0_i) = [HighBits(w_i) ≠ HighBits(w_i + ct0_i)]
  // (Algorithm 7 step 26), for w_i in [0, q) and |ct0_i| < q; returns the number of ones.
  uint32_t (*make_hint)(Poly& h, const Poly& w, const Poly& ct0);
  // use_hint: w1_i = UseHint(h_i, w_i mod q) (FIPS 204, Algorithm 40), for h_i in {0, 1} and
  // |w_i| < q.
  void (*use_hint)(Poly& w1, const Poly& h, const Poly& w);
  // power2round: (t1_i, t0_i) = Power2Round((t_i + s2_i) mod q) (Algorithm 6 steps 6-7), for
  // |t_i| < q and |s2_i| ≤ η.
  void (*power2round)(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);

  // rej_ntt: the candidate loop of RejNTTPoly (FIPS 204, Algorithm 30) over whole 3-byte groups
  // of bytes: each CoeffFromThreeBytes value below q is stored in order until out is full.
  // Returns the number stored; the rest of out may be overwritten. Its time depends on the
  // (public) bytes.
  size_t (*rej_ntt)(std::span<int32_t> out, ByteView bytes);
  // rej_eta: the candidate loop of RejBoundedPoly (Algorithm 31) for η = 4: each half-byte b < 9,
  // low half first, is stored as η − b until out is full. Returns the number stored. Which
  // half-bytes are rejected is declassified (see sampling.cc); nothing else about the bytes
  // shows. The rest of out may be overwritten.
  size_t (*rej_eta)(std::span<int32_t> out, ByteView bytes);
  // unpack_z: as unpack_z() in packing.h (BitUnpack(in, γ1 − 1, γ1), also ExpandMask's last
  // step).
  void (*unpack_z)(Poly& z, FixedView<kPolyZSize> in);
  // pack_z, pack_w1, pack_t1 and unpack_t1: as in packing.h.
  void (*pack_z)(std::span<uint8_t, kPolyZSize> out, const Poly& z);
  void (*pack_w1)(std::span<uint8_t, kPolyW1Size> out, const Poly& w1);
  void (*pack_t1)(std::span<uint8_t, kPolyT1Size> out, const Poly& t1);
  void (*unpack_t1)(Poly& t1, FixedView<kPolyT1Size> in);

  // ball_from_maps: SampleInBall's last step (FIPS 204, Algorithm 29), c_p = 1 − 2·negative_p
  // where p is in nonzero and 0 elsewhere, in constant time (both maps are secret when signing).
  void (*ball_from_maps)(Poly& c, const BallMap& nonzero, const BallMap& negative);
};

// backend_for returns the table for `isa`, which must be supported (isa_supported); an
// unsupported one is an internal fault.
const Backend& backend_for(Isa isa);

}  // namespace nemb::crypto::mldsa65
