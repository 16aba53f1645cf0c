// Tests of ML-DSA-65: the arithmetic layers against literal forms of FIPS 204's definitions, the
// encodings, and (further down) the operations against the known-answer vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/bounds.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/field.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"
#include "nemb-crypto/mldsa/rounding.h"
#include "nemb-crypto/mldsa/sampling.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/isa_test.h"
#include "testing/vector_file.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test::fixed;
using test::Hex;

// mod_q returns a mod q in [0, q) for any 64-bit a.
int64_t mod_q(int64_t a) {
  const int64_t r = a % kQ;
  return r < 0 ? r + kQ : r;
}

// mod_pm returns a mod± alpha for even alpha: the representative in (−alpha/2, alpha/2].
int32_t mod_pm(int64_t a, int64_t alpha) {
  int64_t r = a % alpha;
  if (r < 0) {
    r += alpha;
  }
  if (r > alpha / 2) {
    r -= alpha;
  }
  return static_cast<int32_t>(r);
}

// 2^32 mod q and its inverse, for checking Montgomery results.
const int64_t kR = (int64_t{1} << 32) % kQ;

TEST(MlDsaField, MontgomeryReduceAtItsRangeLimits) {
  std::mt19937_64 rng(1);
  const int64_t limit = (int64_t{1} << 31) * kQ - 1;
  std::vector<int64_t> inputs = {0, 1, -1, kQ, -kQ, limit, -limit};
  for (int i = 0; i < 10000; ++i) {
    inputs.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * limit + 1)) - limit);
  }
  for (const int64_t a : inputs) {
    const int32_t r = montgomery_reduce(a);
    EXPECT_LT(r, kQ) << a;
    EXPECT_GT(r, -kQ) << a;
    // r · 2^32 ≡ a (mod q)
    EXPECT_EQ(mod_q(mod_q(r) * kR), mod_q(a)) << a;
  }
}

TEST(MlDsaField, Reduce32FreezeAndCenter) {
  const int32_t limit = (1 << 30) + ((1 << 30) - (1 << 22) - 1);  // 2^31 − 2^22 − 1
  for (const int32_t a : {0, 1, -1, kQ - 1, kQ, -kQ, 2 * kQ, limit, -limit, 123456789}) {
    const int32_t r = reduce32(a);
    EXPECT_LE(std::abs(r), (1 << 22) + (1 << 21)) << a;
    EXPECT_EQ(mod_q(r), mod_q(a)) << a;
    EXPECT_EQ(freeze(a), mod_q(a)) << a;
  }
  EXPECT_EQ(center(0), 0);
  EXPECT_EQ(center((kQ - 1) / 2), (kQ - 1) / 2);
  EXPECT_EQ(center((kQ + 1) / 2), -(kQ - 1) / 2);
  EXPECT_EQ(center(kQ - 1), -1);
  EXPECT_EQ(abs_value(-5), 5);
  EXPECT_EQ(abs_value(7), 7);
}

#ifdef NEMB_CHECK_BOUNDS
// In builds with assertions every backend checks the ranges its contracts state (bounds.h): one
// past a bound, on either side of the call, faults on each variant.
TEST(MlDsaField, BackendsCheckTheirBounds) {
  for (const Isa isa : supported_isas()) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& backend = backend_for(isa);
    Poly a{};
    a[3] = -kQ;  // NTT input must lie in (-q, q)
    EXPECT_THROW(backend.ntt(a), InternalFault);
    Poly w1{};
    w1[0] = 16;  // w1 must lie in [0, 15]
    std::array<uint8_t, kPolyW1Size> packed;
    EXPECT_THROW(backend.pack_w1(packed, w1), InternalFault);
    w1[0] = 15;
    EXPECT_NO_THROW(backend.pack_w1(packed, w1));
  }
}
#endif

// First entries of the zetas table of FIPS 204, Appendix B.
TEST(MlDsaNtt, ZetaTableMatchesAppendixB) {
  const std::array<int32_t, 4> expected = {1, 4808194, 3765607, 3761513};
  for (size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(freeze(montgomery_reduce(zeta_mont(m))), expected[m]) << m;
  }
}

// negacyclic_product is the schoolbook product in Z_q[X]/(X^256 + 1).
Poly negacyclic_product(const Poly& a, const Poly& b) {
  std::array<int64_t, kN> acc{};
  for (size_t i = 0; i < kN; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      const int64_t p = static_cast<int64_t>(a[i]) * b[j] % kQ;
      if (i + j < kN) {
        acc[i + j] += p;
      } else {
        acc[i + j - kN] -= p;
      }
    }
  }
  Poly out{};
  for (size_t i = 0; i < kN; ++i) {
    out[i] = static_cast<int32_t>(mod_q(acc[i]));
  }
  return out;
}

Poly random_poly(std::mt19937_64& rng, int32_t bound) {
  Poly p{};
  for (int32_t& x : p) {
    // 2·bound + 1 in 64 bits: the bounds reach 2^31 − 2^22.
    const uint64_t span = 2 * static_cast<uint64_t>(bound) + 1;
    x = static_cast<int32_t>(static_cast<int64_t>(rng() % span) - bound);
  }
  return p;
}

// The NTT route (forward, pointwise Montgomery product, inverse with the Montgomery factor) must
// give the schoolbook product, for inputs at the ranges the signing code uses.
TEST(MlDsaNtt, ProductMatchesSchoolbook) {
  std::mt19937_64 rng(2);
  const std::array<std::pair<int32_t, int32_t>, 3> bounds = {
      {{kQ - 1, kQ - 1}, {kGamma1, 1}, {(1 << 12), kEta}}};
  for (const auto& [bound_a, bound_b] : bounds) {
    const Poly a = random_poly(rng, bound_a);
    const Poly b = random_poly(rng, bound_b);
    Poly a_hat = a;
    Poly b_hat = b;
    ntt(a_hat);
    ntt(b_hat);
    for (const int32_t x : a_hat) {
      ASSERT_LT(std::abs(x), 9 * kQ);
    }
    Poly c{};
    poly_pointwise_montgomery(c, a_hat, b_hat);
    inv_ntt_to_mont(c);
    for (const int32_t x : c) {
      ASSERT_LT(std::abs(x), kQ);
    }
    poly_freeze(c);
    EXPECT_EQ(c, negacyclic_product(a, b)) << bound_a << " " << bound_b;
  }
}

