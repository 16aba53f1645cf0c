#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/bounds.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/backend.h"
#include "nemb-crypto/mlkem/field.h"
#include "nemb-crypto/mlkem/mlkem768.h"
#include "nemb-crypto/mlkem/poly.h"
#include "nemb-crypto/mlkem/poly_vec.h"
#include "nemb-crypto/mlkem/sampling.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/isa_test.h"
#include "testing/vector_file.h"

namespace nemb::crypto::mlkem768 {
namespace {

using test::fixed;
using test::Hex;
using test::read_vectors;
using test::VectorCase;

Hex hex(const SharedSecret& k) { return Hex(k.view()); }
template <size_t N>
Hex hex(const SecretArray<N>& k) {
  return Hex(k.view());
}

// expect_key_pair checks that (d, z) generates exactly ek and dk.
void expect_key_pair(const Bytes& d, const Bytes& z, const Bytes& ek, const Bytes& dk, Isa isa) {
  const DecapsulationKey key = key_gen_internal(fixed<32>(d), fixed<32>(z), isa);
  EXPECT_EQ(Hex(key.encapsulation_key().bytes()), Hex(ek));
  EXPECT_EQ(hex(key.bytes()), Hex(dk));
}

// expect_decaps checks that the expanded key dk passes its checks and decapsulates c to k.
void expect_decaps(const Bytes& dk, const Bytes& c, const Bytes& k, Isa isa) {
  const auto key = parse_decapsulation_key(dk, isa);
  ASSERT_TRUE(key) << message(key.error());
  const auto shared = decaps(*key, c);
  ASSERT_TRUE(shared) << message(shared.error());
  EXPECT_EQ(hex(*shared), Hex(k));
}

// expect_encaps checks that ek passes its checks and encapsulates m to (c, k).
void expect_encaps(const Bytes& ek, const Bytes& m, const Bytes& c, const Bytes& k, Isa isa) {
  const auto key = parse_encapsulation_key(ek, isa);
  ASSERT_TRUE(key) << message(key.error());
  const Encapsulation enc = encaps_internal(*key, fixed<32>(m));
  EXPECT_EQ(Hex(enc.ciphertext), Hex(c));
  EXPECT_EQ(hex(enc.shared_secret), Hex(k));
}

// Every vector test runs once per variant the machine supports (portable, AVX2).
class MlKem768Vectors : public ::testing::TestWithParam<Isa> {};

INSTANTIATE_TEST_SUITE_P(Isas, MlKem768Vectors, ::testing::ValuesIn(supported_isas()),
                         test::isa_test_name);

TEST_P(MlKem768Vectors, AcvpKeyGen) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_acvp_keygen.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tg_id", "tc_id"});
    expect_key_pair(v.bytes("d"), v.bytes("z"), v.bytes("ek"), v.bytes("dk"), isa);
    ++count;
  }
  EXPECT_EQ(count, 25u);
}

TEST_P(MlKem768Vectors, AcvpEncap) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_acvp_encap.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"revision", "tg_id", "tc_id"});
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    expect_encaps(v.bytes("ek"), v.bytes("m"), c, k, isa);
    // The matching expanded key takes the ciphertext back to the same secret.
    expect_decaps(v.bytes("dk"), c, k, isa);
    ++count;
  }
  EXPECT_EQ(count, 50u);
}

// Valid and modified ciphertexts, with the key given expanded or as (d, z); the modified ones
// exercise implicit rejection.
TEST_P(MlKem768Vectors, AcvpDecap) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_acvp_decap.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"revision", "tg_id", "tc_id", "reason"});
    const std::string format = v.word("key_format");
    const Bytes dk = v.bytes("dk");
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    if (v.has("d")) {
      expect_key_pair(v.bytes("d"), v.bytes("z"), v.bytes("ek"), dk, isa);
    } else {
      ASSERT_EQ(format, "expanded");
      v.ignore({"ek"});
    }
    if (format == "seed") {
      const DecapsulationKey key =
          key_gen_internal(fixed<32>(v.bytes("d")), fixed<32>(v.bytes("z")), isa);
      EXPECT_EQ(hex(decaps_internal(key, fixed<kCiphertextSize>(c))), Hex(k));
    } else {
      ASSERT_EQ(format, "expanded");
      expect_decaps(dk, c, k, isa);
    }
    ++count;
  }
  EXPECT_EQ(count, 30u);
}

