// Sampling of polynomials (FIPS 203, Section 4.2.2): uniform NTT-domain polynomials from the
// public seed rho, and centered binomial noise from a secret seed. Each SHAKE stream is a job of
// a keccak::SpongeScheduler, so that independent streams, and the caller's other hashes, share
// the parallel Keccak states (eight with AVX-512, four otherwise). The backend picks the Keccak
// variant and the candidate loops; every backend gives the same polynomials.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/keccak/parallel.h"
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

// MatrixSampling sets Â[i, j] = SampleNTT(rho ‖ j ‖ i) for all i, j (FIPS 203, Algorithm 13
// steps 3–7 and Algorithm 14 steps 4–8), one SpongeJob per entry. Public inputs only: how many
// blocks each stream takes, and so the schedule, depends on rho. It must outlive its jobs' time
// in the scheduler: every row finished, or the scheduler gone.
class MatrixSampling {
 public:
  MatrixSampling(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend);

  // start queues the k² streams in row order; start_row queues those of row i.
  void start(keccak::SpongeScheduler& keccak);
  void start_row(keccak::SpongeScheduler& keccak, size_t i);
  // finish_row returns once row i of Â is set, finish once all of Â is. Output: 0 ≤ Â[i, j] < q.
  void finish_row(keccak::SpongeScheduler& keccak, size_t i);
  void finish(keccak::SpongeScheduler& keccak);

 private:
  // Entry runs SampleNTT's loop over the blocks of its stream until it has 256 coefficients.
  class Entry : public keccak::SpongeJob {
   public:
    Entry() = default;
    // prepare aims the stream at a_hat = SampleNTT(rho ‖ j ‖ i).
    void prepare(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i,
                 const Backend& backend);

   private:
    bool squeezed() override;
    std::array<uint8_t, kSymBytes + 2> input_;  // rho ‖ j ‖ i
    std::array<uint8_t, keccak::kShake128Rate> block_;
    RejectionBuffer accepted_;
    size_t count_ = 0;
    Poly* a_hat_ = nullptr;
    const Backend* backend_ = nullptr;
  };
  std::array<Entry, kK * kK> entries_;
};

// expand_matrix_vartime sets Â[i, j] = SampleNTT(rho ‖ j ‖ i) for all i, j with a
// MatrixSampling of its own. Public inputs only.
void expand_matrix_vartime(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend);

// expand_matrix_and_hash_vartime sets Â from the rho at the end of ek, as expand_matrix_vartime
// does, and h = H(ek) = SHA3-256(ek) (FIPS 203, Section 4.1), the hash a job beside the
// matrix's streams: the nine hash permutations and the matrix's roughly 27 then share ten
// four-way or nine eight-way permutations. ek is public.
void expand_matrix_and_hash_vartime(Matrix& a_hat, std::array<uint8_t, kSymBytes>& h,
                                    FixedView<kEncapsulationKeySize> ek, const Backend& backend);

// sample_poly_cbd sets f = SamplePolyCBD_η(PRF_η(seed, n)) for η = 2 (FIPS 203, Algorithm 8
// and Section 4.1; ML-KEM-768 has η1 = η2 = 2) with a sponge of its own. It takes the same time
// for every seed and wipes the PRF output. Output: |f[i]| ≤ 2.
void sample_poly_cbd(Poly& f, FixedView<kSymBytes> seed, uint8_t n, const Backend& backend);

// NoiseSampling sets *f[s] = SamplePolyCBD_η(PRF_η(seed, first_n + s)) for every s (at most
// eight polynomials), one SpongeJob per polynomial. Same time for every seed; the seed's copies
// and the PRF outputs are wiped. It must outlive its jobs' time in the scheduler.
class NoiseSampling {
 public:
  NoiseSampling(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                const Backend& backend);
  ~NoiseSampling();
  NoiseSampling(const NoiseSampling&) = delete;
  NoiseSampling& operator=(const NoiseSampling&) = delete;

  // start queues the PRF calls in the order of N.
  void start(keccak::SpongeScheduler& keccak);
  // finish returns once every polynomial is set. Output: |f[i]| ≤ 2.
  void finish(keccak::SpongeScheduler& keccak);

 private:
  static constexpr size_t kMaxPolys = keccak::kMaxWays;
  // Prf runs one PRF call and SamplePolyCBD_η on its output.
  class Prf : public keccak::SpongeJob {
   public:
    Prf() = default;
    // prepare aims the call at f = SamplePolyCBD_η(prf) with prf = PRF_η(seed, N) and
    // input = seed ‖ N, both buffers the caller's.
    void prepare(Poly& f, ByteView input, std::array<uint8_t, kCbdBytes>& prf,
                 const Backend& backend);

   private:
    bool squeezed() override;
    Poly* f_ = nullptr;
    const std::array<uint8_t, kCbdBytes>* prf_ = nullptr;
    const Backend* backend_ = nullptr;
  };
  // The secret bytes of all the calls, wiped on destruction; every byte read is written first,
  // so they start unset.
  std::array<std::array<uint8_t, kSymBytes + 1>, kMaxPolys> inputs_;  // seed ‖ N
  std::array<std::array<uint8_t, kCbdBytes>, kMaxPolys> prf_;
  std::array<Prf, kMaxPolys> jobs_;
  size_t count_;
};

// sample_poly_cbd_batch sets *f[s] = SamplePolyCBD_η(PRF_η(seed, first_n + s)) for every s with
// a NoiseSampling of its own (at most eight polynomials).
void sample_poly_cbd_batch(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                           const Backend& backend);

// reject_uniform_coefficients and cbd2 are the portable entries reject_uniform and cbd2 of
// Backend, with the contracts given there.
size_t reject_uniform_coefficients(RejectionBuffer& accepted, size_t count, ByteView bytes);
void cbd2(Poly& f, FixedView<kCbdBytes> prf);

}  // namespace nemb::crypto::mlkem768