// The matrix product accumulates five products per entry before reducing.
TEST(MlDsaNtt, MatrixMultiplyMatchesSchoolbook) {
  std::mt19937_64 rng(3);
  Matrix a_hat{};
  PolyVecL v{};
  for (auto& row : a_hat) {
    for (Poly& p : row) {
      for (int32_t& x : p) {
        x = static_cast<int32_t>(rng() % kQ);  // ExpandA output, already in the NTT domain
      }
    }
  }
  for (Poly& p : v) {
    p = random_poly(rng, kGamma1);
  }
  PolyVecL v_hat = v;
  ntt_vec(v_hat);
  PolyVecK t_hat{};
  matrix_multiply(t_hat, a_hat, v_hat);
  inv_ntt_to_mont_vec(t_hat);
  for (size_t r = 0; r < 2; ++r) {  // two rows keep the schoolbook cost down
    std::array<int64_t, kN> expected{};
    for (size_t s = 0; s < kL; ++s) {
      Poly a = a_hat[r][s];
      // a_hat is an NTT-domain value; its polynomial is inv_ntt(a_hat) (scaled back by 2^−32).
      inv_ntt_to_mont(a);
      for (int32_t& x : a) {
        x = montgomery_reduce(x);
      }
      const Poly prod = negacyclic_product(a, v[s]);
      for (size_t i = 0; i < kN; ++i) {
        expected[i] += prod[i];
      }
    }
    Poly got = t_hat[r];
    poly_freeze(got);
    for (size_t i = 0; i < kN; ++i) {
      ASSERT_EQ(got[i], mod_q(expected[i])) << r << " " << i;
    }
  }
}

// Exhaustive over [0, q): the constant-time Decompose against the literal Algorithm 36.
TEST(MlDsaRounding, DecomposeMatchesDefinitionEverywhere) {
  for (int32_t r = 0; r < kQ; ++r) {
    int32_t r0 = mod_pm(r, 2 * kGamma2);
    int32_t r1 = 0;
    if (r - r0 == kQ - 1) {
      r0 -= 1;
    } else {
      r1 = (r - r0) / (2 * kGamma2);
    }
    const RoundedPair got = decompose(r);
    if (got.r1 != r1 || got.r0 != r0) {
      FAIL() << "r = " << r << ": got (" << got.r1 << ", " << got.r0 << "), want (" << r1 << ", "
             << r0 << ")";
    }
  }
}

TEST(MlDsaRounding, Power2RoundMatchesDefinitionEverywhere) {
  for (int32_t r = 0; r < kQ; ++r) {
    const int32_t r0 = mod_pm(r, 1 << kD);
    const RoundedPair got = power2round(r);
    if (got.r0 != r0 || got.r1 != (r - r0) >> kD) {
      FAIL() << "r = " << r;
    }
  }
}

// FIPS 204, Lemma 2 (Section 2.4 / 7.4): UseHint(MakeHint(z, r), r) = HighBits(r + z) for
// ||z||∞ ≤ γ2. Checked around every boundary of the rounding and at random points.
TEST(MlDsaRounding, UseHintRecoversHighBits) {
  std::mt19937_64 rng(4);
  std::vector<int32_t> rs = {0,       1,           kQ - 1,           kQ - 2,
                             kGamma2, kGamma2 + 1, kQ - 1 - kGamma2, kQ - kGamma2};
  for (int32_t m = 1; m < 16; ++m) {
    for (int32_t d = -2; d <= 2; ++d) {
      rs.push_back(m * 2 * kGamma2 + kGamma2 + d);
      rs.push_back(m * 2 * kGamma2 + d);
    }
  }
  for (int i = 0; i < 2000; ++i) {
    rs.push_back(static_cast<int32_t>(rng() % kQ));
  }
  const std::vector<int32_t> zs = {0, 1, -1, kGamma2, -kGamma2, kGamma2 - 1, -kGamma2 + 1, 7};
  for (const int32_t r : rs) {
    for (int32_t z : zs) {
      for (int k = 0; k < 2; ++k) {
        const int32_t r_plus_z = static_cast<int32_t>(mod_q(int64_t{r} + z));
        const int32_t h = make_hint(r_plus_z, r);
        EXPECT_EQ(h, high_bits(r) != high_bits(r_plus_z) ? 1 : 0);
        EXPECT_EQ(use_hint(h, r), high_bits(r_plus_z)) << r << " " << z;
        z = static_cast<int32_t>(rng() % (2 * kGamma2 + 1)) - kGamma2;
      }
    }
  }
}

// ---- Encodings ---------------------------------------------------------------------------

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

constexpr size_t kHintOffset = kSignatureSize - kOmega - kK;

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

// ---- Sampling ----------------------------------------------------------------------------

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

// ---- The AVX2 backend against the portable one -------------------------------------------

// Each entry of the AVX2 table must give exactly the portable entry's values (not only congruent
// ones, except where noted): both feed the same encodings. The inputs cover the edges of each
// entry's input range.
class MlDsaAvx2 : public testing::Test {
 protected:
  void SetUp() override {
    if (!isa_supported(Isa::kAvx2)) {
      GTEST_SKIP() << "the processor does not support AVX2";
    }
  }
  const Backend& fast() const { return backend_for(Isa::kAvx2); }
  const Backend& reference() const { return backend_for(Isa::kPortable); }
};

// edge_polys returns polynomials with coefficients in [−bound, bound]: the ends, alternating ends
// and random values.
std::vector<Poly> edge_polys(std::mt19937_64& rng, int32_t bound, size_t random_count) {
  std::vector<Poly> out;
  Poly p{};
  p.fill(bound);
  out.push_back(p);
  p.fill(-bound);
  out.push_back(p);
  for (size_t i = 0; i < kN; ++i) {
    p[i] = i % 3 == 0 ? bound : i % 3 == 1 ? -bound : 0;
  }
  out.push_back(p);
  for (size_t i = 0; i < random_count; ++i) {
    out.push_back(random_poly(rng, bound));
  }
  return out;
}