TEST_P(MlKem768Vectors, AcvpKeyCheck) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_acvp_keycheck.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"revision", "tg_id", "tc_id", "reason"});
    const std::string check_kind = v.word("check");
    const bool valid = v.word("expected") == "valid";
    if (check_kind == "ek") {
      v.ignore({"dk"});
      const auto key = parse_encapsulation_key(v.bytes("ek"), isa);
      EXPECT_EQ(key.ok(), valid);
      if (!key) {
        EXPECT_EQ(key.error().kind, CryptoErrorKind::HpkeFailed);
      }
    } else {
      ASSERT_EQ(check_kind, "dk");
      v.ignore({"ek"});
      const auto key = parse_decapsulation_key(v.bytes("dk"), isa);
      EXPECT_EQ(key.ok(), valid);
      if (!key) {
        EXPECT_EQ(key.error().kind, CryptoErrorKind::HpkeFailed);
      }
    }
    ++count;
  }
  EXPECT_EQ(count, 40u);
}

TEST_P(MlKem768Vectors, WycheproofKeyGenSeed) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_wycheproof_keygen_seed.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source", "flags", "comment"});
    ASSERT_EQ(v.word("result"), "valid");
    const auto key = key_gen_from_seed(v.bytes("seed"), isa);
    ASSERT_TRUE(key) << message(key.error());
    EXPECT_EQ(Hex(key->encapsulation_key().bytes()), Hex(v.bytes("ek")));
    EXPECT_EQ(hex(key->bytes()), Hex(v.bytes("dk")));
    ++count;
  }
  EXPECT_EQ(count, 100u);
}

// Valid keys, keys with a coefficient that is not reduced (the modulus check) and keys of the
// wrong length, each rejected with its own error kind.
TEST_P(MlKem768Vectors, WycheproofEncaps) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_wycheproof_encaps.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source", "flags", "comment"});
    const Bytes ek = v.bytes("ek");
    const Bytes m = v.bytes("m");
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    if (v.word("result") == "valid") {
      expect_encaps(ek, m, c, k, isa);
    } else {
      const auto key = parse_encapsulation_key(ek, isa);
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().kind, ek.size() == kEncapsulationKeySize
                                      ? CryptoErrorKind::HpkeFailed
                                      : CryptoErrorKind::InvalidLength);
    }
    ++count;
  }
  EXPECT_EQ(count, 265u);
}

TEST_P(MlKem768Vectors, WycheproofDecapsSeed) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_wycheproof_decaps_seed.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source", "flags", "comment"});
    const Bytes seed = v.bytes("seed");
    const Bytes ek = v.bytes("ek");
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    const bool valid = v.word("result") == "valid";
    const auto key = key_gen_from_seed(seed, isa);
    if (!key) {
      // A seed of the wrong length.
      EXPECT_FALSE(valid);
      EXPECT_EQ(key.error().kind, CryptoErrorKind::InvalidLength);
      EXPECT_NE(seed.size(), 64u);
      ++count;
      continue;
    }
    if (!ek.empty()) {
      EXPECT_EQ(Hex(key->encapsulation_key().bytes()), Hex(ek));
    }
    const auto shared = decaps(*key, c);
    EXPECT_EQ(shared.ok(), valid);
    if (shared) {
      EXPECT_EQ(hex(*shared), Hex(k));
    } else {
      EXPECT_EQ(shared.error().kind, CryptoErrorKind::InvalidLength);
      EXPECT_EQ(shared.error().expected, kCiphertextSize);
      EXPECT_EQ(shared.error().given, c.size());
    }
    ++count;
  }
  EXPECT_EQ(count, 193u);
}

TEST_P(MlKem768Vectors, WycheproofDecapsExpanded) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_wycheproof_decaps_expanded.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "source", "flags", "comment", "ek"});
    const Bytes dk = v.bytes("dk");
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    const bool valid = v.word("result") == "valid";
    const auto key = parse_decapsulation_key(dk, isa);
    if (!key) {
      // A key of the wrong length, or one whose hash of ek does not match.
      EXPECT_FALSE(valid);
      EXPECT_EQ(key.error().kind, dk.size() == kDecapsulationKeySize
                                      ? CryptoErrorKind::HpkeFailed
                                      : CryptoErrorKind::InvalidLength);
      ++count;
      continue;
    }
    const auto shared = decaps(*key, c);
    EXPECT_EQ(shared.ok(), valid);
    if (shared) {
      EXPECT_EQ(hex(*shared), Hex(k));
    } else {
      EXPECT_EQ(shared.error().kind, CryptoErrorKind::InvalidLength);
    }
    ++count;
  }
  EXPECT_EQ(count, 9u);
}

