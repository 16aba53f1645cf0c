// The ML-DSA-65 encodings (packing.h): round trips at the limits of every range, the bit order,
// and the refusal of malformed hints and secret-key coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "nemb-base/secret.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/tests/mldsa_test_util.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test_util::kHintOffset;
using test_util::random_poly;

// Every packing round-trips its extreme values, in every coefficient position.
TEST(MlDsaPacking, PolynomialPackingsRoundTripAtTheirLimits) {
  std::mt19937_64 rng(5);
  auto check_round_trip = [&rng](int32_t lo, int32_t hi, auto pack, auto unpack, size_t size) {
    for (int round = 0; round < 4; ++round) {
      Poly a{};
      for (size_t i = 0; i < kN; ++i) {
        a[i] = round == 0 ? lo : round == 1 ? hi : (i % 2 == 0 ? lo : hi);
        if (round == 3) {
          a[i] = lo + static_cast<int32_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
        }
      }
      std::vector<uint8_t> bytes(size, 0xAA);
      pack(bytes, a);
      Poly b{};
      unpack(b, bytes);
      EXPECT_EQ(a, b) << lo << ".." << hi << " round " << round;
    }
  };
  check_round_trip(
      0, 1023,
      [](std::vector<uint8_t>& o, const Poly& a) {
        pack_t1(std::span<uint8_t, kPolyT1Size>(o.data(), kPolyT1Size), a);
      },
      [](Poly& a, const std::vector<uint8_t>& i) {
        unpack_t1(a, FixedView<kPolyT1Size>(i.data(), kPolyT1Size));
      },
      kPolyT1Size);
  check_round_trip(
      -(1 << 12) + 1, 1 << 12,
      [](std::vector<uint8_t>& o, const Poly& a) {
        pack_t0(std::span<uint8_t, kPolyT0Size>(o.data(), kPolyT0Size), a);
      },
      [](Poly& a, const std::vector<uint8_t>& i) {
        unpack_t0(a, FixedView<kPolyT0Size>(i.data(), kPolyT0Size));
      },
      kPolyT0Size);
  check_round_trip(
      -kEta, kEta,
      [](std::vector<uint8_t>& o, const Poly& a) {
        pack_eta(std::span<uint8_t, kPolyEtaSize>(o.data(), kPolyEtaSize), a);
      },
      [](Poly& a, const std::vector<uint8_t>& i) {
        EXPECT_EQ(unpack_eta(a, FixedView<kPolyEtaSize>(i.data(), kPolyEtaSize)), 1u);
      },
      kPolyEtaSize);
  check_round_trip(
      -kGamma1 + 1, kGamma1,
      [](std::vector<uint8_t>& o, const Poly& a) {
        pack_z(std::span<uint8_t, kPolyZSize>(o.data(), kPolyZSize), a);
      },
      [](Poly& a, const std::vector<uint8_t>& i) {
        unpack_z(a, FixedView<kPolyZSize>(i.data(), kPolyZSize));
      },
      kPolyZSize);
}

// Bit order: coefficient 0 sits in the low bits of byte 0 (BitsToBytes is little-endian).
TEST(MlDsaPacking, BitOrderIsLeastSignificantFirst) {
  Poly t1{};
  t1[0] = 0x3ff;
  t1[1] = 0x001;
  std::array<uint8_t, kPolyT1Size> out{};
  pack_t1(out, t1);
  EXPECT_EQ(out[0], 0xff);
  EXPECT_EQ(out[1], 0x07);  // two high bits of t1[0], then bit 0 of t1[1] at bit 2
  EXPECT_EQ(out[2], 0x00);

  Poly z{};
  z.fill(kGamma1);  // packs as γ1 − z = 0
  z[0] = kGamma1 - 1;
  std::array<uint8_t, kPolyZSize> zb{};
  pack_z(zb, z);
  EXPECT_EQ(zb[0], 0x01);
  EXPECT_EQ(zb[1], 0x00);
}

// A secret-key nibble above 2η is out of range; exactly 2η (coefficient −η) is the last valid.
TEST(MlDsaPacking, EtaUnpackFlagsOutOfRangeNibbles) {
  for (const int nibble : {0, 8, 9, 15}) {
    std::array<uint8_t, kPolyEtaSize> bytes{};
    bytes.fill(0x44);                                 // coefficient 0 everywhere
    bytes[77] = static_cast<uint8_t>(0x40 | nibble);  // low nibble: coefficient 154
    Poly s{};
    const uint32_t ok = unpack_eta(s, bytes);
    EXPECT_EQ(ok, nibble <= 8 ? 1u : 0u) << nibble;
    EXPECT_EQ(s[154], kEta - nibble);
  }
}

// valid_signature_parts builds parts whose hints fill every slot: ω ones in all.
SignatureParts hint_parts(const std::vector<std::vector<size_t>>& ones) {
  SignatureParts parts{};
  parts.c_tilde.fill(0x5c);
  for (Poly& p : parts.z) {
    p.fill(3);
  }
  for (size_t i = 0; i < ones.size(); ++i) {
    for (const size_t j : ones[i]) {
      parts.h[i][j] = 1;
    }
  }
  return parts;
}