TEST_F(MlDsaAvx2, TransformsMatchPortable) {
  std::mt19937_64 rng(21);
  // Both transforms give congruent values (they multiply by another method), the forward one
  // below 11q and the inverse one below q in magnitude.
  for (const Poly& input : edge_polys(rng, kQ - 1, 50)) {
    Poly a = input;
    Poly b = input;
    fast().ntt(a);
    reference().ntt(b);
    for (size_t i = 0; i < kN; ++i) {
      ASSERT_LT(std::abs(a[i]), 11 * kQ) << i;
      ASSERT_EQ(freeze(reduce32(a[i])), freeze(reduce32(b[i]))) << i;
    }
    a = input;
    b = input;
    fast().inv_ntt_to_mont(a);
    reference().inv_ntt_to_mont(b);
    for (size_t i = 0; i < kN; ++i) {
      ASSERT_LT(std::abs(a[i]), kQ) << i;
      ASSERT_EQ(freeze(a[i]), freeze(b[i])) << i;
    }
  }
}

TEST_F(MlDsaAvx2, ProductsMatchPortable) {
  std::mt19937_64 rng(22);
  const std::vector<Poly> small = edge_polys(rng, kQ - 1, 6);
  const std::vector<Poly> large = edge_polys(rng, 11 * kQ - 1, 6);
  for (size_t i = 0; i < small.size(); ++i) {
    Poly a{};
    Poly b{};
    fast().pointwise_montgomery(a, large[i], small[i]);
    reference().pointwise_montgomery(b, large[i], small[i]);
    ASSERT_EQ(a, b) << i;
  }
  // Â has coefficients in [0, q); the vectors reach 11q in magnitude.
  for (int round = 0; round < 4; ++round) {
    Matrix a_hat{};
    for (auto& row : a_hat) {
      for (Poly& p : row) {
        for (int32_t& x : p) {
          x = round == 0 ? kQ - 1 : static_cast<int32_t>(rng() % kQ);
        }
      }
    }
    PolyVecL v{};
    PolyVecK t{};
    for (size_t s = 0; s < kL; ++s) {
      v[s] = large[(s + static_cast<size_t>(round)) % large.size()];
    }
    for (size_t r = 0; r < kK; ++r) {
      t[r] = small[(r + static_cast<size_t>(round)) % small.size()];
    }
    const Poly& c = large[static_cast<size_t>(round)];
    PolyVecK got{};
    PolyVecK want{};
    fast().matrix_multiply(got, a_hat, v);
    reference().matrix_multiply(want, a_hat, v);
    ASSERT_EQ(got, want) << round;
    fast().matrix_multiply_sub(got, a_hat, v, c, t);
    reference().matrix_multiply_sub(want, a_hat, v, c, t);
    ASSERT_EQ(got, want) << round;
  }
}

TEST_F(MlDsaAvx2, CoefficientOperationsMatchPortable) {
  std::mt19937_64 rng(23);
  const int32_t reduce_limit = (1 << 30) + ((1 << 30) - (1 << 22) - 1);  // 2^31 − 2^22 − 1
  for (const Poly& input : edge_polys(rng, reduce_limit, 20)) {
    Poly a = input;
    Poly b = input;
    fast().reduce32(a);
    reference().reduce32(b);
    ASSERT_EQ(a, b);
  }
  const std::vector<Poly> below_q = edge_polys(rng, kQ - 1, 20);
  const std::vector<Poly> y = edge_polys(rng, kGamma1, 20);
  for (size_t i = 0; i < below_q.size(); ++i) {
    Poly a = below_q[i];
    Poly b = below_q[i];
    fast().center(a);
    reference().center(b);
    ASSERT_EQ(a, b);
    a = below_q[i];
    b = below_q[i];
    fast().add_centered(a, y[i]);
    reference().add_centered(b, y[i]);
    ASSERT_EQ(a, b);
  }
  // exceeds at the bound: one coefficient at ±(bound − 1), ±bound, or far above, anywhere.
  const int32_t bound = kGamma1 - kBeta;
  for (const int32_t value : {bound - 1, -(bound - 1), bound, -bound, kQ, -kQ, 0}) {
    for (const size_t position : {size_t{0}, size_t{7}, size_t{8}, size_t{255}}) {
      Poly a{};
      a[position] = value;
      const uint32_t expected = std::abs(value) >= bound ? 1 : 0;
      EXPECT_EQ(fast().exceeds(a, bound), expected) << value << " at " << position;
      EXPECT_EQ(reference().exceeds(a, bound), expected) << value << " at " << position;
    }
  }
}

// Every r in (−q, q) goes through the rounding entries, 256 at a time.
TEST_F(MlDsaAvx2, RoundingMatchesPortableEverywhere) {
  std::mt19937_64 rng(24);
  for (int32_t start = -kQ + 1; start < kQ; start += static_cast<int32_t>(kN)) {
    Poly w{};
    Poly h{};
    Poly s2{};
    Poly cs2{};
    for (size_t i = 0; i < kN; ++i) {
      w[i] = std::min(start + static_cast<int32_t>(i), kQ - 1);
      h[i] = static_cast<int32_t>(rng() & 1);
      s2[i] = static_cast<int32_t>(rng() % (2 * kEta + 1)) - kEta;
      cs2[i] = static_cast<int32_t>(rng() % (2 * kBeta + 1)) - kBeta;
    }
    Poly w1_fast{};
    Poly w1_ref{};
    Poly w_fast = w;
    Poly w_ref = w;
    fast().high_bits(w1_fast, w_fast);
    reference().high_bits(w1_ref, w_ref);
    ASSERT_EQ(w1_fast, w1_ref) << start;
    ASSERT_EQ(w_fast, w_ref) << start;

    fast().use_hint(w1_fast, h, w);
    reference().use_hint(w1_ref, h, w);
    ASSERT_EQ(w1_fast, w1_ref) << start;

    Poly t0_fast{};
    Poly t0_ref{};
    fast().power2round(w1_fast, t0_fast, w, s2);
    reference().power2round(w1_ref, t0_ref, w, s2);
    ASSERT_EQ(w1_fast, w1_ref) << start;
    ASSERT_EQ(t0_fast, t0_ref) << start;

    // w is in [0, q) here; subtracting a small cs2 moves some coefficients across the low-bits
    // bound, so both verdicts occur.
    const uint32_t bad_fast = fast().subtract_low_bits(w_fast, cs2);
    const uint32_t bad_ref = reference().subtract_low_bits(w_ref, cs2);
    ASSERT_EQ(bad_fast, bad_ref) << start;
    ASSERT_EQ(w_fast, w_ref) << start;

    const uint32_t ones_fast = fast().make_hint(w1_fast, w_ref, w);
    const uint32_t ones_ref = reference().make_hint(w1_ref, w_ref, w);
    ASSERT_EQ(ones_fast, ones_ref) << start;
    ASSERT_EQ(w1_fast, w1_ref) << start;
  }
}