// Every out-of-range value q..4095 at every coefficient position fails the modulus check.
TEST_P(MlKem768Vectors, CctvModulus) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_cctv_modulus.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"index"});
    ASSERT_EQ(v.word("expected"), "invalid");
    const auto key = parse_encapsulation_key(v.bytes("ek"), isa);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().kind, CryptoErrorKind::HpkeFailed);
    ++count;
  }
  EXPECT_EQ(count, 780u);
}

// The re-encrypted ciphertext differs from c only after a zero byte.
TEST_P(MlKem768Vectors, CctvStrcmp) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_cctv_strcmp.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"index"});
    expect_decaps(v.bytes("dk"), v.bytes("c"), v.bytes("k"), isa);
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

// rho makes SampleNTT read more than 575 XOF bytes.
TEST_P(MlKem768Vectors, CctvUnlucky) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("mlkem768_cctv_unlucky.txt")) {
    SCOPED_TRACE(v.where());
    // The keys were generated with the draft's KeyGen (G(d) without k), so d and z do not give
    // them under FIPS 203; the encapsulation and decapsulation results hold.
    v.ignore({"index", "d_ipd", "z_ipd"});
    const Bytes c = v.bytes("c");
    const Bytes k = v.bytes("k");
    expect_encaps(v.bytes("ek"), v.bytes("m"), c, k, isa);
    expect_decaps(v.bytes("dk"), c, k, isa);
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

// The accumulated test: keys, encapsulations and implicit rejections driven by one SHAKE128
// stream, all outputs hashed by another. Only the FIPS 203 final digest over 10 000 iterations
// runs here; the draft-era digests cannot match and the million-iteration run is too slow for
// the unit suite.
TEST_P(MlKem768Vectors, CctvAccumulated) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t ran = 0;
  for (VectorCase& v : read_vectors("mlkem768_cctv_accumulated.txt")) {
    SCOPED_TRACE(v.where());
    if (v.word("variant") != "fips203-final" || v.u64("iterations") != 10000) {
      v.skip();
      continue;
    }
    v.ignore({"source"});
    ASSERT_EQ(v.text("parameter_set"), "ML-KEM-768");
    const Bytes rng_prefix = v.bytes("rng_prefix");

    keccak::Sponge rng = keccak::Sponge::shake128();
    rng.finalize();
    keccak::Sponge acc = keccak::Sponge::shake128();
    std::array<uint8_t, 32> d, z, m;
    Ciphertext random_c;
    bool first = true;
    for (uint64_t i = 0; i < 10000; ++i) {
      rng.squeeze(d);
      if (first) {
        EXPECT_EQ(Hex(ByteView(d).first(rng_prefix.size())), Hex(rng_prefix));
        first = false;
      }
      rng.squeeze(z);
      rng.squeeze(m);
      rng.squeeze(random_c);
      const DecapsulationKey key = key_gen_internal(d, z, isa);
      acc.absorb(key.encapsulation_key().bytes());
      acc.absorb(key.bytes().view());
      const Encapsulation enc = encaps_internal(key.encapsulation_key(), m);
      acc.absorb(enc.ciphertext);
      acc.absorb(enc.shared_secret.view());
      ASSERT_EQ(hex(decaps_internal(key, enc.ciphertext)), hex(enc.shared_secret));
      acc.absorb(decaps_internal(key, random_c).view());
    }
    acc.finalize();
    std::array<uint8_t, 32> digest;
    acc.squeeze(digest);
    EXPECT_EQ(Hex(digest), Hex(v.bytes("expected")));
    ++ran;
  }
  EXPECT_EQ(ran, 1u);
}

class MlKem768Test : public ::testing::Test {
 protected:
  static std::array<uint8_t, 32> filled(uint8_t v) {
    std::array<uint8_t, 32> out;
    out.fill(v);
    return out;
  }
  const DecapsulationKey key_ = key_gen_internal(filled(1), filled(2));
};

