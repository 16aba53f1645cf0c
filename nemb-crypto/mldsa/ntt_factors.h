// The factors of the vector NTTs (ntt_avx2.cc, ntt_avx512.cc), derived at compile time. Internal
// to nemb-crypto/mldsa. Everything here is constexpr and in an unnamed namespace, so each
// including file, whatever instructions it is compiled with, only folds constants.
//
// The vector NTTs multiply by the zetas with Shoup's method instead of Montgomery's: the zeta is
// an ordinary residue b with a precomputed b′ = round(b · 2^32 / q), and the product takes two
// 32 × 32-bit multiplications for the high part and two low-half ones, one fewer than
// Montgomery's. The inverse transform's last layer uses Montgomery's multiplication with the final
// scaling folded in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/params.h"

namespace nemb::crypto::mldsa65 {
namespace {

// ShoupPair is a factor b (an ordinary residue, |b| < q/2) and b′ = round(b · 2^32 / q), with
// |b′| < 2^31.
struct ShoupPair {
  int32_t b;
  int32_t b_shoup;
};

constexpr ShoupPair shoup_pair(int64_t b) {
  const int64_t magnitude = b < 0 ? -b : b;
  const int64_t rounded = ((magnitude << 32) + kQ / 2) / kQ;
  return {static_cast<int32_t>(b), static_cast<int32_t>(b < 0 ? -rounded : rounded)};
}

// plain_zeta returns ζ^brv8(m) mod q, centred: entry m of kZetasMont without the Montgomery
// factor.
constexpr int64_t plain_zeta(size_t m) {
  const int64_t z = detail::pow_mod(static_cast<uint64_t>(kZeta), detail::bit_reverse8(m));
  return z > (kQ - 1) / 2 ? z - kQ : z;
}

// zeta_index_forward returns the index m into kZetasMont of the block of the forward transform
// at the given distance (len) that holds coefficient x: the blocks of one layer take consecutive
// m, starting at 128 / len.
constexpr size_t zeta_index_forward(size_t len, size_t x) { return kN / (2 * len) + x / (2 * len); }

// zeta_index_inverse is the same for the inverse transform, which walks m downwards from 255:
// block p of a layer with c blocks takes m = 2c − 1 − p, and its zeta is −ζ_m.
constexpr size_t zeta_index_inverse(size_t len, size_t x) {
  const size_t blocks = kN / (2 * len);
  return 2 * blocks - 1 - x / (2 * len);
}

// zeta_for returns the factor of the block at distance len holding coefficient x: ζ_m forward,
// −ζ_m inverse.
constexpr ShoupPair zeta_for(bool inverse, size_t len, size_t x) {
  return inverse ? shoup_pair(-plain_zeta(zeta_index_inverse(len, x)))
                 : shoup_pair(plain_zeta(zeta_index_forward(len, x)));
}

// The zetas of the register-wise layers, so that no factor is computed at run time.
constexpr std::array<ShoupPair, kN> make_zeta_pairs(bool negate) {
  std::array<ShoupPair, kN> pairs{};
  for (size_t m = 1; m < kN; ++m) {
    pairs[m] = shoup_pair(negate ? -plain_zeta(m) : plain_zeta(m));
  }
  return pairs;
}

constexpr std::array<ShoupPair, kN> kZetaPairs = make_zeta_pairs(false);
constexpr std::array<ShoupPair, kN> kNegatedZetaPairs = make_zeta_pairs(true);

// q_inv_product returns b · q^−1 mod 2^32, the second factor of a Montgomery multiplier.
constexpr uint32_t q_inv_product(int32_t b) { return static_cast<uint32_t>(b) * kQInv; }

// scaled_zeta128 is the last inverse layer's factor: the Montgomery product of that layer's zeta
// −ζ_1 · 2^32 with f = 2^64 / 256 mod q (kInvNttScale), centred, so that multiplying by it
// multiplies by −ζ_1 and by f at once.
constexpr int32_t scaled_zeta128() {
  const int64_t product = static_cast<int64_t>(-kZetasMont[1]) * kInvNttScale;
  // montgomery_reduce, then centred
  const int32_t t =
      static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product)) * kQInv);
  int64_t r = (product - static_cast<int64_t>(t) * kQ) >> 32;
  r = ((r % kQ) + kQ) % kQ;
  return static_cast<int32_t>(r > (kQ - 1) / 2 ? r - kQ : r);
}

static_assert(zeta_index_forward(128, 0) == 1);
static_assert(zeta_index_forward(1, 254) == 255);
static_assert(zeta_index_inverse(1, 0) == 255);
static_assert(zeta_index_inverse(128, 0) == 1);
// plain_zeta agrees with the Montgomery table: ζ_m · 2^32 ≡ kZetasMont[m].
static_assert((plain_zeta(17) + kQ) * ((int64_t{1} << 32) % kQ) % kQ == (kZetasMont[17] + kQ) % kQ);

}  // namespace
}  // namespace nemb::crypto::mldsa65