// The verdicts of subtract_low_bits at its bound: |r0| = γ2 − β − 1 passes, γ2 − β fails.
TEST_F(MlDsaAvx2, LowBitsVerdictAtTheBound) {
  struct Case {
    int32_t r;
    uint32_t bad;
  };
  const int32_t alpha = 2 * kGamma2;
  const Case cases[] = {
      {3 * alpha + (kGamma2 - kBeta - 1), 0},
      {3 * alpha - (kGamma2 - kBeta - 1), 0},
      {3 * alpha + (kGamma2 - kBeta), 1},
      {3 * alpha - (kGamma2 - kBeta), 1},
      {kQ - 1, 0},  // r0 = −1 after the wrap of Decompose
      {0, 0},
  };
  for (const Backend* backend : {&fast(), &reference()}) {
    for (const Case& c : cases) {
      Poly w{};
      w[100] = c.r;
      const Poly zero{};
      EXPECT_EQ(backend->subtract_low_bits(w, zero), c.bad) << isa_name(backend->isa) << " " << c.r;
    }
  }
}

TEST_F(MlDsaAvx2, RejectionSamplersMatchPortable) {
  std::mt19937_64 rng(25);
  const std::vector<size_t> byte_counts = {0, 1, 3, 23, 24, 31, 32, 33, 56, 168, 170, 840};
  const std::vector<size_t> room = {0, 1, 7, 8, 9, 15, 16, 17, 100, 256};
  for (const size_t count : byte_counts) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
      // Every third byte is often 0xff, which makes its group a rejected candidate for RejNTTPoly.
      bytes[i] = (i % 3 == 2 && (rng() & 1) != 0) ? 0xff : static_cast<uint8_t>(rng());
    }
    for (const size_t n : room) {
      std::vector<int32_t> got(n + 8, -1);  // room for n, and a margin that must stay untouched
      std::vector<int32_t> want(n + 8, -1);
      const size_t stored_fast = fast().rej_ntt(std::span<int32_t>(got.data(), n), bytes);
      const size_t stored_ref = reference().rej_ntt(std::span<int32_t>(want.data(), n), bytes);
      ASSERT_EQ(stored_fast, stored_ref) << count << " bytes, room " << n;
      for (size_t i = n; i < n + 8; ++i) {
        ASSERT_EQ(got[i], -1) << "written past the room at " << i;
      }
      got.resize(stored_ref);
      want.resize(stored_ref);
      ASSERT_EQ(got, want) << count << " bytes, room " << n;

      std::vector<int32_t> got_eta(n + 8, -1);
      std::vector<int32_t> want_eta(n + 8, -1);
      const size_t eta_fast = fast().rej_eta(std::span<int32_t>(got_eta.data(), n), bytes);
      const size_t eta_ref = reference().rej_eta(std::span<int32_t>(want_eta.data(), n), bytes);
      ASSERT_EQ(eta_fast, eta_ref) << count << " bytes, room " << n;
      for (size_t i = n; i < n + 8; ++i) {
        ASSERT_EQ(got_eta[i], -1) << "written past the room at " << i;
      }
      got_eta.resize(eta_ref);
      want_eta.resize(eta_ref);
      ASSERT_EQ(got_eta, want_eta) << count << " bytes, room " << n;
    }
  }
}

TEST_F(MlDsaAvx2, PackingsMatchPortable) {
  std::mt19937_64 rng(26);
  for (int round = 0; round < 20; ++round) {
    std::array<uint8_t, kPolyZSize> bytes;
    for (uint8_t& b : bytes) {
      b = round == 0 ? 0xff : round == 1 ? 0x00 : static_cast<uint8_t>(rng());
    }
    Poly a{};
    Poly b{};
    fast().unpack_z(a, bytes);
    reference().unpack_z(b, bytes);
    ASSERT_EQ(a, b) << round;

    Poly w1{};
    for (int32_t& x : w1) {
      x = round == 0 ? 15 : static_cast<int32_t>(rng() % 16);
    }
    std::array<uint8_t, kPolyW1Size> packed_fast{};
    std::array<uint8_t, kPolyW1Size> packed_ref{};
    fast().pack_w1(packed_fast, w1);
    reference().pack_w1(packed_ref, w1);
    ASSERT_EQ(Hex(packed_fast), Hex(packed_ref)) << round;

    // z ∈ (−γ1, γ1] and t1 ∈ [0, 2^10), including both ends.
    Poly z{};
    Poly t1{};
    for (size_t i = 0; i < kN; ++i) {
      z[i] = round == 0   ? kGamma1
             : round == 1 ? -kGamma1 + 1
                          : static_cast<int32_t>(rng() % (2 * kGamma1)) - kGamma1 + 1;
      t1[i] = round == 0 ? 1023 : round == 1 ? 0 : static_cast<int32_t>(rng() % 1024);
    }
    std::array<uint8_t, kPolyZSize> z_fast{};
    std::array<uint8_t, kPolyZSize> z_ref{};
    fast().pack_z(z_fast, z);
    reference().pack_z(z_ref, z);
    ASSERT_EQ(Hex(z_fast), Hex(z_ref)) << round;
    std::array<uint8_t, kPolyT1Size> t1_fast{};
    std::array<uint8_t, kPolyT1Size> t1_ref{};
    fast().pack_t1(t1_fast, t1);
    reference().pack_t1(t1_ref, t1);
    ASSERT_EQ(Hex(t1_fast), Hex(t1_ref)) << round;
    // Any 320 bytes decode.
    std::array<uint8_t, kPolyT1Size> t1_bytes;
    for (uint8_t& byte : t1_bytes) {
      byte = round == 0 ? 0xff : static_cast<uint8_t>(rng());
    }
    fast().unpack_t1(a, t1_bytes);
    reference().unpack_t1(b, t1_bytes);
    ASSERT_EQ(a, b) << round;
  }
}