// A modified ciphertext decapsulates to J(z ‖ c) = SHAKE256(z ‖ c, 32), the implicit-rejection
// key, whichever byte was changed.
TEST_F(MlKem768Test, TamperedCiphertextGivesRejectionKey) {
  const Encapsulation enc = encaps_internal(key_.encapsulation_key(), filled(3));
  const DecapsulationKeyBytes dk = key_.bytes();
  const FixedView<32> z = dk.view().last<32>();
  for (const size_t position : {size_t{0}, size_t{500}, kCiphertextSize - 1}) {
    SCOPED_TRACE(position);
    Ciphertext c = enc.ciphertext;
    c[position] ^= 0x01;
    keccak::Sponge j = keccak::Sponge::shake256();
    j.absorb(z);
    j.absorb(c);
    j.finalize();
    std::array<uint8_t, 32> expected;
    j.squeeze(expected);
    const SharedSecret k = decaps_internal(key_, c);
    EXPECT_EQ(hex(k), Hex(expected));
    EXPECT_NE(hex(k), hex(enc.shared_secret));
  }
  EXPECT_EQ(hex(decaps_internal(key_, enc.ciphertext)), hex(enc.shared_secret));
}

// The modulus check at its boundary: a coefficient of q - 1 is accepted and q is rejected, in
// the first and in the last position of t̂; and lengths one short or long are refused.
TEST_F(MlKem768Test, EncapsulationKeyChecks) {
  const EncapsulationKeyBytes good = key_.encapsulation_key().bytes();
  struct Case {
    const char* name;
    size_t coefficient;
    uint16_t value;
    bool accepted;
  };
  const Case cases[] = {
      {"first q-1", 0, kQ - 1, true}, {"first q", 0, kQ, false},    {"last q-1", 767, kQ - 1, true},
      {"last q", 767, kQ, false},     {"odd 4095", 1, 4095, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncapsulationKeyBytes ek = good;
    // Coefficients 2i and 2i+1 share three bytes, 12 bits each, low bits first.
    const size_t at = c.coefficient / 2 * 3;
    if (c.coefficient % 2 == 0) {
      ek[at] = static_cast<uint8_t>(c.value);
      ek[at + 1] = static_cast<uint8_t>((ek[at + 1] & 0xf0) | (c.value >> 8));
    } else {
      ek[at + 1] = static_cast<uint8_t>((ek[at + 1] & 0x0f) | ((c.value & 0x0f) << 4));
      ek[at + 2] = static_cast<uint8_t>(c.value >> 4);
    }
    const auto parsed = parse_encapsulation_key(ek);
    EXPECT_EQ(parsed.ok(), c.accepted);
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind, CryptoErrorKind::HpkeFailed);
    }
  }
  for (const size_t size : {kEncapsulationKeySize - 1, kEncapsulationKeySize + 1}) {
    Bytes ek(good.begin(), good.end());
    ek.resize(size);
    const auto parsed = parse_encapsulation_key(ek);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, CryptoErrorKind::InvalidLength);
    EXPECT_EQ(parsed.error().expected, kEncapsulationKeySize);
    EXPECT_EQ(parsed.error().given, size);
  }
}

// The hash check covers ek and h inside dk; ŝ and z are not checked (FIPS 203 cannot), and a
// round trip through the encoding keeps the key working.
TEST_F(MlKem768Test, DecapsulationKeyChecks) {
  const DecapsulationKeyBytes good = key_.bytes();
  const auto reparsed = parse_decapsulation_key(good.view());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(hex(reparsed->bytes()), hex(good));
  for (const size_t position : {size_t{1152}, size_t{2335}, size_t{2336}, size_t{2367}}) {
    SCOPED_TRACE(position);
    Bytes dk(good.data(), good.data() + kDecapsulationKeySize);
    dk[position] ^= 0x80;
    const auto parsed = parse_decapsulation_key(dk);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, CryptoErrorKind::HpkeFailed);
  }
  Bytes short_dk(good.data(), good.data() + kDecapsulationKeySize - 1);
  const auto parsed = parse_decapsulation_key(short_dk);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, CryptoErrorKind::InvalidLength);
  EXPECT_EQ(parsed.error().given, kDecapsulationKeySize - 1);
}

