#include "nemb-crypto/mldsa/sampling.h"

#include <array>

#include "nemb-base/ct.h"
#include "nemb-base/endian.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/packing.h"

namespace nemb::crypto::mldsa65 {
namespace {

using keccak::Sponge;

// XofReader hands out the output of a finalized SHAKE sponge one byte at a time, squeezing a
// whole block at once. Its buffer may hold secret output and is wiped on destruction.
class XofReader {
 public:
  explicit XofReader(Sponge sponge) : sponge_(std::move(sponge)), position_(sponge_.rate()) {
    sponge_.finalize();
  }
  ~XofReader() { secure_wipe(block_.data(), block_.size()); }
  XofReader(const XofReader&) = delete;
  XofReader& operator=(const XofReader&) = delete;

  // next_block returns the next whole block of output.
  std::span<const uint8_t> next_block() {
    sponge_.squeeze(std::span<uint8_t>(block_.data(), sponge_.rate()));
    position_ = sponge_.rate();
    return {block_.data(), sponge_.rate()};
  }

  uint8_t next_byte() {
    if (position_ == sponge_.rate()) {
      next_block();
      position_ = 0;
    }
    return block_[position_++];
  }

 private:
  Sponge sponge_;
  std::array<uint8_t, keccak::kShake128Rate> block_{};
  // The bytes of block_ already handed out; the rate when a new block is needed.
  size_t position_;
};

static_assert(keccak::kShake128Rate >= keccak::kShake256Rate);
static_assert(keccak::kShake128Rate % 3 == 0, "RejNTTPoly reads whole 3-byte groups per block");

// RejNTTPoly needs 256 of its 23-bit candidates, and each is accepted with probability
// q / 2^23 > 0.999, so five SHAKE128 blocks (280 candidates) are nearly always enough; further
// blocks are read one at a time.
constexpr size_t kRejNttFirstBlocks = 5;
// RejBoundedPoly accepts a half-byte with probability 9/16: two SHAKE256 blocks (544 half-bytes,
// 306 accepted on average) are nearly always enough.
constexpr size_t kRejEtaFirstBlocks = 2;

constexpr size_t kMaxWays = keccak::kMaxWays;

// PolyLanes names the polynomial each lane fills, or nullptr for an idle lane. An idle lane's
// sponge absorbs a copy of lane 0's seed and its output is ignored.
using PolyLanes = std::array<Poly*, kMaxWays>;

// SqueezeBuffer holds the first blocks squeezed from each of the sponges.
template <size_t kBytes>
using SqueezeBuffer = std::array<std::array<uint8_t, kBytes>, kMaxWays>;

// rej_sample_parallel runs the rejection sampler `rej` (an entry of Backend) on sponge.ways()
// SHAKE streams at once: sponge s absorbs seeds[s], and lane s's polynomial takes the accepted
// candidates of its stream until it has 256. The first kBytes of each stream are squeezed into
// `bytes` at once, then one block at a time while some lane needs more. Which lanes need more
// depends only on which candidates were rejected: public for RejNTTPoly, and declassified by
// rej_eta for RejBoundedPoly. The caller owns (and, for secret samples, wipes) `bytes`.
template <size_t kBytes, size_t kSeedLength>
void rej_sample_parallel(const PolyLanes& polys,
                         const std::array<std::array<uint8_t, kSeedLength>, kMaxWays>& seeds,
                         keccak::ParallelSponge sponge, size_t (*rej)(std::span<int32_t>, ByteView),
                         SqueezeBuffer<kBytes>& bytes) {
  const size_t ways = sponge.ways();
  std::array<ByteView, kMaxWays> inputs;
  for (size_t s = 0; s < ways; ++s) {
    inputs[s] = polys[s] != nullptr ? ByteView(seeds[s]) : ByteView(seeds[0]);
  }
  sponge.absorb(std::span<const ByteView>(inputs).first(ways));
  sponge.finalize();
  std::array<std::span<uint8_t>, kMaxWays> outputs;
  for (size_t s = 0; s < ways; ++s) {
    outputs[s] = bytes[s];
  }
  sponge.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways));
  std::array<size_t, kMaxWays> filled{};
  bool more = false;
  for (size_t s = 0; s < ways; ++s) {
    if (polys[s] != nullptr) {
      filled[s] = rej(*polys[s], bytes[s]);
      more = more || filled[s] < kN;
    }
  }
  while (more) {
    for (size_t s = 0; s < ways; ++s) {
      outputs[s] = std::span<uint8_t>(bytes[s].data(), sponge.rate());
    }
    sponge.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways));
    more = false;
    for (size_t s = 0; s < ways; ++s) {
      if (polys[s] != nullptr && filled[s] < kN) {
        filled[s] += rej(std::span<int32_t>(*polys[s]).subspan(filled[s]), outputs[s]);
        more = more || filled[s] < kN;
      }
    }
  }
}

