#include "nemb-crypto/mldsa/sampling.h"

#include <array>

#include "nemb-base/ct.h"
#include "nemb-base/endian.h"
#include "nemb-base/secret.h"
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

  // squeeze reads the next out.size() bytes, for callers that do not mix it with next_byte.
  void squeeze(std::span<uint8_t> out) { sponge_.squeeze(out); }

 private:
  Sponge sponge_;
  std::array<uint8_t, keccak::kShake128Rate> block_{};
  // The bytes of block_ already handed out; the rate when a new block is needed.
  size_t position_;
};

static_assert(keccak::kShake128Rate >= keccak::kShake256Rate);
static_assert(keccak::kShake128Rate % 3 == 0, "RejNTTPoly reads whole 3-byte groups per block");

// rej_ntt_poly_vartime implements RejNTTPoly (FIPS 204, Algorithm 30) on the 34-byte seed.
void rej_ntt_poly_vartime(Poly& a, FixedView<kSeedSize + 2> seed) {
  constexpr size_t kPerBlock = keccak::kShake128Rate / 3;
  Sponge sponge = Sponge::shake128();
  sponge.absorb(seed);
  XofReader xof(std::move(sponge));
  // Every candidate of a block is stored, and the count advances only past accepted ones. A block
  // starts below 256 and adds at most kPerBlock, so the spare room takes what the last block
  // yields beyond the 256th coefficient (ignored).
  std::array<int32_t, kN + kPerBlock> candidates;
  size_t j = 0;
  while (j < kN) {
    const std::span<const uint8_t> block = xof.next_block();
    for (size_t o = 0; o < kPerBlock; ++o) {
      // CoeffFromThreeBytes (FIPS 204, Algorithm 14): 23 bits, the top bit of b2 cleared.
      const uint8_t* b = block.data() + 3 * o;
      const int32_t z = static_cast<int32_t>(b[0]) | (static_cast<int32_t>(b[1]) << 8) |
                        (static_cast<int32_t>(b[2] & 0x7f) << 16);
      candidates[j] = z;
      j += z < kQ ? 1 : 0;
    }
  }
  std::copy(candidates.begin(), candidates.begin() + kN, a.begin());
}

// rej_bounded_poly implements RejBoundedPoly (FIPS 204, Algorithm 31) for η = 4 on the 66-byte
// seed ρ′ ‖ IntegerToBytes(r, 2).
void rej_bounded_poly(Poly& a, FixedView<kRhoPrimeSize + 2> seed) {
  Sponge sponge = Sponge::shake256();
  sponge.absorb(seed);
  XofReader xof(std::move(sponge));
  size_t j = 0;
  while (j < kN) {
    const uint8_t z = xof.next_byte();
    const uint32_t halves[2] = {static_cast<uint32_t>(z & 15), static_cast<uint32_t>(z >> 4)};
    for (const uint32_t b : halves) {
      // CoeffFromHalfByte (FIPS 204, Algorithm 15): b < 9 gives η − b. Accepted leak: whether
      // this 4-bit sample is rejected. A rejected sample is discarded, and each accepted one is
      // uniform on [−η, η] whatever the pattern of rejections, so the pattern (and so the
      // running time) says nothing about s1 or s2.
      const bool accept = ct::declassify_value(b < 9);
      if (accept && j < kN) {
        a[j++] = kEta - static_cast<int32_t>(b);
      }
    }
  }
}

// The sign bits of SampleInBall: the first 8 bytes of output, as 64 little-endian bits.
constexpr size_t kSignBytes = 8;

}  // namespace

void expand_a_vartime(Matrix& a_hat, FixedView<kSeedSize> rho) {
  std::array<uint8_t, kSeedSize + 2> seed{};
  std::copy(rho.begin(), rho.end(), seed.begin());
  for (size_t r = 0; r < kK; ++r) {
    for (size_t s = 0; s < kL; ++s) {
      // ρ′ = ρ ‖ IntegerToBytes(s, 1) ‖ IntegerToBytes(r, 1)
      seed[kSeedSize] = static_cast<uint8_t>(s);
      seed[kSeedSize + 1] = static_cast<uint8_t>(r);
      rej_ntt_poly_vartime(a_hat[r][s], seed);
    }
  }
}

void expand_s(PolyVecL& s1, PolyVecK& s2, FixedView<kRhoPrimeSize> rho_prime) {
  Wiped<std::array<uint8_t, kRhoPrimeSize + 2>> seed;
  std::copy(rho_prime.begin(), rho_prime.end(), seed->begin());
  for (size_t r = 0; r < kL + kK; ++r) {
    // ρ′ ‖ IntegerToBytes(r, 2)
    (*seed)[kRhoPrimeSize] = static_cast<uint8_t>(r);
    (*seed)[kRhoPrimeSize + 1] = static_cast<uint8_t>(r >> 8);
    rej_bounded_poly(r < kL ? s1[r] : s2[r - kL], *seed);
  }
}

void expand_mask(PolyVecL& y, FixedView<kRhoPrimeSize> rho_double_prime, uint32_t kappa) {
  Wiped<std::array<uint8_t, kPolyZSize>> v;
  for (size_t r = 0; r < kL; ++r) {
    // v = H(ρ″ ‖ IntegerToBytes(κ + r, 2), 32 · 20). κ + r stays below 2^16 unless signing
    // takes over 13 000 attempts (each passes with probability above 1/6); past that the low 16
    // bits are used.
    const uint32_t index = kappa + static_cast<uint32_t>(r);
    const uint8_t index_bytes[2] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    Sponge sponge = Sponge::shake256();
    sponge.absorb(rho_double_prime);
    sponge.absorb(index_bytes);
    sponge.finalize();
    sponge.squeeze(*v);
    unpack_z(y[r], *v);
  }
}

void sample_in_ball(Poly& c, FixedView<kCTildeSize> c_tilde) {
  Sponge sponge = Sponge::shake256();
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
    std::array<uint64_t, 4> nonzero;
    std::array<uint64_t, 4> negative;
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
  // c_p = 1 − 2·negative_p where non-zero, 0 elsewhere.
  for (size_t p = 0; p < kN; ++p) {
    const auto nonzero = static_cast<int32_t>((maps->nonzero[p >> 6] >> (p & 63)) & 1);
    const auto negative = static_cast<int32_t>((maps->negative[p >> 6] >> (p & 63)) & 1);
    c[p] = nonzero - 2 * negative;
  }
}

void sample_in_ball_vartime(Poly& c, FixedView<kCTildeSize> c_tilde) {
  Sponge sponge = Sponge::shake256();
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
