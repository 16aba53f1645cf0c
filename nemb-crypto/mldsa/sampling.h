// Pseudorandom sampling of ML-DSA-65 (FIPS 204, Section 7.3): ExpandA, ExpandS, ExpandMask and
// SampleInBall, driven by SHAKE128 and SHAKE256. The expansions draw several SHAKE streams at a
// time (keccak/parallel.h: eight with AVX-512, four otherwise) and run the candidate loops and
// unpacking of the given backend, with the Keccak variant of its instruction set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"

namespace nemb::crypto::mldsa65 {

// expand_a_vartime implements ExpandA (FIPS 204, Algorithm 32) with RejNTTPoly (Algorithm 30):
// Â[r, s] = RejNTTPoly(ρ ‖ s ‖ r), coefficients in [0, q), already in the NTT domain. Its time
// depends on ρ, which is public (the first 32 bytes of the public key).
void expand_a_vartime(Matrix& a_hat, FixedView<kSeedSize> rho, const Backend& backend);

// expand_s implements ExpandS (FIPS 204, Algorithm 33) with RejBoundedPoly (Algorithm 31):
// s1[r] from ρ′ ‖ r and s2[r] from ρ′ ‖ (r + l), two bytes little-endian, coefficients in
// [−η, η]. Only which 4-bit samples are rejected is visible in its timing; see the
// declassification in the implementation.
void expand_s(PolyVecL& s1, PolyVecK& s2, FixedView<kRhoPrimeSize> rho_prime,
              const Backend& backend);

// MaskStream implements ExpandMask (FIPS 204, Algorithm 34) for the signing loop, which asks for
// y = ExpandMask(ρ″, κ) with κ = 0, l, 2l, … in turn: y[r] = BitUnpack(H(ρ″ ‖
// IntegerToBytes(κ + r, 2), 640), γ1 − 1, γ1), coefficients in (−γ1, γ1]. The polynomials of
// consecutive indices κ + r are drawn parallel_ways at a time from as many SHAKE256 streams,
// and those a call does not use are kept for the next, so that four attempts take five
// four-way or three eight-way squeezes. Constant time. ρ″ and the kept polynomials are secret
// and wiped on destruction.
class MaskStream {
 public:
  MaskStream(FixedView<kRhoPrimeSize> rho_double_prime, const Backend& backend);
  MaskStream(const MaskStream&) = delete;
  MaskStream& operator=(const MaskStream&) = delete;

  // next sets y = ExpandMask(ρ″, κ) for the next κ: 0 on the first call, then l more each time.
  void next(PolyVecL& y);

 private:
  // refill draws the next four polynomials.
  void refill();

  struct State {
    std::array<uint8_t, kRhoPrimeSize> rho_double_prime;
    std::array<Poly, keccak::kMaxWays> ready;
  };
  Wiped<State> state_;
  const Backend& backend_;
  // How many polynomials a refill draws.
  size_t ways_;
  // The index κ + r of the polynomial the next refill draws first.
  uint32_t next_index_ = 0;
  // The polynomials of state_->ready already handed out (all of them before the first refill).
  size_t ready_position_;
};

// rej_ntt_coefficients is the portable rej_ntt entry of backend.h: the candidate loop of
// RejNTTPoly over whole 3-byte groups, storing each value below q until out is full. Returns the
// number stored.
size_t rej_ntt_coefficients(std::span<int32_t> out, ByteView bytes);

// rej_eta_coefficients is the portable rej_eta entry of backend.h: the candidate loop of
// RejBoundedPoly for η = 4, storing η − b for each half-byte b < 9 until out is full. Returns
// the number stored.
size_t rej_eta_coefficients(std::span<int32_t> out, ByteView bytes);

// sample_in_ball implements SampleInBall (FIPS 204, Algorithm 29): c with τ coefficients ±1 and
// the rest 0. Each swap position and sign is applied through masks over the whole polynomial, so
// the positions and signs of c show in no memory access or branch; only which SHAKE256 bytes are
// rejected does (see the implementation). Used when signing, where the c̃ of a rejected attempt
// stays secret.
void sample_in_ball(Poly& c, FixedView<kCTildeSize> c_tilde, const Backend& backend);

// ball_from_maps is the portable ball_from_maps entry of backend.h: c_p = 1 − 2·negative_p
// where bit p of nonzero is set, and 0 elsewhere.
void ball_from_maps(Poly& c, const BallMap& nonzero, const BallMap& negative);

// sample_in_ball_vartime is the same function with direct indexing, for verification, where c̃
// is part of the signature.
void sample_in_ball_vartime(Poly& c, FixedView<kCTildeSize> c_tilde, const Backend& backend);

}  // namespace nemb::crypto::mldsa65