// Every pattern of SampleInBall's maps, a byte at a time, in every byte position.
TEST_F(MlDsaAvx2, BallFromMapsMatchesPortable) {
  std::mt19937_64 rng(27);
  for (uint32_t pattern = 0; pattern < 256; ++pattern) {
    BallMap nonzero{};
    BallMap negative{};
    for (size_t w = 0; w < 4; ++w) {
      for (size_t byte = 0; byte < 8; ++byte) {
        nonzero[w] |= static_cast<uint64_t>((pattern + 37 * byte + 11 * w) & 0xff) << (8 * byte);
      }
      negative[w] = nonzero[w] & rng();  // a subset of the non-zero positions
    }
    Poly a{};
    Poly b{};
    fast().ball_from_maps(a, nonzero, negative);
    reference().ball_from_maps(b, nonzero, negative);
    ASSERT_EQ(a, b) << pattern;
  }
}

// Keys made on one backend work on the other, with the same bytes everywhere.
TEST_F(MlDsaAvx2, KeysAgreeAcrossBackends) {
  std::array<uint8_t, kSeedSize> xi{};
  xi.fill(0x31);
  const KeyPair a = key_gen_internal(xi, Isa::kAvx2);
  const KeyPair b = key_gen_internal(xi, Isa::kPortable);
  EXPECT_EQ(Hex(a.public_key), Hex(b.public_key));
  const SecretArray<kSecretKeySize> sk = encode_signing_key(a.signing_key);
  EXPECT_EQ(Hex(sk.view()), Hex(encode_signing_key(b.signing_key).view()));
  const auto parsed = parse_signing_key(sk.view(), Isa::kPortable);
  ASSERT_TRUE(parsed.ok());
  const Bytes message = {1, 2, 3, 4};
  const Signature sig = sign(a.signing_key, message);
  EXPECT_EQ(Hex(sig), Hex(sign(*parsed, message)));
  const auto vk = parse_verifying_key(a.public_key, Isa::kPortable);
  ASSERT_TRUE(vk.ok());
  EXPECT_TRUE(verify(*vk, message, sig).ok());
}

// ---- Operations --------------------------------------------------------------------------

const std::array<uint8_t, kRandomSize> kZeroRnd{};

Bytes to_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }

struct Fixture {
  KeyPair pair;
  VerifyingKey vk;
};

Fixture make_fixture(uint8_t seed_byte, Isa isa) {
  std::array<uint8_t, kSeedSize> xi{};
  xi.fill(seed_byte);
  KeyPair pair = key_gen_internal(xi, isa);
  auto vk = parse_verifying_key(pair.public_key, isa);
  check(vk.ok(), "fixture key does not parse");
  return Fixture{std::move(pair), *vk};
}

// The tests of this suite make their keys for each instruction set the processor supports (the
// portable code, and AVX2 where available), so that each runs the whole algorithm.
class MlDsa65 : public testing::TestWithParam<Isa> {
 protected:
  Isa isa() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Isas, MlDsa65, testing::ValuesIn(supported_isas()), test::isa_test_name);

TEST_P(MlDsa65, SignsDeterministicallyAndVerifies) {
  const Fixture f = make_fixture(7, isa());
  const Bytes message = to_bytes(as_bytes("attack at dawn"));
  const Signature a = sign(f.pair.signing_key, message);
  const Signature b = sign(f.pair.signing_key, message);
  EXPECT_EQ(Hex(a), Hex(b));
  EXPECT_TRUE(verify(f.vk, message, a).ok());
  // The empty-context deterministic mode is sign_derand with an empty context and zero rnd.
  const auto c = sign_derand(f.pair.signing_key, {}, message, kZeroRnd);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(Hex(*c), Hex(a));
  // The framing is M′ = 0x00 ‖ |ctx| ‖ ctx ‖ M, and μ can be computed apart from signing.
  Bytes framed = {0x00, 0x00};
  framed.insert(framed.end(), message.begin(), message.end());
  EXPECT_EQ(Hex(sign_internal(f.pair.signing_key, framed, kZeroRnd)), Hex(a));
  EXPECT_TRUE(verify_internal(f.vk, framed, a).ok());
  const auto mu = compute_mu(f.vk, {}, message);
  ASSERT_TRUE(mu.ok());
  EXPECT_EQ(Hex(sign_internal_mu(f.pair.signing_key, *mu, kZeroRnd)), Hex(a));
  EXPECT_TRUE(verify_internal_mu(f.vk, *mu, a).ok());
  std::array<uint8_t, kMuSize> other_mu = *mu;
  other_mu[63] ^= 1;
  EXPECT_FALSE(verify_internal_mu(f.vk, other_mu, a).ok());
  // A different rnd gives a different, equally valid, signature.
  std::array<uint8_t, kRandomSize> rnd{};
  rnd[31] = 1;
  const auto d = sign_derand(f.pair.signing_key, {}, message, rnd);
  ASSERT_TRUE(d.ok());
  EXPECT_NE(Hex(*d), Hex(a));
  EXPECT_TRUE(verify(f.vk, message, *d).ok());
}

