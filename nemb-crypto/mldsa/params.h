// The ML-DSA-65 parameter set (FIPS 204, Section 4, Table 1) and the sizes that follow from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nemb::crypto::mldsa65 {

// q: the modulus, 2^23 − 2^13 + 1.
inline constexpr int32_t kQ = 8380417;
// n: the number of coefficients of a polynomial in R_q = Z_q[X]/(X^256 + 1).
inline constexpr size_t kN = 256;
// ζ: a primitive 512th root of unity modulo q.
inline constexpr int32_t kZeta = 1753;
// d: the number of bits dropped from t by Power2Round.
inline constexpr int kD = 13;
// τ: the number of ±1 coefficients of the challenge polynomial c.
inline constexpr size_t kTau = 49;
// λ: the collision strength of c̃, in bits; c̃ is λ/4 bytes long.
inline constexpr size_t kLambda = 192;
// γ1: the coefficient range of the mask y.
inline constexpr int32_t kGamma1 = 1 << 19;
// γ2: the low-order rounding range, (q − 1)/32.
inline constexpr int32_t kGamma2 = (kQ - 1) / 32;
// (k, l): the dimensions of the matrix A.
inline constexpr size_t kK = 6;
inline constexpr size_t kL = 5;
// η: the bound of the secret coefficients of s1 and s2.
inline constexpr int32_t kEta = 4;
// β = τ · η: the largest possible coefficient of c·s1 and c·s2.
inline constexpr int32_t kBeta = static_cast<int32_t>(kTau) * kEta;
// ω: the largest number of 1s in the hint h.
inline constexpr size_t kOmega = 55;

static_assert(kBeta == 196);
static_assert(kGamma2 == 261888);

// Byte sizes of the seeds and hashes.
inline constexpr size_t kSeedSize = 32;      // ξ, ρ, K, rnd
inline constexpr size_t kRhoPrimeSize = 64;  // ρ′ and ρ″
inline constexpr size_t kTrSize = 64;        // tr = H(pk, 64)
inline constexpr size_t kMuSize = 64;        // μ = H(tr ‖ M′, 64)
inline constexpr size_t kRandomSize = 32;    // rnd
inline constexpr size_t kCTildeSize = kLambda / 4;
inline constexpr size_t kMaxContextSize = 255;

// Bytes of one packed polynomial, by coefficient width in bits: 32 · width.
inline constexpr size_t kT1Bits = 10;  // bitlen(q − 1) − d
inline constexpr size_t kT0Bits = 13;  // d
inline constexpr size_t kEtaBits = 4;  // bitlen(2η)
inline constexpr size_t kZBits = 20;   // 1 + bitlen(γ1 − 1)
inline constexpr size_t kW1Bits = 4;   // bitlen((q − 1)/(2γ2) − 1)
inline constexpr size_t kPolyT1Size = 32 * kT1Bits;
inline constexpr size_t kPolyT0Size = 32 * kT0Bits;
inline constexpr size_t kPolyEtaSize = 32 * kEtaBits;
inline constexpr size_t kPolyZSize = 32 * kZBits;
inline constexpr size_t kPolyW1Size = 32 * kW1Bits;

// pk = ρ ‖ t1 (pkEncode, FIPS 204 Algorithm 22).
inline constexpr size_t kPublicKeySize = kSeedSize + kK * kPolyT1Size;
// sk = ρ ‖ K ‖ tr ‖ s1 ‖ s2 ‖ t0 (skEncode, FIPS 204 Algorithm 24).
inline constexpr size_t kSecretKeySize =
    2 * kSeedSize + kTrSize + (kL + kK) * kPolyEtaSize + kK * kPolyT0Size;
// σ = c̃ ‖ z ‖ h (sigEncode, FIPS 204 Algorithm 26).
inline constexpr size_t kSignatureSize = kCTildeSize + kL * kPolyZSize + kOmega + kK;
// w1Encode output (FIPS 204 Algorithm 28).
inline constexpr size_t kW1EncodedSize = kK * kPolyW1Size;

static_assert(kPublicKeySize == 1952);
static_assert(kSecretKeySize == 4032);
static_assert(kSignatureSize == 3309);

// Coefficients of one polynomial.
using Coeffs = std::array<int32_t, kN>;

}  // namespace nemb::crypto::mldsa65
