// ML-KEM-768 parameters (FIPS 203, Section 8, Table 2) and the sizes that follow from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nemb::crypto::mlkem768 {

constexpr size_t kN = 256;
constexpr int16_t kQ = 3329;
constexpr size_t kK = 3;
constexpr unsigned kEta1 = 2;
constexpr unsigned kEta2 = 2;
constexpr unsigned kDu = 10;
constexpr unsigned kDv = 4;

// Seeds and messages: d, z, m, rho, sigma, r, h, K.
constexpr size_t kSymBytes = 32;
// The output of PRF_η (FIPS 203, Section 4.1), 64 η bytes, with η = η1 = η2 = 2.
static_assert(kEta1 == 2 && kEta2 == 2, "the noise sampling implements η = 2 only");
constexpr size_t kCbdBytes = 64 * kEta1;
// ByteEncode_12 of one polynomial.
constexpr size_t kPolyBytes = 384;
constexpr size_t kPolyVecBytes = kK * kPolyBytes;
// ByteEncode_du / ByteEncode_dv of one compressed polynomial.
constexpr size_t kPolyCompressedBytesDu = 32 * kDu;
constexpr size_t kPolyCompressedBytesDv = 32 * kDv;

// ek = ByteEncode_12(t̂) ‖ rho (384k + 32 bytes).
constexpr size_t kEncapsulationKeySize = kPolyVecBytes + kSymBytes;
// dk = dk_PKE ‖ ek ‖ H(ek) ‖ z (768k + 96 bytes).
constexpr size_t kDecapsulationKeySize = kPolyVecBytes + kEncapsulationKeySize + 2 * kSymBytes;
// c = c1 ‖ c2 (32 (du k + dv) bytes).
constexpr size_t kCiphertextSize = kK * kPolyCompressedBytesDu + kPolyCompressedBytesDv;
constexpr size_t kSharedSecretSize = 32;

static_assert(kEncapsulationKeySize == 1184);
static_assert(kDecapsulationKeySize == 2400);
static_assert(kCiphertextSize == 1088);

}  // namespace nemb::crypto::mlkem768
