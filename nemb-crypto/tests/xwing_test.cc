#include "nemb-crypto/xwing/xwing.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "nemb-base/fault.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/mlkem768.h"
#include "nemb-crypto/wrap/x25519.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/isa_test.h"
#include "testing/vector_file.h"

namespace nemb::crypto::xwing {
namespace {

using test::fixed;
using test::from_hex;
using test::Hex;
using test::read_vectors;
using test::VectorCase;

template <size_t N>
std::array<uint8_t, N> filled(uint8_t v) {
  std::array<uint8_t, N> out;
  out.fill(v);
  return out;
}

// The vector tests run once per variant of the ML-KEM and Keccak code the machine supports.
class XWingVectors : public ::testing::TestWithParam<Isa> {};

INSTANTIATE_TEST_SUITE_P(Isas, XWingVectors, ::testing::ValuesIn(supported_isas()),
                         test::isa_test_name);

// The draft's vectors, byte for byte: the public key from the seed, EncapsulateDerand, and
// Decapsulate back to the same secret.
TEST_P(XWingVectors, DraftKem) {
  NEMB_REQUIRE_VECTORS();
  const Isa isa = GetParam();
  size_t count = 0;
  for (VectorCase& v : read_vectors("xwing_draft_kem.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"index"});
    const Bytes seed = v.bytes("seed");
    const Bytes sk = v.bytes("sk");
    const Bytes pk = v.bytes("pk");
    const Bytes ct = v.bytes("ct");
    const Bytes ss = v.bytes("ss");
    EXPECT_EQ(Hex(derive_public_key(fixed<kSeedSize>(seed), isa)), Hex(pk));

    const auto parsed = parse_public_key(fixed<kPublicKeySize>(pk), isa);
    ASSERT_TRUE(parsed) << message(parsed.error());
    EXPECT_EQ(Hex(parsed->bytes()), Hex(pk));
    const Encapsulation enc =
        encapsulate_derand(*parsed, fixed<kEncapsulationSeedSize>(v.bytes("eseed")));
    EXPECT_EQ(Hex(enc.ciphertext), Hex(ct));
    EXPECT_EQ(Hex(enc.shared_secret.view()), Hex(ss));

    const SecretKey secret_key = SecretKey::expand(fixed<kSeedSize>(sk), isa);
    EXPECT_EQ(Hex(secret_key.public_key()), Hex(pk));
    EXPECT_EQ(Hex(decapsulate(secret_key, fixed<kCiphertextSize>(ct)).view()), Hex(ss));
    ++count;
  }
  EXPECT_EQ(count, 3u);
}

// X-Wing's X25519 goes through libsodium (x25519_scalarmult, x25519_scalarmult_base): every
// Wycheproof case gives exactly the listed RFC 7748 value, including the all-zero output of the
// low-order, twist and non-canonical points, and the public key of each private key is the one
// libcrypto computes.
TEST(XWingX25519, WycheproofThroughLibsodium) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  size_t zero = 0;
  for (VectorCase& v : read_vectors("x25519_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "flags", "comment"});
    const std::string result = v.word("result");
    ASSERT_TRUE(result == "valid" || result == "acceptable") << result;
    const Bytes private_key = v.bytes("private");
    const Bytes public_key = v.bytes("public");
    const Bytes shared = v.bytes("shared");
    const FixedView<kX25519Size> priv = fixed<kX25519Size>(private_key);
    EXPECT_EQ(Hex(x25519_scalarmult(priv, fixed<kX25519Size>(public_key)).view()), Hex(shared));
    EXPECT_EQ(Hex(x25519_scalarmult_base(priv)), Hex(x25519_public_key(priv)));
    if (shared == Bytes(kX25519Size, 0)) {
      ++zero;
    }
    ++count;
  }
  EXPECT_EQ(count, 518u);
  EXPECT_GT(zero, 0u);
}

// x25519_scalarmult_base goes through the Edwards form; scalars that clamping changes the most
// (all zero, all one bits, only the bits clamping clears) give libcrypto's public keys too.
TEST(XWingX25519, PublicKeysOfClampedEdgeScalars) {
  std::array<uint8_t, kX25519Size> only_cleared_bits{};
  only_cleared_bits[0] = 0x07;
  only_cleared_bits[31] = 0x80;
  for (const std::array<uint8_t, kX25519Size>& scalar :
       {filled<kX25519Size>(0x00), filled<kX25519Size>(0xff), only_cleared_bits,
        filled<kX25519Size>(0x55)}) {
    SCOPED_TRACE(Hex(scalar));
    EXPECT_EQ(Hex(x25519_scalarmult_base(scalar)), Hex(x25519_public_key(scalar)));
  }
}

class XWingTest : public ::testing::Test {
 protected:
  const SecretKey secret_key_ = SecretKey::expand(filled<kSeedSize>(7));
  const PublicKeyBytes& public_key_ = secret_key_.public_key();

  // with_x25519 returns the public key with its X25519 half replaced by `u` (hex).
  PublicKeyBytes with_x25519(const std::string& u) const {
    PublicKeyBytes out = public_key_;
    const Bytes x = from_hex(u);
    std::copy(x.begin(), x.end(), out.begin() + kMlKemPublicKeySize);
    return out;
  }
};

// Every published low-order value, and every encoding that is not canonical, is refused as a
// degenerate key; the values next to them are ordinary keys.
TEST_F(XWingTest, ParseRefusesDegenerateX25519Keys) {
  struct Case {
    const char* name;
    std::string u;
    bool accepted;
  };
  const std::string p_minus_1 = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
  const Case cases[] = {
      {"zero", std::string(64, '0'), false},
      {"one", "01" + std::string(62, '0'), false},
      {"two", "02" + std::string(62, '0'), true},
      {"p-2", "ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
      {"p-1", p_minus_1, false},
      {"p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"p+1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"2^255-1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"order 8 (e0eb…)", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
       false},
      {"order 8 (5f9c…)", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
       false},
      {"order 8 (e0eb…) with its last byte changed",
       "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b801", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_public_key(with_x25519(c.u));
    EXPECT_EQ(parsed.ok(), c.accepted);
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind, CryptoErrorKind::DegeneratePublicKey);
    }
  }
  // Bit 255 set on the recipient's own, otherwise sound, key.
  PublicKeyBytes top_bit = public_key_;
  top_bit[kPublicKeySize - 1] |= 0x80;
  const auto parsed = parse_public_key(top_bit);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, CryptoErrorKind::DegeneratePublicKey);
}

// Cross-check of the low-order list: every public value that Wycheproof marks as of low order or
// as giving an all-zero shared secret is refused.
TEST_F(XWingTest, ParseRefusesWycheproofLowOrderValues) {
  NEMB_REQUIRE_VECTORS();
  size_t refused = 0;
  for (VectorCase& v : read_vectors("x25519_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "private", "shared", "result", "comment"});
    const std::string flags = v.text("flags");
    const Bytes u = v.bytes("public");
    if (flags.find("LowOrderPublic") == std::string::npos &&
        flags.find("ZeroSharedSecret") == std::string::npos) {
      continue;
    }
    ASSERT_EQ(u.size(), kX25519PublicKeySize);
    PublicKeyBytes pk = public_key_;
    std::copy(u.begin(), u.end(), pk.begin() + kMlKemPublicKeySize);
    const auto parsed = parse_public_key(pk);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, CryptoErrorKind::DegeneratePublicKey);
    ++refused;
  }
  EXPECT_GT(refused, 20u);
}

// An ML-KEM half with a coefficient of q fails the modulus check, reported as an HPKE failure
// that names the check.
TEST_F(XWingTest, ParseRefusesUnreducedMlKemKey) {
  PublicKeyBytes pk = public_key_;
  // Coefficient 0 = q = 0xd01: its low 8 bits, then 4 bits in the low nibble of byte 1.
  pk[0] = 0x01;
  pk[1] = static_cast<uint8_t>((pk[1] & 0xf0) | 0x0d);
  const auto parsed = parse_public_key(pk);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, CryptoErrorKind::HpkeFailed);
  EXPECT_NE(parsed.error().detail.find("modulus"), std::string::npos);
}

// A changed ML-KEM ciphertext makes ML-KEM reject implicitly: the result is the combiner over
// J(z ‖ ct_M), never an error and never the honest secret. A changed ct_X changes the secret
// too.
TEST_F(XWingTest, TamperedCiphertext) {
  const auto parsed = parse_public_key(public_key_);
  ASSERT_TRUE(parsed);
  const Encapsulation enc = encapsulate_derand(*parsed, filled<kEncapsulationSeedSize>(9));
  EXPECT_EQ(Hex(decapsulate(secret_key_, enc.ciphertext).view()), Hex(enc.shared_secret.view()));

  Ciphertext bad_m = enc.ciphertext;
  bad_m[17] ^= 0x04;
  // The expected secret, built from the parts: the ML-KEM key of expanded[0:64] rejects to its
  // J(z ‖ ct_M), which the combiner takes as ss_M.
  std::array<uint8_t, 96> expanded;
  keccak::shake256(filled<kSeedSize>(7), expanded);
  const auto sk_m = mlkem768::key_gen_from_seed(ByteView(expanded).first(64));
  ASSERT_TRUE(sk_m);
  const mlkem768::DecapsulationKeyBytes dk = sk_m->bytes();
  std::array<uint8_t, 32> rejection_key;
  {
    keccak::Sponge j = keccak::Sponge::shake256();
    j.absorb(dk.view().last<32>());
    j.absorb(ByteView(bad_m).first(kMlKemCiphertextSize));
    j.finalize();
    j.squeeze(rejection_key);
  }
  const FixedView<32> ct_x = FixedView<kCiphertextSize>(bad_m).last<32>();
  const FixedView<32> pk_x = FixedView<kPublicKeySize>(public_key_).last<32>();
  const auto ss_x = x25519(FixedView<96>(expanded).last<32>(), ct_x);
  keccak::Sponge combiner = keccak::Sponge::sha3_256();
  combiner.absorb(rejection_key);
  combiner.absorb(ss_x.view());
  combiner.absorb(ct_x);
  combiner.absorb(pk_x);
  combiner.absorb(as_bytes("\\.//^\\"));
  combiner.finalize();
  std::array<uint8_t, 32> expected;
  combiner.squeeze(expected);
  EXPECT_EQ(Hex(decapsulate(secret_key_, bad_m).view()), Hex(expected));

  Ciphertext bad_x = enc.ciphertext;
  bad_x[kCiphertextSize - 2] ^= 0x01;
  EXPECT_NE(Hex(decapsulate(secret_key_, bad_x).view()), Hex(enc.shared_secret.view()));
}

// The public key of a seed has its two halves where the layout puts them: the ML-KEM-768
// encapsulation key of SHAKE256(seed)[0:64], then the X25519 public key of SHAKE256(seed)[64:96].
TEST_F(XWingTest, PublicKeyLayout) {
  std::array<uint8_t, 96> expanded;
  keccak::shake256(filled<kSeedSize>(7), expanded);
  const auto sk_m = mlkem768::key_gen_from_seed(ByteView(expanded).first(64));
  ASSERT_TRUE(sk_m);
  EXPECT_EQ(Hex(ByteView(public_key_).first(kMlKemPublicKeySize)),
            Hex(sk_m->encapsulation_key().bytes()));
  EXPECT_EQ(Hex(ByteView(public_key_).last(kX25519PublicKeySize)),
            Hex(x25519_public_key(FixedView<96>(expanded).last<32>())));
  EXPECT_EQ(Hex(derive_public_key(filled<kSeedSize>(7))), Hex(public_key_));
}

}  // namespace
}  // namespace nemb::crypto::xwing
