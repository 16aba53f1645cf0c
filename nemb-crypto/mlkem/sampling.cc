#include "nemb-crypto/mlkem/sampling.h"

#include <algorithm>
#include <array>

#include "nemb-base/endian.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/sponge.h"

namespace nemb::crypto::mlkem768 {
namespace {

static_assert(kEta1 == 2 && kEta2 == 2, "sample_poly_cbd implements η = 2 only");
// PRF_η(s, b) = SHAKE256(s ‖ b, 8 · 64 · η) (FIPS 203, Section 4.1).
constexpr size_t kPrfBytes = size_t{64} * 2;

// The first squeeze takes three SHAKE128 blocks: 168 candidates of which about 81% are below
// q, so 256 coefficients usually need no second squeeze.
constexpr size_t kFirstSqueezeBlocks = 3;

}  // namespace

void sample_ntt_vartime(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i) {
  keccak::Sponge xof = keccak::Sponge::shake128();
  xof.absorb(rho);
  const uint8_t indices[2] = {j, i};
  xof.absorb(indices);
  xof.finalize();

  std::array<uint8_t, kFirstSqueezeBlocks * keccak::kShake128Rate> buffer;
  static_assert(keccak::kShake128Rate % 3 == 0, "candidates never straddle a squeeze");
  xof.squeeze(buffer);
  size_t available = buffer.size();
  size_t pos = 0;
  // Every candidate is written and the count advances only when it is accepted, which avoids
  // a hard-to-predict branch per candidate. Two slots of slack take the writes past the end.
  std::array<int16_t, kN + 2> accepted;
  size_t count = 0;
  while (count < kN) {
    if (pos == available) {
      // More bytes, as many times as needed: FIPS 203 bounds nothing here.
      available = keccak::kShake128Rate;
      xof.squeeze(std::span<uint8_t>(buffer).first(available));
      pos = 0;
    }
    // d1 = C[0] + 256 · (C[1] mod 16); d2 = floor(C[1] / 16) + 16 · C[2]; each is kept if it is
    // below q. Once 256 are kept, any further value lands in the slack and is dropped, as
    // FIPS 203's "j < 256" test drops it.
    const auto d1 = static_cast<int16_t>(buffer[pos] | ((buffer[pos + 1] & 0x0f) << 8));
    const auto d2 = static_cast<int16_t>((buffer[pos + 1] >> 4) | (buffer[pos + 2] << 4));
    pos += 3;
    accepted[count] = d1;
    count += static_cast<size_t>(d1 < kQ);
    accepted[count] = d2;
    count += static_cast<size_t>(d2 < kQ);
  }
  std::copy(accepted.begin(), accepted.begin() + kN, a_hat.coeffs.begin());
}

void expand_matrix_vartime(Matrix& a_hat, FixedView<kSymBytes> rho) {
  for (size_t i = 0; i < kK; ++i) {
    for (size_t j = 0; j < kK; ++j) {
      sample_ntt_vartime(a_hat.rows[i].polys[j], rho, static_cast<uint8_t>(j),
                         static_cast<uint8_t>(i));
    }
  }
}

void sample_poly_cbd(Poly& f, FixedView<kSymBytes> seed, uint8_t n) {
  Wiped<std::array<uint8_t, kPrfBytes>> prf;
  {
    keccak::Sponge shake = keccak::Sponge::shake256();
    shake.absorb(seed);
    shake.absorb(FixedView<1>(&n, 1));
    shake.finalize();
    shake.squeeze(*prf);
  }
  // Coefficient i is (b[4i] + b[4i+1]) - (b[4i+2] + b[4i+3]) over the bits b of the PRF output.
  // Adding each even bit to its odd neighbour gives all the pair sums of a 32-bit word at once.
  for (size_t w = 0; w < kPrfBytes / 4; ++w) {
    const uint32_t t = load_le32(prf->data() + 4 * w);
    const uint32_t sums = (t & 0x55555555) + ((t >> 1) & 0x55555555);
    for (size_t k = 0; k < 8; ++k) {
      const auto x = static_cast<int16_t>((sums >> (4 * k)) & 3);
      const auto y = static_cast<int16_t>((sums >> (4 * k + 2)) & 3);
      f.coeffs[8 * w + k] = static_cast<int16_t>(x - y);
    }
  }
}

}  // namespace nemb::crypto::mlkem768