// The reductions hold their stated ranges over their whole input domains.
TEST(MlKem768Field, ReductionRanges) {
  for (int32_t a = INT16_MIN; a <= INT16_MAX; ++a) {
    const int16_t r = barrett_reduce(static_cast<int16_t>(a));
    ASSERT_TRUE(r >= -(kQ - 1) / 2 && r <= (kQ - 1) / 2) << a;
    ASSERT_EQ(((a - r) % kQ + kQ) % kQ, 0) << a;
  }
  // montgomery_reduce(a) · 2^16 ≡ a, with |r| < q, at the ends of its domain and in between.
  const int32_t limit = int32_t{kQ} << 15;
  for (int64_t a = -limit; a < limit; a += 4099) {
    for (const int64_t x : {a, int64_t{-limit}, int64_t{limit - 1}}) {
      const int16_t r = montgomery_reduce(static_cast<int32_t>(x));
      ASSERT_TRUE(r > -kQ && r < kQ) << x;
      ASSERT_EQ(((int64_t{r} * 65536 - x) % kQ + kQ) % kQ, 0) << x;
    }
  }
}

#ifdef NEMB_CHECK_BOUNDS
// In builds with assertions every backend checks the ranges its contracts state (bounds.h): one
// past a bound, on either side of the call, faults on each variant.
TEST(MlKem768Field, BackendsCheckTheirBounds) {
  for (const Isa isa : supported_isas()) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& backend = backend_for(isa);
    Poly f{};
    f.coeffs[17] = kQ;  // NTT input must lie in (-q, q)
    EXPECT_THROW(backend.ntt(f), InternalFault);
    Poly w{};
    w.coeffs[255] = -1;  // to_message input must lie in [0, q)
    std::array<uint8_t, kSymBytes> m;
    EXPECT_THROW(backend.to_message(m, w), InternalFault);
    w.coeffs[255] = kQ - 1;
    EXPECT_NO_THROW(backend.to_message(m, w));
    EXPECT_THROW(static_cast<void>(montgomery_reduce(int32_t{kQ} << 15)), InternalFault);
  }
}
#endif

// The vectorised kernels compute exactly what the portable code computes, coefficient by
// coefficient, including at the ends of their input ranges, where an overflow in a 16-bit lane
// would show. (The known-answer tests above only see the final, reduced bytes.)
class MlKem768Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Isa isa : supported_isas()) {
      if (isa != Isa::kPortable) {
        isas_.push_back(isa);
      }
    }
    if (isas_.empty()) {
      GTEST_SKIP() << "this machine runs only the portable code";
    }
  }

  // next returns the next value of a xorshift generator.
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  // random_poly fills f with values in [-bound, bound], a quarter of them ±bound exactly.
  Poly random_poly(int16_t bound) {
    Poly f;
    for (int16_t& c : f.coeffs) {
      const uint64_t r = next();
      const auto magnitude =
          (r & 3) == 0 ? bound : static_cast<int16_t>((r >> 8) % static_cast<uint64_t>(bound + 1));
      c = (r & 4) != 0 ? static_cast<int16_t>(-magnitude) : magnitude;
    }
    return f;
  }

  const Backend& portable = backend_for(Isa::kPortable);
  std::vector<Isa> isas_;
  uint64_t state_ = 0x0123456789abcdef;
};

TEST_F(MlKem768Kernels, NttAndInverseAgree) {
  for (const Isa isa : isas_) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& fast = backend_for(isa);
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(round);
      Poly f = random_poly(kQ - 1);
      Poly g = f;
      portable.ntt(f);
      fast.ntt(g);
      ASSERT_EQ(f.coeffs, g.coeffs);

      Poly h = random_poly((1 << 14) - 1);
      Poly k = h;
      portable.inv_ntt(h);
      fast.inv_ntt(k);
      ASSERT_EQ(h.coeffs, k.coeffs);
    }
  }
}

