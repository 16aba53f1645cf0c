// The vector backends of ML-DSA-65 (backend.h) against the portable one, entry by entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "nemb-base/secret.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/backend.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/mldsa/ntt.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly_vec.h"
#include "nemb-crypto/mldsa/rounding.h"
#include "nemb-crypto/mldsa/sampling.h"
#include "nemb-crypto/tests/mldsa_test_util.h"
#include "testing/hex.h"
#include "testing/isa_test.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test::Hex;
using test_util::random_poly;

// Each entry of a vector table (AVX2, AVX-512) must give exactly the portable entry's values (not
// only congruent ones, except where noted): both feed the same encodings. The inputs cover the
// edges of each entry's input range.
class MlDsaBackend : public testing::TestWithParam<Isa> {
 protected:
  const Backend& fast() const { return backend_for(GetParam()); }
  const Backend& reference() const { return backend_for(Isa::kPortable); }
};

std::vector<Isa> vector_isas() {
  std::vector<Isa> out;
  for (const Isa isa : supported_isas()) {
    if (isa != Isa::kPortable) {
      out.push_back(isa);
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Isas, MlDsaBackend, testing::ValuesIn(vector_isas()), test::isa_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MlDsaBackend);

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

TEST_P(MlDsaBackend, TransformsMatchPortable) {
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

// The AVX-512 transforms do the AVX2 arithmetic on wider registers: the very same integers.
TEST_P(MlDsaBackend, WideTransformsMatchAvx2) {
  if (GetParam() != Isa::kAvx512) {
    GTEST_SKIP() << "compares the AVX-512 table with the AVX2 one";
  }
  const Backend& avx2 = backend_for(Isa::kAvx2);
  std::mt19937_64 rng(22);
  for (const Poly& input : edge_polys(rng, kQ - 1, 50)) {
    Poly a = input;
    Poly b = input;
    fast().ntt(a);
    avx2.ntt(b);
    ASSERT_EQ(a, b);
    a = input;
    b = input;
    fast().inv_ntt_to_mont(a);
    avx2.inv_ntt_to_mont(b);
    ASSERT_EQ(a, b);
  }
}

TEST_P(MlDsaBackend, ProductsMatchPortable) {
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

TEST_P(MlDsaBackend, CoefficientOperationsMatchPortable) {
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
TEST_P(MlDsaBackend, RoundingMatchesPortableEverywhere) {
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
TEST_P(MlDsaBackend, LowBitsVerdictAtTheBound) {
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

TEST_P(MlDsaBackend, RejectionSamplersMatchPortable) {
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

TEST_P(MlDsaBackend, PackingsMatchPortable) {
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
TEST_P(MlDsaBackend, BallFromMapsMatchesPortable) {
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
TEST_P(MlDsaBackend, KeysAgreeAcrossBackends) {
  std::array<uint8_t, kSeedSize> xi{};
  xi.fill(0x31);
  const KeyPair a = key_gen_internal(xi, GetParam());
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

}  // namespace
}  // namespace nemb::crypto::mldsa65
