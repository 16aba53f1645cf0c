// K-PKE, the public-key encryption scheme inside ML-KEM (FIPS 203, Section 5). Every function
// runs on the backend it is given (backend.h); all give the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/mlkem/backend.h"
#include "nemb-crypto/mlkem/params.h"
#include "nemb-crypto/mlkem/poly_vec.h"

namespace nemb::crypto::mlkem768 {

// PkePublicKey is ek_PKE decoded, with everything encryption derives from it alone: t̂, rho and
// the matrix Â expanded from rho.
struct PkePublicKey {
  PolyVec t_hat;  // 0 ≤ t̂[i] < q
  std::array<uint8_t, kSymBytes> rho;
  Matrix a_hat;  // Â[i, j] = SampleNTT(rho ‖ j ‖ i)
};

// kpke_key_gen implements K-PKE.KeyGen(d) (FIPS 203, Algorithm 13): it sets the public key,
// writes its encoding ek_PKE into ek_bytes a row of t̂ at a time, and sets the secret ŝ
// (|ŝ[i]| ≤ (q - 1) / 2). Its SHAKE streams are jobs of `keccak`, which may hold the caller's
// other hashes (H(ek), absorbing ek_bytes as it grows); each is finished before the function
// returns. The noise e and the seed sigma are wiped; the caller owns ŝ and must wipe it. rho is
// published as part of ek, so it is declassified for the constant-time check before the matrix
// is sampled from it.
void kpke_key_gen(PkePublicKey& ek, PolyVec& s_hat, keccak::GrowingMessage& ek_bytes,
                  FixedView<kSymBytes> d, const Backend& backend, keccak::SpongeScheduler& keccak);

// decode_pke_public_key_vartime decodes ek_PKE (Algorithm 14, steps 2–8; ByteDecode_12 reduces
// mod q), expands Â and sets h = H(ek), the hash ML-KEM keeps with every encapsulation key (the
// hash shares the Keccak permutations of the matrix expansion). It returns whether ek passes the
// modulus check of FIPS 203 Section 7.2. ek is public: the time depends on it.
[[nodiscard]] bool decode_pke_public_key_vartime(PkePublicKey& out,
                                                 std::array<uint8_t, kSymBytes>& h,
                                                 FixedView<kEncapsulationKeySize> ek,
                                                 const Backend& backend);

// kpke_encrypt implements K-PKE.Encrypt(ek, m, r) (FIPS 203, Algorithm 14) with the decoded
// key. It wipes every intermediate value that depends on m or r.
void kpke_encrypt(std::span<uint8_t, kCiphertextSize> c, const PkePublicKey& ek,
                  FixedView<kSymBytes> m, FixedView<kSymBytes> r, const Backend& backend);

// EncryptionNoise holds the noise of K-PKE.Encrypt (FIPS 203, Algorithm 14 steps 9–17):
// y[i] = SamplePolyCBD_η1(PRF_η1(r, i)), e1[i] = SamplePolyCBD_η2(PRF_η2(r, k + i)) and
// e2 = SamplePolyCBD_η2(PRF_η2(r, 2k)), for callers that draw the PRF outputs themselves.
struct EncryptionNoise {
  PolyVec y;
  PolyVec e1;
  Poly e2;
};
constexpr size_t kEncryptionNoisePolys = 2 * kK + 1;

// noise_polys lists the polynomials of `noise` in the order of their PRF counter N.
std::array<Poly*, kEncryptionNoisePolys> noise_polys(EncryptionNoise& noise);

// kpke_encrypt_with_noise is the rest of K-PKE.Encrypt (steps 18–24) with the noise given; it
// overwrites y with NTT(y), and wipes every other intermediate value that depends on m or the
// noise. The caller owns and wipes `noise`.
void kpke_encrypt_with_noise(std::span<uint8_t, kCiphertextSize> c, const PkePublicKey& ek,
                             FixedView<kSymBytes> m, EncryptionNoise& noise,
                             const Backend& backend);

// kpke_decrypt implements K-PKE.Decrypt(dk, c) (FIPS 203, Algorithm 15) with the decoded ŝ
// (|ŝ[i]| ≤ q). It wipes w.
void kpke_decrypt(std::span<uint8_t, kSymBytes> m, const PolyVec& s_hat,
                  FixedView<kCiphertextSize> c, const Backend& backend);

}  // namespace nemb::crypto::mlkem768