TEST(MlDsaPacking, SignatureRoundTripsWithHintLimits) {
  // ω ones spread over the polynomials, including index 0 and 255 and an empty polynomial.
  std::vector<std::vector<size_t>> ones(kK);
  ones[0] = {0, 255};
  for (size_t j = 0; j < kOmega - 2; ++j) {
    ones[2 + j % 4].push_back(j * 4 + 1);
  }
  for (auto& v : ones) {
    std::sort(v.begin(), v.end());
  }
  const SignatureParts parts = hint_parts(ones);
  ASSERT_EQ(hint_count(parts.h), kOmega);
  std::array<uint8_t, kSignatureSize> sig{};
  sig_encode(sig, parts);
  EXPECT_EQ(sig[kHintOffset + kOmega + 0], 2);  // cumulative counts
  EXPECT_EQ(sig[kHintOffset + kOmega + 1], 2);
  EXPECT_EQ(sig[kSignatureSize - 1], kOmega);
  SignatureParts decoded{};
  ASSERT_TRUE(sig_decode(decoded, sig));
  EXPECT_EQ(decoded.c_tilde, parts.c_tilde);
  EXPECT_EQ(decoded.z, parts.z);
  EXPECT_EQ(decoded.h, parts.h);
}

// Each malformation of HintBitUnpack's input must be rejected; the same bytes with the defect
// removed must decode.
TEST(MlDsaPacking, MalformedHintsAreRejected) {
  const SignatureParts parts = hint_parts({{3, 9}, {}, {0, 1, 200}, {}, {}, {17}});
  std::array<uint8_t, kSignatureSize> base{};
  sig_encode(base, parts);
  SignatureParts scratch{};
  ASSERT_TRUE(sig_decode(scratch, base));
  const size_t y = kHintOffset;
  const size_t counts = y + kOmega;
  struct Case {
    const char* name;
    std::function<void(std::array<uint8_t, kSignatureSize>&)> mutate;
  };
  const std::vector<Case> cases = {
      {"indices equal within a polynomial", [&](auto& s) { s[y + 1] = s[y + 0]; }},
      {"indices decreasing within a polynomial", [&](auto& s) { std::swap(s[y + 0], s[y + 1]); }},
      {"cumulative count decreases", [&](auto& s) { s[counts + 1] = 1; }},
      {"cumulative count above omega", [&](auto& s) { s[counts + 5] = kOmega + 1; }},
      {"count 255 (reads past the index area)", [&](auto& s) { s[counts + 5] = 255; }},
      {"non-zero unused index byte", [&](auto& s) { s[y + kOmega - 1] = 1; }},
      {"non-zero byte right after the last index", [&](auto& s) { s[y + 6] = 0x80; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = base;
    c.mutate(sig);
    EXPECT_FALSE(sig_decode(scratch, sig));
  }
  // Indices may repeat across polynomials (3 in polynomial 0 and 1 in polynomial 2 are fine), and
  // a later polynomial may restart low: already covered by base. Moving the last index of
  // polynomial 2 into polynomial 3 keeps the encoding valid.
  auto moved = base;
  moved[counts + 2] = 4;
  ASSERT_TRUE(sig_decode(scratch, moved));
  EXPECT_EQ(scratch.h[3][200], 1);
  EXPECT_EQ(scratch.h[2][200], 0);
}

TEST(MlDsaPacking, SecretKeyRoundTripsAndChecksRanges) {
  std::mt19937_64 rng(6);
  Wiped<SecretKeyParts> parts;
  for (size_t i = 0; i < kSeedSize; ++i) {
    parts->rho[i] = static_cast<uint8_t>(i);
    parts->key[i] = static_cast<uint8_t>(0x80 + i);
  }
  parts->tr.fill(0x77);
  for (Poly& p : parts->s1) {
    p = random_poly(rng, kEta);
  }
  for (Poly& p : parts->s2) {
    p = random_poly(rng, kEta);
  }
  for (Poly& p : parts->t0) {
    for (int32_t& x : p) {
      x = static_cast<int32_t>(rng() % (1 << kD)) - (1 << 12) + 1;
    }
  }
  std::array<uint8_t, kSecretKeySize> sk{};
  sk_encode(sk, *parts);
  Wiped<SecretKeyParts> decoded;
  ASSERT_EQ(sk_decode(*decoded, sk), 1u);
  EXPECT_EQ(decoded->rho, parts->rho);
  EXPECT_EQ(decoded->key, parts->key);
  EXPECT_EQ(decoded->tr, parts->tr);
  EXPECT_EQ(decoded->s1, parts->s1);
  EXPECT_EQ(decoded->s2, parts->s2);
  EXPECT_EQ(decoded->t0, parts->t0);
  // A nibble of 9 in s1 or s2 is out of range; the t0 area accepts every bit pattern.
  for (const size_t offset : {size_t{128}, size_t{128 + 5 * 128 - 1}, size_t{128 + 11 * 128 - 1}}) {
    auto bad = sk;
    bad[offset] = 0x99;
    EXPECT_EQ(sk_decode(*decoded, bad), 0u) << offset;
  }
  auto t0_ones = sk;
  std::fill(t0_ones.begin() + 128 + 11 * 128, t0_ones.end(), 0xff);
  EXPECT_EQ(sk_decode(*decoded, t0_ones), 1u);
  EXPECT_EQ(decoded->t0[0][0], (1 << 12) - 8191);
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