// The sign bits of SampleInBall: the first 8 bytes of output, as 64 little-endian bits.
constexpr size_t kSignBytes = 8;

}  // namespace

size_t rej_ntt_coefficients(std::span<int32_t> out, ByteView bytes) {
  size_t j = 0;
  for (size_t pos = 0; j < out.size() && pos + 3 <= bytes.size(); pos += 3) {
    // CoeffFromThreeBytes (FIPS 204, Algorithm 14): 23 bits, the top bit of b2 cleared.
    const int32_t z = static_cast<int32_t>(bytes[pos]) |
                      (static_cast<int32_t>(bytes[pos + 1]) << 8) |
                      (static_cast<int32_t>(bytes[pos + 2] & 0x7f) << 16);
    if (z < kQ) {
      out[j++] = z;
    }
  }
  return j;
}

size_t rej_eta_coefficients(std::span<int32_t> out, ByteView bytes) {
  size_t j = 0;
  for (size_t pos = 0; j < out.size() && pos < bytes.size(); ++pos) {
    const uint8_t z = bytes[pos];
    const uint32_t halves[2] = {static_cast<uint32_t>(z & 15), static_cast<uint32_t>(z >> 4)};
    for (const uint32_t b : halves) {
      // CoeffFromHalfByte (FIPS 204, Algorithm 15): b < 9 gives η − b. Accepted leak: whether
      // this 4-bit sample is rejected. A rejected sample is discarded, and each accepted one is
      // uniform on [−η, η] whatever the pattern of rejections, so the pattern (and so the
      // running time) says nothing about s1 or s2.
      const bool accept = ct::declassify_value(b < 9);
      if (accept && j < out.size()) {
        out[j++] = kEta - static_cast<int32_t>(b);
      }
    }
  }
  return j;
}

void expand_a_vartime(Matrix& a_hat, FixedView<kSeedSize> rho, const Backend& backend) {
  // The k · l = 30 entries, parallel_ways at a time in row-major order (the last group is
  // shorter).
  constexpr size_t kEntries = kK * kL;
  const size_t ways = keccak::parallel_ways(backend.isa);
  for (size_t first = 0; first < kEntries; first += ways) {
    PolyLanes polys{};
    std::array<std::array<uint8_t, kSeedSize + 2>, kMaxWays> seeds{};
    for (size_t lane = 0; lane < ways && first + lane < kEntries; ++lane) {
      const size_t r = (first + lane) / kL;
      const size_t s = (first + lane) % kL;
      polys[lane] = &a_hat[r][s];
      // ρ′ = ρ ‖ IntegerToBytes(s, 1) ‖ IntegerToBytes(r, 1)
      std::copy(rho.begin(), rho.end(), seeds[lane].begin());
      seeds[lane][kSeedSize] = static_cast<uint8_t>(s);
      seeds[lane][kSeedSize + 1] = static_cast<uint8_t>(r);
    }
    // The output is public: it becomes Â.
    SqueezeBuffer<kRejNttFirstBlocks * keccak::kShake128Rate> bytes;
    rej_sample_parallel(polys, seeds,
                        keccak::ParallelSponge::shake128(backend.isa, keccak::Input::kPublic),
                        backend.rej_ntt, bytes);
  }
}

