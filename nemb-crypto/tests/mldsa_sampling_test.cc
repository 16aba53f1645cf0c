// The ML-DSA-65 samplers (sampling.h): ExpandA, ExpandS, ExpandMask and SampleInBall against a
// literal reading of FIPS 204 on one SHAKE stream, on every instruction set.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly_vec.h"
#include "nemb-crypto/mldsa/sampling.h"

namespace nemb::crypto::mldsa65 {
namespace {

// The masked SampleInBall must agree with the direct one; c has τ coefficients ±1.
TEST(MlDsaSampling, SampleInBallVariantsAgree) {
  for (const Isa isa : supported_isas()) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& backend = backend_for(isa);
    for (uint8_t seed = 0; seed < 50; ++seed) {
      std::array<uint8_t, kCTildeSize> c_tilde{};
      c_tilde.fill(seed);
      c_tilde[0] = static_cast<uint8_t>(seed * 37);
      Poly a{};
      Poly b{};
      sample_in_ball(a, c_tilde, backend);
      sample_in_ball_vartime(b, c_tilde, backend_for(Isa::kPortable));
      ASSERT_EQ(a, b) << int{seed};
      size_t nonzero = 0;
      for (const int32_t x : a) {
        ASSERT_TRUE(x == 0 || x == 1 || x == -1);
        nonzero += x != 0 ? 1 : 0;
      }
      EXPECT_EQ(nonzero, kTau);
    }
  }
}

// shake_stream returns the first `length` bytes of SHAKE128 or SHAKE256 of `seed`.
std::vector<uint8_t> shake_stream(bool shake128, ByteView seed, size_t length) {
  std::vector<uint8_t> out(length);
  if (shake128) {
    keccak::shake128(seed, out, Isa::kPortable);
  } else {
    keccak::shake256(seed, out, Isa::kPortable);
  }
  return out;
}

// The expansions draw four streams at once; each polynomial must still come from its own seed,
// as a literal reading of Algorithms 30, 31 and 34 on one stream gives it.
TEST(MlDsaSampling, ExpansionsMatchTheirDefinitions) {
  std::array<uint8_t, kRhoPrimeSize> seed{};
  for (size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<uint8_t>(3 * i + 1);
  }
  const FixedView<kSeedSize> rho(seed.data(), kSeedSize);
  for (const Isa isa : supported_isas()) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& backend = backend_for(isa);

    // Â[r, s] = RejNTTPoly(ρ ‖ s ‖ r)
    Matrix a_hat{};
    expand_a_vartime(a_hat, rho, backend);
    for (size_t r = 0; r < kK; ++r) {
      for (size_t s = 0; s < kL; ++s) {
        std::vector<uint8_t> input(rho.begin(), rho.end());
        input.push_back(static_cast<uint8_t>(s));
        input.push_back(static_cast<uint8_t>(r));
        const std::vector<uint8_t> stream = shake_stream(true, input, 1680);
        Poly expected{};
        size_t j = 0;
        for (size_t pos = 0; j < kN; pos += 3) {
          const int32_t z = stream[pos] | (stream[pos + 1] << 8) | ((stream[pos + 2] & 0x7f) << 16);
          if (z < kQ) {
            expected[j++] = z;
          }
        }
        ASSERT_EQ(a_hat[r][s], expected) << r << " " << s;
      }
    }

    // s1[r] = RejBoundedPoly(ρ′ ‖ r), s2[r] = RejBoundedPoly(ρ′ ‖ (r + l))
    PolyVecL s1{};
    PolyVecK s2{};
    expand_s(s1, s2, seed, backend);
    for (size_t r = 0; r < kL + kK; ++r) {
      std::vector<uint8_t> input(seed.begin(), seed.end());
      input.push_back(static_cast<uint8_t>(r));
      input.push_back(0);
      const std::vector<uint8_t> stream = shake_stream(false, input, 1360);
      Poly expected{};
      size_t j = 0;
      for (size_t pos = 0; j < kN; ++pos) {
        for (const int half : {stream[pos] & 15, stream[pos] >> 4}) {
          if (half < 9 && j < kN) {
            expected[j++] = kEta - half;
          }
        }
      }
      ASSERT_EQ(r < kL ? s1[r] : s2[r - kL], expected) << r;
    }

    // ExpandMask(ρ″, κ)[r] = BitUnpack(H(ρ″ ‖ IntegerToBytes(κ + r, 2), 640), γ1 − 1, γ1), for
    // the first attempts of a signature (κ = 0, 5, 10, …), which cross the groups of four.
    MaskStream mask(seed, backend);
    for (uint32_t kappa = 0; kappa < 30; kappa += kL) {
      PolyVecL y{};
      mask.next(y);
      for (size_t r = 0; r < kL; ++r) {
        const uint32_t index = kappa + static_cast<uint32_t>(r);
        std::vector<uint8_t> input(seed.begin(), seed.end());
        input.push_back(static_cast<uint8_t>(index));
        input.push_back(static_cast<uint8_t>(index >> 8));
        const std::vector<uint8_t> stream = shake_stream(false, input, kPolyZSize);
        Poly expected{};
        unpack_z(expected, FixedView<kPolyZSize>(stream.data(), kPolyZSize));
        ASSERT_EQ(y[r], expected) << kappa << " " << r;
      }
      EXPECT_EQ(exceeds_vec(y, kGamma1 + 1), 0u);
    }
  }
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
