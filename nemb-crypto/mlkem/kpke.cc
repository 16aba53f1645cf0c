#include "nemb-crypto/mlkem/kpke.h"

#include <algorithm>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/sampling.h"
#include "nemb-crypto/stack_wipe.h"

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

void kpke_key_gen(PkePublicKey& ek, PolyVec& s_hat, FixedView<kSymBytes> d,
                  const Backend& backend) {
  SecretArray<2 * kSymBytes> rho_sigma;
  g_of_d(rho_sigma, d, backend.isa);
  const FixedView<kSymBytes> rho = rho_sigma.view().first<kSymBytes>();
  const FixedView<kSymBytes> sigma = rho_sigma.view().last<kSymBytes>();
  // rho becomes the last 32 bytes of the public encapsulation key; only it is declassified, so
  // that the variable-time matrix expansion may run on it.
  ct::declassify(rho);
  ek.rho = to_array(rho);
  expand_matrix_vartime(ek.a_hat, rho, backend);

  // s[i] = SamplePolyCBD_η1(PRF_η1(sigma, N)), then e[i] likewise; N counts from 0 to 2k - 1.
  Wiped<PolyVec> e;
  static_assert(kK == 3, "the batch below lists the six polynomials");
  const std::array<Poly*, 2 * kK> noise = {&s_hat.polys[0], &s_hat.polys[1], &s_hat.polys[2],
                                           &e->polys[0],    &e->polys[1],    &e->polys[2]};
  sample_poly_cbd_batch(noise, sigma, 0, backend);
  poly_vec_ntt(s_hat, backend);
  poly_vec_ntt(*e, backend);

  // t̂ = Â ∘ ŝ + ê.
  Wiped<MulCache> s_cache;
  make_mul_cache(*s_cache, s_hat, backend);
  for (size_t i = 0; i < kK; ++i) {
    t_hat_row(ek, i, s_hat, *s_cache, *e, backend);
  }
}