void expand_s(PolyVecL& s1, PolyVecK& s2, FixedView<kRhoPrimeSize> rho_prime,
              const Backend& backend) {
  // s1[0..l) and then s2[0..k) take the indices r = 0 .. l + k − 1, parallel_ways at a time.
  constexpr size_t kCount = kL + kK;
  const size_t ways = keccak::parallel_ways(backend.isa);
  for (size_t first = 0; first < kCount; first += ways) {
    PolyLanes polys{};
    Wiped<std::array<std::array<uint8_t, kRhoPrimeSize + 2>, kMaxWays>> seeds;
    for (size_t lane = 0; lane < ways && first + lane < kCount; ++lane) {
      const size_t r = first + lane;
      polys[lane] = r < kL ? &s1[r] : &s2[r - kL];
      // ρ′ ‖ IntegerToBytes(r, 2)
      std::array<uint8_t, kRhoPrimeSize + 2>& seed = (*seeds)[lane];
      std::copy(rho_prime.begin(), rho_prime.end(), seed.begin());
      seed[kRhoPrimeSize] = static_cast<uint8_t>(r);
      seed[kRhoPrimeSize + 1] = static_cast<uint8_t>(r >> 8);
    }
    Wiped<SqueezeBuffer<kRejEtaFirstBlocks * keccak::kShake256Rate>> bytes;
    rej_sample_parallel(polys, *seeds, keccak::ParallelSponge::shake256(backend.isa),
                        backend.rej_eta, *bytes);
  }
}

MaskStream::MaskStream(FixedView<kRhoPrimeSize> rho_double_prime, const Backend& backend)
    : backend_(backend),
      ways_(keccak::parallel_ways(backend.isa)),
      ready_position_(keccak::parallel_ways(backend.isa)) {
  std::copy(rho_double_prime.begin(), rho_double_prime.end(), state_->rho_double_prime.begin());
}

void MaskStream::next(PolyVecL& y) {
  for (Poly& p : y) {
    if (ready_position_ == ways_) {
      refill();
    }
    p = state_->ready[ready_position_++];
  }
}

void MaskStream::refill() {
  // seed_r = ρ″ ‖ IntegerToBytes(r, 2) for the next parallel_ways indices r. They stay below
  // 2^16 unless signing takes over 13 000 attempts (each passes with probability above 1/6);
  // past that the low 16 bits are used, as IntegerToBytes(κ + r, 2) does.
  Wiped<std::array<std::array<uint8_t, kRhoPrimeSize + 2>, kMaxWays>> seeds;
  std::array<ByteView, kMaxWays> inputs;
  for (size_t lane = 0; lane < ways_; ++lane) {
    const uint32_t index = next_index_ + static_cast<uint32_t>(lane);
    std::array<uint8_t, kRhoPrimeSize + 2>& seed = (*seeds)[lane];
    std::copy(state_->rho_double_prime.begin(), state_->rho_double_prime.end(), seed.begin());
    seed[kRhoPrimeSize] = static_cast<uint8_t>(index);
    seed[kRhoPrimeSize + 1] = static_cast<uint8_t>(index >> 8);
    inputs[lane] = seed;
  }
  // v = H(seed_r, 32 · 20); y = BitUnpack(v, γ1 − 1, γ1)
  Wiped<std::array<std::array<uint8_t, kPolyZSize>, kMaxWays>> v;
  std::array<std::span<uint8_t>, kMaxWays> outputs;
  for (size_t lane = 0; lane < ways_; ++lane) {
    outputs[lane] = (*v)[lane];
  }
  keccak::shake256_parallel(std::span<const ByteView>(inputs).first(ways_),
                            std::span<const std::span<uint8_t>>(outputs).first(ways_),
                            backend_.isa);
  for (size_t lane = 0; lane < ways_; ++lane) {
    backend_.unpack_z(state_->ready[lane], (*v)[lane]);
  }
  next_index_ += static_cast<uint32_t>(ways_);
  ready_position_ = 0;
}