// The encodings agree on every input: compression on every value in [0, q) (the formulas are
// exact only on that range), decoding on random bytes, with and without values of q or more.
TEST_F(MlKem768Kernels, EncodingsAgree) {
  for (const Isa isa : isas_) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& fast = backend_for(isa);
    for (size_t first = 0; first < size_t{kQ}; first += kN) {
      SCOPED_TRACE(first);
      Poly f;
      for (size_t i = 0; i < kN; ++i) {
        // Every value of [0, q) once over the loop; the last polynomial wraps around.
        f.coeffs[i] = static_cast<int16_t>((first + 97 * i % kN) % size_t{kQ});
      }
      std::array<uint8_t, kPolyCompressedBytesDu> du_expected;
      std::array<uint8_t, kPolyCompressedBytesDu> du;
      portable.compress_du(du_expected, f);
      fast.compress_du(du, f);
      ASSERT_EQ(Hex(du), Hex(du_expected));
      std::array<uint8_t, kPolyCompressedBytesDv> dv_expected;
      std::array<uint8_t, kPolyCompressedBytesDv> dv;
      portable.compress_dv(dv_expected, f);
      fast.compress_dv(dv, f);
      ASSERT_EQ(Hex(dv), Hex(dv_expected));
      std::array<uint8_t, kSymBytes> m_expected;
      std::array<uint8_t, kSymBytes> m;
      portable.to_message(m_expected, f);
      fast.to_message(m, f);
      ASSERT_EQ(Hex(m), Hex(m_expected));
    }
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      std::array<uint8_t, kPolyBytes> bytes;
      for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(next());
      }
      Poly expected;
      Poly f;
      const FixedView<kPolyCompressedBytesDu> du = FixedView<kPolyBytes>(bytes).first<320>();
      portable.decompress_du(expected, du);
      fast.decompress_du(f, du);
      ASSERT_EQ(f.coeffs, expected.coeffs);
      const FixedView<kPolyCompressedBytesDv> dv = FixedView<kPolyBytes>(bytes).first<128>();
      portable.decompress_dv(expected, dv);
      fast.decompress_dv(f, dv);
      ASSERT_EQ(f.coeffs, expected.coeffs);
      const FixedView<kSymBytes> message = FixedView<kPolyBytes>(bytes).first<kSymBytes>();
      portable.from_message(expected, message);
      fast.from_message(f, message);
      ASSERT_EQ(f.coeffs, expected.coeffs);

      // Random bytes: about a fifth of the 12-bit values are q or more. Then the same bytes with
      // every value reduced, which must decode as in range.
      for (int reduced = 0; reduced < 2; ++reduced) {
        const uint32_t in_range_expected = portable.decode12(expected, bytes);
        const uint32_t in_range = fast.decode12(f, bytes);
        ASSERT_EQ(in_range, in_range_expected);
        ASSERT_EQ(in_range, static_cast<uint32_t>(reduced));
        ASSERT_EQ(f.coeffs, expected.coeffs);
        std::array<uint8_t, kPolyBytes> encoded_expected;
        std::array<uint8_t, kPolyBytes> encoded;
        portable.encode12(encoded_expected, expected);
        fast.encode12(encoded, random_poly(kQ - 1));
        fast.encode12(encoded, expected);
        ASSERT_EQ(Hex(encoded), Hex(encoded_expected));
        bytes = encoded;
      }

      Poly r = random_poly(kQ - 1);
      for (int16_t& c : r.coeffs) {
        c = static_cast<int16_t>(next());  // any int16
      }
      const Poly e = random_poly(kQ - 1);
      Poly r2 = r;
      portable.to_mont_add(r, e);
      fast.to_mont_add(r2, e);
      ASSERT_EQ(r2.coeffs, r.coeffs);
      for (int16_t& c : r.coeffs) {
        c = static_cast<int16_t>(next());
      }
      r2 = r;
      portable.normalize(r);
      fast.normalize(r2);
      ASSERT_EQ(r2.coeffs, r.coeffs);
    }
  }
}

TEST_F(MlKem768Kernels, ProductsAgree) {
  for (const Isa isa : isas_) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& fast = backend_for(isa);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      Matrix a;
      PolyVec b;
      for (PolyVec& row : a.rows) {
        for (Poly& p : row.polys) {
          p = random_poly(kQ);
        }
      }
      for (Poly& p : b.polys) {
        p = random_poly(kQ - 1);
      }
      MulCache expected_cache;
      MulCache cache;
      make_mul_cache(expected_cache, b, portable);
      make_mul_cache(cache, b, fast);
      ASSERT_EQ(cache.b_gamma, expected_cache.b_gamma);
      PolyVec expected;
      PolyVec r;
      matrix_mul_ntt(expected, a, b, expected_cache, portable);
      matrix_mul_ntt(r, a, b, cache, fast);
      for (size_t i = 0; i < kK; ++i) {
        ASSERT_EQ(r.polys[i].coeffs, expected.polys[i].coeffs);
      }
      matrix_transpose_mul_ntt(expected, a, b, expected_cache, portable);
      matrix_transpose_mul_ntt(r, a, b, cache, fast);
      for (size_t i = 0; i < kK; ++i) {
        ASSERT_EQ(r.polys[i].coeffs, expected.polys[i].coeffs);
      }
    }
  }
}