TEST_P(MlDsa65, EveryTamperedByteFailsVerification) {
  const Fixture f = make_fixture(8, isa());
  const Bytes message = to_bytes(as_bytes("message"));
  const Signature sig = sign(f.pair.signing_key, message);
  ASSERT_TRUE(verify(f.vk, message, sig).ok());
  // One byte of every region: c̃, the first and last byte of z, the hint indices and counts.
  for (const size_t offset : {size_t{0}, size_t{47}, size_t{48}, size_t{1000}, size_t{3247},
                              size_t{3248}, size_t{3300}, kSignatureSize - 1}) {
    Signature bad = sig;
    bad[offset] ^= 0x01;
    const auto r = verify(f.vk, message, bad);
    ASSERT_FALSE(r.ok()) << offset;
    EXPECT_EQ(r.error().kind, CryptoErrorKind::AuthenticationFailed) << offset;
  }
  for (const size_t i : {size_t{0}, message.size() - 1}) {
    Bytes m = message;
    m[i] ^= 0x80;
    EXPECT_FALSE(verify(f.vk, m, sig).ok()) << i;
  }
  // The context is bound too.
  const uint8_t ctx[1] = {0};
  EXPECT_FALSE(verify_with_context(f.vk, ctx, message, sig).ok());
  // Another key does not verify it.
  const Fixture other = make_fixture(9, isa());
  EXPECT_FALSE(verify(other.vk, message, sig).ok());
}

TEST_P(MlDsa65, LengthAndContextLimits) {
  const Fixture f = make_fixture(10, isa());
  const Bytes message = {1, 2, 3};
  const Signature sig = sign(f.pair.signing_key, message);
  for (const size_t size : {size_t{0}, kSignatureSize - 1, kSignatureSize + 1}) {
    Bytes s(sig.begin(), sig.end());
    s.resize(size);
    const auto r = verify(f.vk, message, s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::InvalidLength) << size;
    EXPECT_EQ(r.error().expected, kSignatureSize);
  }
  const Bytes ctx255(255, 0x42);
  const Bytes ctx256(256, 0x42);
  const auto signed255 = sign_derand(f.pair.signing_key, ctx255, message, kZeroRnd);
  ASSERT_TRUE(signed255.ok());
  EXPECT_TRUE(verify_with_context(f.vk, ctx255, message, *signed255).ok());
  const auto signed256 = sign_derand(f.pair.signing_key, ctx256, message, kZeroRnd);
  ASSERT_FALSE(signed256.ok());
  EXPECT_EQ(signed256.error().kind, CryptoErrorKind::InvalidParameter);
  const auto verified256 = verify_with_context(f.vk, ctx256, message, *signed255);
  ASSERT_FALSE(verified256.ok());
  EXPECT_EQ(verified256.error().kind, CryptoErrorKind::InvalidParameter);

  for (const size_t size : {size_t{0}, kPublicKeySize - 1, kPublicKeySize + 1}) {
    const Bytes pk(size, 0);
    const auto r = parse_verifying_key(pk, isa());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::InvalidLength);
  }
  for (const size_t size : {size_t{0}, kSecretKeySize - 1, kSecretKeySize + 1}) {
    const Bytes sk(size, 0);
    const auto r = parse_signing_key(sk, isa());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, CryptoErrorKind::InvalidLength);
  }
}

// Hints that decode to the same set in a different byte form must not verify: build the
// signature's hint section anew with a permutation or a duplicate.
TEST_P(MlDsa65, MalformedHintEncodingOfARealSignatureFails) {
  const Fixture f = make_fixture(11, isa());
  const Bytes message = to_bytes(as_bytes("hints"));
  // Find a message whose signature has at least two hints in one polynomial.
  Signature sig{};
  size_t first = 0;
  for (uint8_t n = 0;; ++n) {
    Bytes m = message;
    m.push_back(n);
    sig = sign(f.pair.signing_key, m);
    const size_t count0 = sig[kHintOffset + kOmega];
    if (count0 >= 2) {
      first = 0;
      Signature swapped = sig;
      std::swap(swapped[kHintOffset + first], swapped[kHintOffset + first + 1]);
      EXPECT_FALSE(verify(f.vk, m, swapped).ok());
      Signature repeated = sig;
      repeated[kHintOffset + first + 1] = repeated[kHintOffset + first];
      EXPECT_FALSE(verify(f.vk, m, repeated).ok());
      Signature padded = sig;
      const size_t total = sig[kSignatureSize - 1];
      if (total < kOmega) {
        padded[kHintOffset + total] = 0x01;
        EXPECT_FALSE(verify(f.vk, m, padded).ok());
      }
      EXPECT_TRUE(verify(f.vk, m, sig).ok());
      break;
    }
    ASSERT_LT(n, 200) << "no signature with two hints in the first polynomial";
  }
}

TEST_P(MlDsa65, SigningKeyEncodingRoundTrips) {
  const Fixture f = make_fixture(12, isa());
  const SecretArray<kSecretKeySize> sk = encode_signing_key(f.pair.signing_key);
  auto parsed = parse_signing_key(sk.view(), isa());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Hex(encode_signing_key(*parsed).view()), Hex(sk.view()));
  const Bytes message = {9};
  EXPECT_EQ(Hex(sign(*parsed, message)), Hex(sign(f.pair.signing_key, message)));
  EXPECT_EQ(Hex(encode_verifying_key(f.vk)), Hex(f.pair.public_key));
}

// ---- Known-answer vectors ----------------------------------------------------------------

using test::read_vectors;
using test::VectorCase;

class MlDsa65Vectors : public testing::TestWithParam<Isa> {
 protected:
  Isa isa() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Isas, MlDsa65Vectors, testing::ValuesIn(supported_isas()),
                         test::isa_test_name);

TEST_P(MlDsa65Vectors, AcvpKeyGen) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  for (VectorCase& v : read_vectors("mldsa65_acvp_keygen.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tg_id", "tc_id"});
    const Bytes xi = v.bytes("xi");
    const Bytes pk = v.bytes("pk");
    const Bytes sk = v.bytes("sk");
    const KeyPair pair = key_gen_internal(fixed<kSeedSize>(xi), isa());
    EXPECT_EQ(Hex(pair.public_key), Hex(pk));
    EXPECT_EQ(Hex(encode_signing_key(pair.signing_key).view()), Hex(sk));
    const auto parsed = parse_signing_key(sk, isa());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(Hex(encode_signing_key(*parsed).view()), Hex(sk));
    ++run;
  }
  EXPECT_EQ(run, 25u);
}

