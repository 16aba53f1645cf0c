#include "nemb-crypto/mlkem/kpke.h"

#include <algorithm>

#include "nemb-base/ct.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/sampling.h"

namespace nemb::crypto::mlkem768 {
namespace {

// g_of_d computes (rho, sigma) = G(d ‖ k) with G = SHA3-512 (FIPS 203, Algorithm 13 step 1).
void g_of_d(SecretArray<2 * kSymBytes>& rho_sigma, FixedView<kSymBytes> d, Isa isa) {
  keccak::Sponge g = keccak::Sponge::sha3_512(isa);
  g.absorb(d);
  const uint8_t k = kK;
  g.absorb(FixedView<1>(&k, 1));
  g.finalize();
  g.squeeze(rho_sigma.span());
}

// t_hat_row sets t̂[i] = Â[i] ∘ ŝ + ê[i] (the product carries 2^-16, which to_mont_add removes),
// reduced to [0, q).
void t_hat_row(PkePublicKey& ek, size_t i, const PolyVec& s_hat, const MulCache& s_cache,
               const PolyVec& e_hat, const Backend& backend) {
  dot_ntt(ek.t_hat.polys[i], ek.a_hat.rows[i], s_hat, s_cache, backend);
  backend.to_mont_add(ek.t_hat.polys[i], e_hat.polys[i]);
  backend.normalize(ek.t_hat.polys[i]);
}

}  // namespace

void kpke_key_gen(PkePublicKey& ek, PolyVec& s_hat, keccak::GrowingMessage& ek_bytes,
                  FixedView<kSymBytes> d, const Backend& backend, keccak::SpongeScheduler& keccak) {
  // (rho, sigma) = G(d ‖ k).
  SecretArray<2 * kSymBytes> rho_sigma;
  g_of_d(rho_sigma, d, backend.isa);
  const FixedView<kSymBytes> rho = rho_sigma.view().first<kSymBytes>();
  const FixedView<kSymBytes> sigma = rho_sigma.view().last<kSymBytes>();
  // rho becomes the last 32 bytes of the public encapsulation key; only it is declassified, so
  // that the variable-time matrix expansion may run on it.
  ct::declassify(rho);
  ek.rho = to_array(rho);

  // Â[i, j] = SampleNTT(rho ‖ j ‖ i); s[i] = SamplePolyCBD_η1(PRF_η1(sigma, N)), then e[i]
  // likewise, N counting from 0 to 2k - 1. The streams are queued in the order t̂ needs them:
  // its first row waits for the first row of Â and all of the noise, each later row for its row
  // of Â.
  MatrixSampling matrix(ek.a_hat, rho, backend);
  Wiped<PolyVec> e;
  static_assert(kK == 3, "the list below names the six polynomials");
  const std::array<Poly*, 2 * kK> s_e = {&s_hat.polys[0], &s_hat.polys[1], &s_hat.polys[2],
                                         &e->polys[0],    &e->polys[1],    &e->polys[2]};
  NoiseSampling noise(s_e, sigma, 0, backend);
  matrix.start_row(keccak, 0);
  noise.start(keccak);
  for (size_t i = 1; i < kK; ++i) {
    matrix.start_row(keccak, i);
  }
  noise.finish(keccak);

  // ŝ = NTT(s), ê = NTT(e).
  poly_vec_ntt(s_hat, backend);
  poly_vec_ntt(*e, backend);

  // t̂ = Â ∘ ŝ + ê and ek_PKE = ByteEncode_12(t̂) ‖ rho, a row at a time, so that each row's
  // bytes are there for the hashes that absorb ek_bytes as soon as the row is.
  Wiped<MulCache> s_cache;
  make_mul_cache(*s_cache, s_hat, backend);
  for (size_t i = 0; i < kK; ++i) {
    matrix.finish_row(keccak, i);
    t_hat_row(ek, i, s_hat, *s_cache, *e, backend);
    backend.encode12(ek_bytes.extend<kPolyBytes>(), ek.t_hat.polys[i]);
  }
  ek_bytes.append(rho);
}

bool decode_pke_public_key_vartime(PkePublicKey& out, std::array<uint8_t, kSymBytes>& h,
                                   FixedView<kEncapsulationKeySize> ek, const Backend& backend) {
  const uint32_t in_range = poly_vec_decode12(out.t_hat, ek.first<kPolyVecBytes>(), backend);
  out.rho = to_array(ek.last<kSymBytes>());
  expand_matrix_and_hash_vartime(out.a_hat, h, ek, backend);
  return in_range == 1;
}

std::array<Poly*, kEncryptionNoisePolys> noise_polys(EncryptionNoise& noise) {
  return {&noise.y.polys[0],  &noise.y.polys[1],  &noise.y.polys[2], &noise.e1.polys[0],
          &noise.e1.polys[1], &noise.e1.polys[2], &noise.e2};
}

void kpke_encrypt(std::span<uint8_t, kCiphertextSize> c, const PkePublicKey& ek,
                  FixedView<kSymBytes> m, FixedView<kSymBytes> r, const Backend& backend) {
  // y[i] = SamplePolyCBD_η1(PRF_η1(r, N)); e1[i] and e2 from PRF_η2 with the following N.
  Wiped<EncryptionNoise> noise;
  sample_poly_cbd_batch(noise_polys(*noise), r, 0, backend);
  kpke_encrypt_with_noise(c, ek, m, *noise, backend);
}

void kpke_encrypt_with_noise(std::span<uint8_t, kCiphertextSize> c, const PkePublicKey& ek,
                             FixedView<kSymBytes> m, EncryptionNoise& noise,
                             const Backend& backend) {
  PolyVec* const y = &noise.y;
  PolyVec* const e1 = &noise.e1;
  Poly* const e2 = &noise.e2;
  // ŷ = NTT(y).
  poly_vec_ntt(*y, backend);
  Wiped<MulCache> y_cache;
  make_mul_cache(*y_cache, *y, backend);

  // u = NTT^-1(Â^T ∘ ŷ) + e1.
  Wiped<PolyVec> u;
  matrix_transpose_mul_ntt(*u, ek.a_hat, *y, *y_cache, backend);
  poly_vec_inv_ntt(*u, backend);
  poly_vec_add(*u, *e1);
  poly_vec_normalize(*u, backend);

  // v = NTT^-1(t̂^T ∘ ŷ) + e2 + μ with μ = Decompress_1(ByteDecode_1(m)).
  Wiped<Poly> v;
  Wiped<Poly> mu;
  dot_ntt(*v, ek.t_hat, *y, *y_cache, backend);
  backend.inv_ntt(*v);
  poly_add(*v, *e2);
  backend.from_message(*mu, m);
  poly_add(*v, *mu);
  backend.normalize(*v);

  // c1 = ByteEncode_du(Compress_du(u)); c2 = ByteEncode_dv(Compress_dv(v)).
  for (size_t i = 0; i < kK; ++i) {
    backend.compress_du(c.subspan(i * kPolyCompressedBytesDu).first<kPolyCompressedBytesDu>(),
                        u->polys[i]);
  }
  backend.compress_dv(c.last<kPolyCompressedBytesDv>(), *v);
}

void kpke_decrypt(std::span<uint8_t, kSymBytes> m, const PolyVec& s_hat,
                  FixedView<kCiphertextSize> c, const Backend& backend) {
  // u' = Decompress_du(ByteDecode_du(c1)); v' = Decompress_dv(ByteDecode_dv(c2)). Both come
  // from the public ciphertext.
  PolyVec u;
  for (size_t i = 0; i < kK; ++i) {
    backend.decompress_du(u.polys[i],
                          c.subspan(i * kPolyCompressedBytesDu).first<kPolyCompressedBytesDu>());
  }
  Poly v;
  backend.decompress_dv(v, c.last<kPolyCompressedBytesDv>());

  // w = v' - NTT^-1(ŝ^T ∘ NTT(u')).
  poly_vec_ntt(u, backend);
  MulCache u_cache;
  make_mul_cache(u_cache, u, backend);
  Wiped<Poly> w;
  dot_ntt(*w, s_hat, u, u_cache, backend);
  backend.inv_ntt(*w);
  poly_sub_from(*w, v);
  backend.normalize(*w);

  // m = ByteEncode_1(Compress_1(w)).
  backend.to_message(m, *w);
}

}  // namespace nemb::crypto::mlkem768