void sample_in_ball(Poly& c, FixedView<kCTildeSize> c_tilde, const Backend& backend) {
  Sponge sponge = Sponge::shake256(backend.isa);
  sponge.absorb(c_tilde);
  XofReader xof(std::move(sponge));
  Wiped<std::array<uint8_t, kSignBytes>> sign_bytes;
  for (uint8_t& b : *sign_bytes) {
    b = xof.next_byte();
  }
  const uint64_t signs = load_le64(sign_bytes->data());
  // c is built as two 256-bit maps, of the non-zero coefficients and of the −1 coefficients
  // (a subset), held in four 64-bit words each. Bit j is read and written through masks over all
  // four words; the only shift by a secret amount is the scalar one that builds bit_j.
  struct Maps {
    BallMap nonzero;
    BallMap negative;
  };
  Wiped<Maps> maps;
  for (size_t i = kN - kTau; i < kN; ++i) {
    uint32_t j = 0;
    for (;;) {
      j = xof.next_byte();
      // Accepted leak: whether this byte is rejected (j > i). A rejected byte is discarded, and
      // the accepted j is uniform on [0, i] whatever was rejected before it, so the pattern says
      // nothing about c.
      if (!ct::declassify_value(j > i)) {
        break;
      }
    }
    j = value_barrier(j);
    const uint32_t j_word = j >> 6;
    const uint64_t bit_j = value_barrier(uint64_t{1} << (j & 63));
    // at_j[w] is bit j where word w holds it and 0 elsewhere: (w ⊕ j_word) − 1 has its top bit
    // set only when they are equal. The barrier keeps the compiler from turning the masked
    // passes back into an indexed access.
    std::array<uint64_t, 4> at_j;
    for (uint32_t w = 0; w < 4; ++w) {
      at_j[w] = value_barrier(bit_j & (0 - static_cast<uint64_t>(((w ^ j_word) - 1) >> 31)));
    }
    // c_i = c_j
    uint64_t nonzero_hit = 0;
    uint64_t negative_hit = 0;
    for (uint32_t w = 0; w < 4; ++w) {
      nonzero_hit |= maps->nonzero[w] & at_j[w];
      negative_hit |= maps->negative[w] & at_j[w];
    }
    // x ≠ 0 as 0 or 1: the top bit of x | −x.
    const uint64_t nonzero_j = (nonzero_hit | (0 - nonzero_hit)) >> 63;
    const uint64_t negative_j = (negative_hit | (0 - negative_hit)) >> 63;
    const size_t i_word = i >> 6;
    const uint64_t i_bit = uint64_t{1} << (i & 63);
    maps->nonzero[i_word] = (maps->nonzero[i_word] & ~i_bit) | (nonzero_j << (i & 63));
    maps->negative[i_word] = (maps->negative[i_word] & ~i_bit) | (negative_j << (i & 63));
    // c_j = (−1)^h[i + τ − 256]
    const uint64_t negative_mask = 0 - ((signs >> (i + kTau - kN)) & 1);
    for (uint32_t w = 0; w < 4; ++w) {
      maps->nonzero[w] |= at_j[w];
      maps->negative[w] = (maps->negative[w] & ~at_j[w]) | (negative_mask & at_j[w]);
    }
  }
  backend.ball_from_maps(c, maps->nonzero, maps->negative);
}

void ball_from_maps(Poly& c, const BallMap& nonzero, const BallMap& negative) {
  // c_p = 1 − 2·negative_p where non-zero, 0 elsewhere.
  for (size_t p = 0; p < kN; ++p) {
    const auto nonzero_p = static_cast<int32_t>((nonzero[p >> 6] >> (p & 63)) & 1);
    const auto negative_p = static_cast<int32_t>((negative[p >> 6] >> (p & 63)) & 1);
    c[p] = nonzero_p - 2 * negative_p;
  }
}

void sample_in_ball_vartime(Poly& c, FixedView<kCTildeSize> c_tilde, const Backend& backend) {
  Sponge sponge = Sponge::shake256(backend.isa, keccak::Input::kPublic);
  sponge.absorb(c_tilde);
  XofReader xof(std::move(sponge));
  uint8_t sign_bytes[kSignBytes];
  for (uint8_t& b : sign_bytes) {
    b = xof.next_byte();
  }
  const uint64_t signs = load_le64(sign_bytes);
  c.fill(0);
  for (size_t i = kN - kTau; i < kN; ++i) {
    size_t j = xof.next_byte();
    while (j > i) {
      j = xof.next_byte();
    }
    c[i] = c[j];
    c[j] = 1 - 2 * static_cast<int32_t>((signs >> (i + kTau - kN)) & 1);
  }
}

}  // namespace nemb::crypto::mldsa65
