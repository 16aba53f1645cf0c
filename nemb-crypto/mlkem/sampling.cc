#include "nemb-crypto/mlkem/sampling.h"

#include <algorithm>
#include <array>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/backend.h"

namespace nemb::crypto::mlkem768 {
namespace {

// The first squeeze takes three SHAKE128 blocks: 168 candidates of which about 81% are below
// q, so 256 coefficients usually need no second squeeze.
constexpr size_t kXofRate = keccak::kShake128Rate;
constexpr size_t kFirstSqueezeBlocks = 3;
static_assert(kXofRate % 3 == 0, "candidates never straddle a squeeze");

// RejectionState is SampleNTT's loop state for one polynomial: the coefficients accepted so far.
struct RejectionState {
  RejectionBuffer accepted;
  size_t count = 0;
};

// reject_uniform runs the backend's candidate loop over the XOF bytes in buffer, a multiple of 3
// long, until it has 256 coefficients or the bytes run out.
void reject_uniform(RejectionState& st, ByteView buffer, const Backend& backend) {
  st.count = backend.reject_uniform(st.accepted, st.count, buffer);
}

void finish(Poly& a_hat, const RejectionState& st) {
  std::copy(st.accepted.begin(), st.accepted.begin() + kN, a_hat.coeffs.begin());
}

}  // namespace

size_t reject_uniform_coefficients(RejectionBuffer& accepted, size_t count, ByteView bytes) {
  const uint8_t* b = bytes.data();
  for (size_t pos = 0; pos < bytes.size() && count < kN; pos += 3) {
    // d1 = C[0] + 256 · (C[1] mod 16); d2 = floor(C[1] / 16) + 16 · C[2]; each is kept if it is
    // below q. Every candidate is written and the count advances only when it is accepted,
    // which avoids a hard-to-predict branch per candidate. Once 256 are kept, any further value
    // lands in the slack and is dropped, as FIPS 203's "j < 256" test drops it.
    const auto d1 = static_cast<int16_t>(b[pos] | ((b[pos + 1] & 0x0f) << 8));
    const auto d2 = static_cast<int16_t>((b[pos + 1] >> 4) | (b[pos + 2] << 4));
    accepted[count] = d1;
    count += static_cast<size_t>(d1 < kQ);
    accepted[count] = d2;
    count += static_cast<size_t>(d2 < kQ);
  }
  return count;
}

void cbd2(Poly& f, FixedView<kCbdBytes> prf) {
  // Coefficient i is (b[4i] + b[4i+1]) - (b[4i+2] + b[4i+3]) over the bits b of the PRF output.
  // Adding each even bit to its odd neighbour gives all the pair sums of a 32-bit word at once.
  for (size_t w = 0; w < kCbdBytes / 4; ++w) {
    const uint32_t t = load_le32(prf.data() + 4 * w);
    const uint32_t sums = (t & 0x55555555) + ((t >> 1) & 0x55555555);
    for (size_t k = 0; k < 8; ++k) {
      const auto x = static_cast<int16_t>((sums >> (4 * k)) & 3);
      const auto y = static_cast<int16_t>((sums >> (4 * k + 2)) & 3);
      f.coeffs[8 * w + k] = static_cast<int16_t>(x - y);
    }
  }
}

void sample_ntt_vartime(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i,
                        const Backend& backend) {
  keccak::Sponge xof = keccak::Sponge::shake128(backend.isa, keccak::Input::kPublic);
  xof.absorb(rho);
  const uint8_t indices[2] = {j, i};
  xof.absorb(indices);
  xof.finalize();

  std::array<uint8_t, kFirstSqueezeBlocks * kXofRate> buffer;
  xof.squeeze(buffer);
  RejectionState st;
  reject_uniform(st, buffer, backend);
  while (st.count < kN) {
    // More bytes, as many times as needed: FIPS 203 bounds nothing here.
    const std::span<uint8_t> block = std::span<uint8_t>(buffer).first<kXofRate>();
    xof.squeeze(block);
    reject_uniform(st, block, backend);
  }
  finish(a_hat, st);
}

void MatrixSampling::Entry::prepare(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i,
                                    const Backend& backend) {
  std::copy(rho.begin(), rho.end(), input_.begin());
  input_[kSymBytes] = j;
  input_[kSymBytes + 1] = i;
  set_up(keccak::Function::kShake128, input_, block_, keccak::Input::kPublic);
  a_hat_ = &a_hat;
  backend_ = &backend;
}

bool MatrixSampling::Entry::squeezed() {
  count_ = backend_->reject_uniform(accepted_, count_, block_);
  if (count_ < kN) {
    // More bytes, as many times as needed: FIPS 203 bounds nothing here.
    return true;
  }
  std::copy(accepted_.begin(), accepted_.begin() + kN, a_hat_->coeffs.begin());
  return false;
}

MatrixSampling::MatrixSampling(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend) {
  // Entry e is Â[e / k, e % k].
  for (size_t e = 0; e < kK * kK; ++e) {
    entries_[e].prepare(a_hat.rows[e / kK].polys[e % kK], rho, static_cast<uint8_t>(e % kK),
                        static_cast<uint8_t>(e / kK), backend);
  }
}

void MatrixSampling::start(keccak::SpongeScheduler& keccak) {
  for (size_t i = 0; i < kK; ++i) {
    start_row(keccak, i);
  }
}

void MatrixSampling::start_row(keccak::SpongeScheduler& keccak, size_t i) {
  for (size_t j = 0; j < kK; ++j) {
    keccak.add(entries_[kK * i + j]);
  }
}

void MatrixSampling::finish_row(keccak::SpongeScheduler& keccak, size_t i) {
  for (size_t j = 0; j < kK; ++j) {
    keccak.finish(entries_[kK * i + j]);
  }
}

void MatrixSampling::finish(keccak::SpongeScheduler& keccak) {
  for (size_t i = 0; i < kK; ++i) {
    finish_row(keccak, i);
  }
}

void expand_matrix_vartime(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend) {
  keccak::SpongeScheduler keccak(backend.isa);
  MatrixSampling sampling(a_hat, rho, backend);
  sampling.start(keccak);
  sampling.finish(keccak);
}

void expand_matrix_and_hash_vartime(Matrix& a_hat, std::array<uint8_t, kSymBytes>& h,
                                    FixedView<kEncapsulationKeySize> ek, const Backend& backend) {
  keccak::SpongeScheduler keccak(backend.isa);
  // The hash first: it is the longest stream, and the matrix's fill the other states.
  keccak::SpongeJob hash(keccak::Function::kSha3_256, ek, h, keccak::Input::kPublic);
  keccak.add(hash);
  MatrixSampling sampling(a_hat, ek.last<kSymBytes>(), backend);
  sampling.start(keccak);
  sampling.finish(keccak);
  keccak.finish(hash);
}

void sample_poly_cbd(Poly& f, FixedView<kSymBytes> seed, uint8_t n, const Backend& backend) {
  Wiped<std::array<uint8_t, kCbdBytes>> prf;
  {
    keccak::Sponge shake = keccak::Sponge::shake256(backend.isa);
    shake.absorb(seed);
    shake.absorb(FixedView<1>(&n, 1));
    shake.finalize();
    shake.squeeze(*prf);
  }
  backend.cbd2(f, *prf);
}

void NoiseSampling::Prf::prepare(Poly& f, ByteView input, std::array<uint8_t, kCbdBytes>& prf,
                                 const Backend& backend) {
  set_up(keccak::Function::kShake256, input, prf, keccak::Input::kSecret);
  f_ = &f;
  prf_ = &prf;
  backend_ = &backend;
}

bool NoiseSampling::Prf::squeezed() {
  backend_->cbd2(*f_, *prf_);
  return false;
}

NoiseSampling::NoiseSampling(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                             const Backend& backend)
    : count_(f.size()) {
  check(f.size() <= kMaxPolys, "NoiseSampling with more polynomials than it has jobs");
  for (size_t s = 0; s < count_; ++s) {
    // PRF_η(seed, N) = SHAKE256(seed ‖ N, 8 · 64 η) with N = first_n + s.
    std::array<uint8_t, kSymBytes + 1>& input = inputs_[s];
    std::copy(seed.begin(), seed.end(), input.begin());
    input[kSymBytes] = static_cast<uint8_t>(first_n + s);
    jobs_[s].prepare(*f[s], input, prf_[s], backend);
  }
}

NoiseSampling::~NoiseSampling() {
  secure_wipe(inputs_.data(), count_ * sizeof(inputs_[0]));
  secure_wipe(prf_.data(), count_ * sizeof(prf_[0]));
}

void NoiseSampling::start(keccak::SpongeScheduler& keccak) {
  for (size_t s = 0; s < count_; ++s) {
    keccak.add(jobs_[s]);
  }
}

void NoiseSampling::finish(keccak::SpongeScheduler& keccak) {
  for (size_t s = 0; s < count_; ++s) {
    keccak.finish(jobs_[s]);
  }
}

void sample_poly_cbd_batch(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                           const Backend& backend) {
  keccak::SpongeScheduler keccak(backend.isa);
  NoiseSampling noise(f, seed, first_n, backend);
  noise.start(keccak);
  noise.finish(keccak);
}

}  // namespace nemb::crypto::mlkem768