TEST_F(MlKem768Kernels, SamplingAgrees) {
  for (const Isa isa : isas_) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& fast = backend_for(isa);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      std::array<uint8_t, 32> seed;
      for (uint8_t& b : seed) {
        b = static_cast<uint8_t>(next());
      }
      Poly expected;
      Poly f;
      sample_poly_cbd(expected, seed, static_cast<uint8_t>(round), portable);
      sample_poly_cbd(f, seed, static_cast<uint8_t>(round), fast);
      ASSERT_EQ(f.coeffs, expected.coeffs);
      // A batch of seven crosses the four-way lanes and fills seven of eight: each polynomial
      // is the one its own index gives.
      std::array<Poly, 7> batch;
      const std::array<Poly*, 7> pointers = {&batch[0], &batch[1], &batch[2], &batch[3],
                                             &batch[4], &batch[5], &batch[6]};
      sample_poly_cbd_batch(pointers, seed, static_cast<uint8_t>(round - 1), fast);
      EXPECT_EQ(batch[1].coeffs, expected.coeffs);
      sample_poly_cbd(expected, seed, static_cast<uint8_t>(round + 5), portable);
      EXPECT_EQ(batch[6].coeffs, expected.coeffs);

      sample_ntt_vartime(expected, seed, static_cast<uint8_t>(round), 1, portable);
      sample_ntt_vartime(f, seed, static_cast<uint8_t>(round), 1, fast);
      ASSERT_EQ(f.coeffs, expected.coeffs);
      Matrix a;
      Matrix b;
      expand_matrix_vartime(a, seed, portable);
      expand_matrix_vartime(b, seed, fast);
      for (size_t i = 0; i < kK; ++i) {
        for (size_t j = 0; j < kK; ++j) {
          ASSERT_EQ(b.rows[i].polys[j].coeffs, a.rows[i].polys[j].coeffs);
        }
      }
    }
  }
}

// The rejection loop on its own, where the vector loops change hands: counts that leave room for
// one more group of candidates or not, buffers shorter than a group's read or not a multiple of
// it, and candidates that are all accepted, all refused or mixed. Up to 256 coefficients every
// table gives the portable loop's; past 256 only the fact of reaching it counts.
TEST_F(MlKem768Kernels, RejectionAgreesAtItsEdges) {
  for (const Isa isa : isas_) {
    SCOPED_TRACE(isa_name(isa));
    const Backend& fast = backend_for(isa);
    for (const int fill : {0, 1, 2}) {
      std::array<uint8_t, 3 * keccak::kShake128Rate> bytes;
      for (uint8_t& b : bytes) {
        // 0: every candidate below q; 1: every one refused (0xfff); 2: random.
        b = fill == 0 ? uint8_t{0x11} : fill == 1 ? uint8_t{0xff} : static_cast<uint8_t>(next());
      }
      for (const size_t start : {size_t{0}, size_t{200}, size_t{224}, size_t{225}, size_t{255}}) {
        for (const size_t len : {size_t{0}, size_t{3}, size_t{45}, size_t{48}, size_t{63},
                                 size_t{66}, size_t{168}, bytes.size()}) {
          SCOPED_TRACE(testing::Message() << fill << " " << start << " " << len);
          RejectionBuffer expected{};
          RejectionBuffer got{};
          for (size_t i = 0; i < start; ++i) {
            expected[i] = got[i] = static_cast<int16_t>(i);
          }
          const ByteView input = ByteView(bytes).first(len);
          const size_t expected_count = portable.reject_uniform(expected, start, input);
          const size_t count = fast.reject_uniform(got, start, input);
          ASSERT_LT(count, kN + 16);
          ASSERT_EQ(std::min(count, kN), std::min(expected_count, kN));
          const size_t kept = std::min(count, kN);
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(kept),
                                 expected.begin()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace nemb::crypto::mlkem768