void kpke_key_gen_with_hash(PkePublicKey& ek, PolyVec& s_hat,
                            std::span<uint8_t, kEncapsulationKeySize> ek_bytes,
                            std::array<uint8_t, kSymBytes>& h, FixedView<kSymBytes> d,
                            const Backend& backend) {
  constexpr size_t kWays = keccak::kMaxWays;
  constexpr size_t kEntries = kK * kK;
  constexpr size_t kNoisePolys = 2 * kK;
  constexpr size_t kXofRate = keccak::kShake128Rate;
  constexpr size_t kHashRate = keccak::kSha3_256Rate;
  constexpr size_t kHashBlocks = kEncapsulationKeySize / kHashRate + 1;
  static_assert(kNoisePolys < kWays && kCbdBytes <= keccak::kShake256Rate &&
                kEncapsulationKeySize % kHashRate != 0);
  check(keccak::parallel_ways(backend.isa) == kWays, "kpke_key_gen_with_hash needs eight ways");

  SecretArray<2 * kSymBytes> rho_sigma;
  g_of_d(rho_sigma, d, backend.isa);
  const FixedView<kSymBytes> rho = rho_sigma.view().first<kSymBytes>();
  const FixedView<kSymBytes> sigma = rho_sigma.view().last<kSymBytes>();
  // rho is published at the end of ek; the schedule below depends on it (the matrix's
  // rejections), and on nothing secret.
  ct::declassify(rho);
  ek.rho = to_array(rho);
  std::copy(rho.begin(), rho.end(), ek_bytes.begin() + kPolyVecBytes);

  // The lanes of eight Keccak states run, as they become free: the six PRF calls of the noise
  // (first), the nine SampleNTT streams of Â, and once the first row of t̂ is known, H(ek) =
  // SHA3-256(ek) over the rows of t̂ as they are encoded. The hash's state sits out a permutation
  // when its next block is not known yet. Every choice depends on rejections in the public
  // matrix streams only.
  enum class Job : uint8_t { kIdle, kNoise, kMatrix, kHash };
  struct Lane {
    Job job = Job::kIdle;
    size_t index = 0;  // the PRF's N or the matrix entry (Â[e / k, e % k])
    size_t count = 0;  // coefficients accepted so far
    RejectionBuffer accepted;
  };
  Wiped<keccak::ParallelState> state;
  state->lanes.fill(0);
  std::array<Lane, kWays> lanes;
  Wiped<PolyVec> e_hat;
  Wiped<MulCache> s_cache;
  Wiped<std::array<uint8_t, kCbdBytes>> prf;
  std::array<uint64_t, keccak::kLanes> parked{};
  std::array<bool, kEntries> entry_done{};
  size_t next_entry = 0;
  size_t rows_done = 0;
  bool noise_done = false;
  size_t hash_lane = kWays;  // none yet
  size_t hash_block = 0;
  std::array<uint8_t, 2> tail;

  // rows_for returns how many rows of t̂ the hash block b reads.
  auto rows_for = [](size_t b) {
    const size_t end = std::min((b + 1) * kHashRate, kPolyVecBytes);
    return (end + kPolyBytes - 1) / kPolyBytes;
  };
  for (size_t n = 0; n < kNoisePolys; ++n) {
    // PRF_η1(sigma, N) = SHAKE256(sigma ‖ N), one block.
    lanes[n].job = Job::kNoise;
    lanes[n].index = n;
    keccak::xor_into_state(*state, n, 0, sigma);
    tail = {static_cast<uint8_t>(n), keccak::kShakeSuffix};
    keccak::xor_into_state(*state, n, kSymBytes, tail);
    tail[0] = keccak::kPadLast;
    keccak::xor_into_state(*state, n, keccak::kShake256Rate - 1, ByteView(tail).first(1));
  }
  while (hash_block < kHashBlocks) {
    for (size_t s = 0; s < kWays; ++s) {
      if (lanes[s].job == Job::kIdle && next_entry < kEntries) {
        // SampleNTT(rho ‖ j ‖ i) for Â[i, j], rho ‖ j ‖ i fitting in the first block.
        Lane& lane = lanes[s];
        lane.job = Job::kMatrix;
        lane.index = next_entry++;
        lane.count = 0;
        keccak::clear_state(*state, s);
        keccak::xor_into_state(*state, s, 0, rho);
        const uint8_t indices[3] = {static_cast<uint8_t>(lane.index % kK),
                                    static_cast<uint8_t>(lane.index / kK), keccak::kShakeSuffix};
        keccak::xor_into_state(*state, s, kSymBytes, indices);
        tail[0] = keccak::kPadLast;
        keccak::xor_into_state(*state, s, kXofRate - 1, ByteView(tail).first(1));
      }
    }
    if (hash_lane == kWays && rows_done >= rows_for(0)) {
      for (size_t s = 0; s < kWays && hash_lane == kWays; ++s) {
        if (lanes[s].job == Job::kIdle) {
          hash_lane = s;
          lanes[s].job = Job::kHash;
          keccak::clear_state(*state, s);
        }
      }
    }
    bool hash_absorbs = false;
    if (hash_lane != kWays) {
      if (rows_done >= rows_for(hash_block)) {
        const ByteView rest = ByteView(ek_bytes).subspan(hash_block * kHashRate);
        if (rest.size() >= kHashRate) {
          keccak::xor_into_state(*state, hash_lane, 0, rest.first(kHashRate));
        } else {
          // M ‖ 01 ‖ pad10*1: the last block.
          keccak::xor_into_state(*state, hash_lane, 0, rest);
          tail = {keccak::kSha3Suffix, keccak::kPadLast};
          keccak::xor_into_state(*state, hash_lane, rest.size(), ByteView(tail).first(1));
          keccak::xor_into_state(*state, hash_lane, kHashRate - 1, ByteView(tail).last(1));
        }
        hash_absorbs = true;
      } else {
        for (size_t i = 0; i < keccak::kLanes; ++i) {
          parked[i] = state->lanes[kWays * i + hash_lane];
        }
      }
    }
    keccak::keccak_f1600_parallel(*state, kWays, backend.isa);
    if (hash_lane != kWays) {
      if (hash_absorbs) {
        if (++hash_block == kHashBlocks) {
          keccak::read_from_state(*state, hash_lane, 0, h);
        }
      } else {
        for (size_t i = 0; i < keccak::kLanes; ++i) {
          state->lanes[kWays * i + hash_lane] = parked[i];
        }
      }
    }
    for (size_t s = 0; s < kWays; ++s) {
      Lane& lane = lanes[s];
      if (lane.job == Job::kNoise) {
        // s[i] = SamplePolyCBD_η1(PRF(sigma, i)), e[i] = SamplePolyCBD_η1(PRF(sigma, k + i)).
        keccak::read_from_state(*state, s, 0, *prf);
        backend.cbd2(lane.index < kK ? s_hat.polys[lane.index] : e_hat->polys[lane.index - kK],
                     *prf);
        lane.job = Job::kIdle;
      } else if (lane.job == Job::kMatrix) {
        std::array<uint8_t, kXofRate> block;
        keccak::read_from_state(*state, s, 0, block);
        lane.count = backend.reject_uniform(lane.accepted, lane.count, block);
        if (lane.count >= kN) {
          Poly& entry = ek.a_hat.rows[lane.index / kK].polys[lane.index % kK];
          std::copy(lane.accepted.begin(), lane.accepted.begin() + kN, entry.coeffs.begin());
          entry_done[lane.index] = true;
          lane.job = Job::kIdle;
        }
      }
    }
    if (!noise_done) {
      // ŝ = NTT(s), ê = NTT(e): the noise lanes all finish with the first permutation.
      poly_vec_ntt(s_hat, backend);
      poly_vec_ntt(*e_hat, backend);
      make_mul_cache(*s_cache, s_hat, backend);
      noise_done = true;
    }
    while (rows_done < kK && entry_done[kK * rows_done] && entry_done[kK * rows_done + 1] &&
           entry_done[kK * rows_done + 2]) {
      // t̂[i] = Â[i] ∘ ŝ + ê[i], then its ByteEncode_12 into ek.
      t_hat_row(ek, rows_done, s_hat, *s_cache, *e_hat, backend);
      backend.encode12(ek_bytes.subspan(rows_done * kPolyBytes).first<kPolyBytes>(),
                       ek.t_hat.polys[rows_done]);
      ++rows_done;
    }
  }
  // The noise states held secrets: wipe the stack of their permutations (the state itself is a
  // Wiped value).
  wipe_stack(keccak::kParallelStackBytes);
}

void encode_pke_public_key(std::span<uint8_t, kEncapsulationKeySize> out, const PkePublicKey& ek,
                           const Backend& backend) {
  poly_vec_encode12(out.first<kPolyVecBytes>(), ek.t_hat, backend);
  std::copy(ek.rho.begin(), ek.rho.end(), out.begin() + kPolyVecBytes);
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