// run_acvp_siggen checks one ACVP sigGen record; it returns false for a skipped pre-hash one.
bool run_acvp_siggen(VectorCase& v, Isa isa) {
  v.ignore({"tg_id", "tc_id", "revision"});
  if (v.word("prehash") != "none") {
    v.skip();  // HashML-DSA is not implemented
    return false;
  }
  std::optional<SigningKey> key;
  std::optional<VerifyingKey> vk;
  const std::string key_format = v.word("key_format");
  if (key_format == "seed") {
    KeyPair pair = key_gen_internal(fixed<kSeedSize>(v.bytes("xi")), isa);
    vk = *parse_verifying_key(pair.public_key, isa);
    key = std::move(pair.signing_key);
  } else {
    EXPECT_EQ(key_format, "expanded");
    auto parsed = parse_signing_key(v.bytes("sk"), isa);
    EXPECT_TRUE(parsed.ok());
    if (!parsed.ok()) {
      return true;
    }
    key = std::move(*parsed);
  }
  const Bytes rnd = v.bytes("rnd");
  if (v.word("deterministic") == "yes") {
    EXPECT_EQ(Hex(rnd), Hex(kZeroRnd));
  }
  const Bytes expected = v.bytes("signature");
  const std::string interface = v.word("interface");
  const bool external_mu = v.word("external_mu") == "yes";
  if (interface == "external") {
    EXPECT_FALSE(external_mu);
    const Bytes context = v.bytes("context");
    const Bytes message = v.bytes("message");
    const auto sig = sign_derand(*key, context, message, fixed<kRandomSize>(rnd));
    EXPECT_TRUE(sig.ok());
    if (sig.ok()) {
      EXPECT_EQ(Hex(*sig), Hex(expected));
    }
    if (vk) {
      EXPECT_TRUE(verify_with_context(*vk, context, message, expected).ok());
    }
  } else {
    EXPECT_EQ(interface, "internal");
    if (external_mu) {
      const Bytes mu = v.bytes("mu");
      EXPECT_EQ(Hex(sign_internal_mu(*key, fixed<kMuSize>(mu), fixed<kRandomSize>(rnd))),
                Hex(expected));
      if (vk) {
        EXPECT_TRUE(verify_internal_mu(*vk, fixed<kMuSize>(mu), expected).ok());
      }
    } else {
      const Bytes message = v.bytes("message");
      EXPECT_EQ(Hex(sign_internal(*key, message, fixed<kRandomSize>(rnd))), Hex(expected));
      if (vk) {
        EXPECT_TRUE(verify_internal(*vk, message, expected).ok());
      }
    }
  }
  return true;
}

TEST_P(MlDsa65Vectors, AcvpSigGen) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  size_t skipped = 0;
  for (VectorCase& v : read_vectors("mldsa65_acvp_siggen.txt")) {
    SCOPED_TRACE(v.where());
    (run_acvp_siggen(v, isa()) ? run : skipped)++;
  }
  EXPECT_EQ(run, 90u);
  EXPECT_EQ(skipped, 17u);
}

TEST_P(MlDsa65Vectors, AcvpSigGenWithSeedKeys) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  size_t skipped = 0;
  for (VectorCase& v : read_vectors("mldsa65_acvp_tr1_siggen.txt")) {
    SCOPED_TRACE(v.where());
    (run_acvp_siggen(v, isa()) ? run : skipped)++;
  }
  EXPECT_EQ(run, 180u);
  EXPECT_EQ(skipped, 40u);
}

TEST_P(MlDsa65Vectors, AcvpSigVer) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  size_t skipped = 0;
  for (VectorCase& v : read_vectors("mldsa65_acvp_sigver.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tg_id", "tc_id"});
    if (v.word("prehash") != "none") {
      v.skip();  // HashML-DSA is not implemented
      ++skipped;
      continue;
    }
    SCOPED_TRACE(v.text("reason"));
    const auto vk = parse_verifying_key(v.bytes("pk"), isa());
    ASSERT_TRUE(vk.ok());
    const Bytes signature = v.bytes("signature");
    const bool expected = v.word("expected") == "valid";
    const std::string interface = v.word("interface");
    const bool external_mu = v.word("external_mu") == "yes";
    Status<CryptoError> result = fail(CryptoError::invalid_parameter());
    if (interface == "external") {
      result = verify_with_context(*vk, v.bytes("context"), v.bytes("message"), signature);
    } else if (external_mu) {
      result = verify_internal_mu(*vk, fixed<kMuSize>(v.bytes("mu")), signature);
    } else {
      result = verify_internal(*vk, v.bytes("message"), signature);
    }
    EXPECT_EQ(result.ok(), expected);
    ++run;
  }
  EXPECT_EQ(run, 45u);
  EXPECT_EQ(skipped, 11u);
}

// run_wycheproof_sign checks one Wycheproof signing record against the key given.
// result = invalid means the operation must fail: here only a context above 255 bytes reaches
// this point (key-level failures are handled by the caller).
void run_wycheproof_sign(VectorCase& v, const SigningKey& key, Isa isa) {
  const std::string flags = v.text("flags");
  const bool valid = v.word("result") == "valid";
  const Bytes pk = v.bytes("pk");
  const Bytes expected = v.bytes("signature");
  const Bytes rnd = v.bytes("rnd");
  if (v.word("deterministic") == "yes") {
    EXPECT_EQ(Hex(rnd), Hex(kZeroRnd));
  }
  const auto vk = parse_verifying_key(pk, isa);
  ASSERT_TRUE(vk.ok());
  if (v.word("interface") == "internal") {
    const Bytes mu = v.bytes("mu");
    const Signature sig = sign_internal_mu(key, fixed<kMuSize>(mu), fixed<kRandomSize>(rnd));
    EXPECT_TRUE(valid);
    EXPECT_EQ(Hex(sig), Hex(expected));
    EXPECT_TRUE(verify_internal_mu(*vk, fixed<kMuSize>(mu), sig).ok());
    return;
  }
  const Bytes context = v.bytes("context");
  const Bytes message = v.bytes("message");
  const auto sig = sign_derand(key, context, message, fixed<kRandomSize>(rnd));
  if (!valid) {
    EXPECT_NE(flags.find("InvalidContext"), std::string::npos);
    ASSERT_FALSE(sig.ok());
    EXPECT_EQ(sig.error().kind, CryptoErrorKind::InvalidParameter);
    EXPECT_TRUE(expected.empty());
    return;
  }
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(Hex(*sig), Hex(expected));
  const auto mu = compute_mu(*vk, context, message);
  ASSERT_TRUE(mu.ok());
  EXPECT_EQ(Hex(*mu), Hex(v.bytes("mu")));
  EXPECT_TRUE(verify_with_context(*vk, context, message, *sig).ok());
}

TEST_P(MlDsa65Vectors, WycheproofSignFromSeed) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  size_t bad_seed_length = 0;
  for (VectorCase& v : read_vectors("mldsa65_wycheproof_sign_seed.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source"});
    SCOPED_TRACE(v.text("comment"));
    const Bytes xi = v.bytes("xi");
    if (xi.size() != kSeedSize) {
      // A seed of another length cannot be passed at all: key_gen_internal takes exactly 32
      // bytes. The record must expect failure.
      EXPECT_EQ(v.word("result"), "invalid");
      EXPECT_EQ(v.text("flags"), "IncorrectPrivateKeyLength");
      v.skip();
      ++bad_seed_length;
      continue;
    }
    const KeyPair pair = key_gen_internal(fixed<kSeedSize>(xi), isa());
    if (v.has("pk") && !v.bytes("pk").empty()) {
      EXPECT_EQ(Hex(pair.public_key), Hex(v.bytes("pk")));
    }
    run_wycheproof_sign(v, pair.signing_key, isa());
    ++run;
  }
  EXPECT_EQ(run, 102u);
  EXPECT_EQ(bad_seed_length, 3u);
}

// In the expanded-key file, an invalid private key is one whose encoding has the wrong length
// (IncorrectPrivateKeyLength) or a coefficient of s1 or s2 outside [−η, η] (InvalidPrivateKey):
// both must be refused by parse_signing_key, with InvalidLength and InvalidParameter.
TEST_P(MlDsa65Vectors, WycheproofSignFromExpandedKey) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  size_t bad_keys = 0;
  for (VectorCase& v : read_vectors("mldsa65_wycheproof_sign_noseed.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source"});
    SCOPED_TRACE(v.text("comment"));
    const auto key = parse_signing_key(v.bytes("sk"), isa());
    const std::string flags = v.text("flags");
    if (flags == "IncorrectPrivateKeyLength" || flags == "InvalidPrivateKey") {
      EXPECT_EQ(v.word("result"), "invalid");
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error().kind, flags == "InvalidPrivateKey" ? CryptoErrorKind::InvalidParameter
                                                               : CryptoErrorKind::InvalidLength);
      v.skip();
      ++bad_keys;
      continue;
    }
    ASSERT_TRUE(key.ok());
    run_wycheproof_sign(v, *key, isa());
    ++run;
  }
  EXPECT_EQ(run, 74u);
  EXPECT_EQ(bad_keys, 4u);
}

TEST_P(MlDsa65Vectors, WycheproofVerify) {
  NEMB_REQUIRE_VECTORS();
  size_t valid_count = 0;
  size_t invalid_count = 0;
  for (VectorCase& v : read_vectors("mldsa65_wycheproof_verify.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source"});
    SCOPED_TRACE(v.text("comment"));
    const std::string flags = v.text("flags");
    const bool valid = v.word("result") == "valid";
    (valid ? valid_count : invalid_count)++;
    const auto vk = parse_verifying_key(v.bytes("pk"), isa());
    if (flags == "IncorrectPublicKeyLength") {
      EXPECT_FALSE(valid);
      ASSERT_FALSE(vk.ok());
      EXPECT_EQ(vk.error().kind, CryptoErrorKind::InvalidLength);
      v.skip();
      continue;
    }
    ASSERT_TRUE(vk.ok());
    const auto result =
        verify_with_context(*vk, v.bytes("context"), v.bytes("message"), v.bytes("signature"));
    ASSERT_EQ(result.ok(), valid);
    if (!valid) {
      CryptoErrorKind kind = CryptoErrorKind::AuthenticationFailed;
      if (flags == "IncorrectSignatureLength") {
        kind = CryptoErrorKind::InvalidLength;
      } else if (flags == "InvalidContext") {
        kind = CryptoErrorKind::InvalidParameter;
      }
      EXPECT_EQ(result.error().kind, kind);
    }
  }
  EXPECT_EQ(valid_count, 79u);
  EXPECT_EQ(invalid_count, 131u);
}

// The accumulated test: key generation from a SHAKE128 stream of seeds, deterministic signing of
// the empty message with the empty context, verification, and a SHAKE128 digest of every public
// key and signature.
TEST_P(MlDsa65Vectors, CctvAccumulated) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  for (VectorCase& v : read_vectors("mldsa65_cctv_accumulated.txt")) {
    SCOPED_TRACE(v.where());
    const uint64_t iterations = v.u64("iterations");
    if (iterations > 100) {
      // 10 000 iterations take about a minute in a Debug build, and 60 000 000 days; the 100
      // iteration record exercises the same recipe.
      v.skip();
      continue;
    }
    EXPECT_EQ(v.text("parameter_set"), "ML-DSA-65");
    const Bytes message = v.bytes("message");
    EXPECT_TRUE(v.bytes("context").empty());
    keccak::Sponge seeds = keccak::Sponge::shake128();
    seeds.finalize();
    keccak::Sponge digest = keccak::Sponge::shake128();
    for (uint64_t i = 0; i < iterations; ++i) {
      std::array<uint8_t, kSeedSize> xi;
      seeds.squeeze(xi);
      const KeyPair pair = key_gen_internal(xi, isa());
      digest.absorb(pair.public_key);
      const Signature sig = sign(pair.signing_key, message);
      digest.absorb(sig);
      const auto vk = parse_verifying_key(pair.public_key, isa());
      ASSERT_TRUE(vk.ok());
      ASSERT_TRUE(verify(*vk, message, sig).ok()) << i;
    }
    digest.finalize();
    std::array<uint8_t, 32> out;
    digest.squeeze(out);
    EXPECT_EQ(Hex(out), Hex(v.bytes("expected")));
    ++run;
  }
  EXPECT_EQ(run, 1u);
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
