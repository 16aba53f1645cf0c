// Ed25519 over messages given in pieces: the two-pass signer against libsodium's one-shot
// signing, and the stream verifier against the strict one-shot verifier on every vector file,
// on every signature with a byte changed, and on keys of mixed order.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/curve25519/edwards.h"
#include "nemb-crypto/tests/ed25519_test_util.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "testing/hex.h"
#include "testing/pattern.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::Hex;
using test_util::stream_verify;
using test_util::strict_verify;

Bytes message_of(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 29 + (i >> 9));
  }
  return out;
}

// two_pass_sign signs `message` given in pieces of `piece` bytes (the last one shorter).
std::array<uint8_t, 64> two_pass_sign(const Ed25519KeyPair& key_pair, ByteView message,
                                      size_t piece) {
  Ed25519TwoPassSigner signer(key_pair);
  for (size_t at = 0; at < message.size(); at += piece) {
    signer.first_pass(message.subspan(at, std::min(piece, message.size() - at)));
  }
  signer.begin_second_pass();
  for (size_t at = 0; at < message.size(); at += piece) {
    signer.second_pass(message.subspan(at, std::min(piece, message.size() - at)));
  }
  return signer.finish();
}

// The sizes around SHA-512's 128-byte block and the 64 KiB pieces the streams read in.
TEST(Ed25519TwoPassSigner, MatchesOneShotSigning) {
  const size_t sizes[] = {0, 1, 111, 112, 127, 128, 129, 1000, 65535, 65536, 65537};
  for (uint8_t key_index = 0; key_index < 3; ++key_index) {
    const Ed25519KeyPair key_pair = ed25519_keypair_from_seed(test::pattern<32>(key_index, 53));
    for (const size_t size : sizes) {
      const Bytes message = message_of(size);
      const Hex expected(ed25519_sign(key_pair, message));
      for (const size_t piece : {size_t{1}, size_t{100}, size_t{65536}}) {
        if (piece == 1 && size > 2000) {
          continue;
        }
        SCOPED_TRACE("key " + std::to_string(key_index) + ", size " + std::to_string(size) +
                     ", pieces of " + std::to_string(piece));
        EXPECT_EQ(Hex(two_pass_sign(key_pair, message, piece)), expected);
      }
    }
  }
}

TEST(Ed25519TwoPassSigner, Rfc8032Vectors) {
  NEMB_REQUIRE_VECTORS();
  for (auto& v : test::read_vectors("ed25519_rfc8032.txt")) {
    SCOPED_TRACE(v.where() + " TEST " + v.text("name"));
    const Bytes sk = v.bytes("sk");
    ASSERT_EQ(sk.size(), kEd25519SeedSize);
    const Ed25519KeyPair key_pair = ed25519_keypair_from_seed(FixedView<32>(sk.data(), 32));
    const Bytes message = v.bytes("message");
    EXPECT_EQ(Hex(two_pass_sign(key_pair, message, 7)), Hex(v.bytes("signature")));
    v.ignore({"pk"});
  }
}

TEST(Ed25519TwoPassSigner, StepsOutOfOrderFault) {
  const Ed25519KeyPair key_pair = ed25519_keypair_from_seed(test::pattern<32>(1));
  {
    Ed25519TwoPassSigner signer(key_pair);
    EXPECT_THROW(signer.second_pass({}), InternalFault);
    EXPECT_THROW(static_cast<void>(signer.finish()), InternalFault);
    signer.begin_second_pass();
    EXPECT_THROW(signer.first_pass({}), InternalFault);
    EXPECT_THROW(signer.begin_second_pass(), InternalFault);
    static_cast<void>(signer.finish());
    EXPECT_THROW(static_cast<void>(signer.finish()), InternalFault);
  }
  Ed25519StreamVerifier verifier(key_pair.public_key, ed25519_sign(key_pair, {}));
  EXPECT_TRUE(verifier.finish());
  EXPECT_THROW(verifier.update({}), InternalFault);
}

// Every vector file: the stream verifier decides as the strict verifier does, which the vectors
// themselves pin down, on the signatures as given; and on every one with a byte changed, except
// for the 914 CCTV vectors, whose changed signatures the slow tests compare.
TEST(Ed25519StreamVerifier, AgreesWithStrictVerifierOnEveryVector) {
  NEMB_REQUIRE_VECTORS();
  for (const test_util::VectorFile& file : test_util::kEd25519VectorFiles) {
    test_util::compare_verifiers(file, !file.many);
  }
}

// A key of mixed order, A' = A + T with T of order 8, still verifies under the cofactorless
// equation when [k]T vanishes, that is when 8 divides k: both verifiers must accept exactly those
// signatures. libsodium's public functions build them: S = r + k a with k = H(R ‖ A' ‖ M).
TEST(Ed25519StreamVerifier, MixedOrderKeysAgree) {
  ASSERT_GE(sodium_init(), 0);
  // A point of order 8 (ed25519-speccheck's small-order key).
  const Bytes torsion =
      test::from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa");
  std::array<uint8_t, 32> a{};
  crypto_core_ed25519_scalar_random(a.data());
  std::array<uint8_t, 32> prime_order{};
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(prime_order.data(), a.data()), 0);
  std::array<uint8_t, 32> mixed{};
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), prime_order.data(), torsion.data()), 0);
  ASSERT_EQ(ed25519_classify_point(mixed), Ed25519PointClass::Other);

  size_t accepted = 0;
  size_t refused = 0;
  for (uint32_t counter = 0; counter < 64; ++counter) {
    Bytes message = message_of(40);
    message[0] = static_cast<uint8_t>(counter);
    std::array<uint8_t, 32> r{};
    crypto_core_ed25519_scalar_random(r.data());
    std::array<uint8_t, 64> signature{};
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(signature.data(), r.data()), 0);
    std::array<uint8_t, 64> h{};
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, signature.data(), 32);
    crypto_hash_sha512_update(&hash, mixed.data(), 32);
    crypto_hash_sha512_update(&hash, message.data(), message.size());
    crypto_hash_sha512_final(&hash, h.data());
    std::array<uint8_t, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), h.data());
    std::array<uint8_t, 32> ka{};
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(signature.data() + 32, r.data(), ka.data());

    const bool expected = (k[0] & 7) == 0;
    const Bytes pk(mixed.begin(), mixed.end());
    const Bytes sig(signature.begin(), signature.end());
    SCOPED_TRACE("message " + std::to_string(counter));
    EXPECT_EQ(strict_verify(pk, message, sig), expected);
    EXPECT_EQ(stream_verify(pk, message, sig), expected);
    (expected ? accepted : refused) += 1;
  }
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(refused, 0u);
}

// The double scalar multiplication against libsodium's own point arithmetic on prime-order
// points: [s]B − [0]A = [s]B and [0]B − [k]A = −[k]A.
TEST(Ed25519DoubleScalarmult, MatchesLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  const std::array<uint8_t, 32> zero{};
  for (int i = 0; i < 16; ++i) {
    std::array<uint8_t, 32> a{};
    crypto_core_ed25519_scalar_random(a.data());
    std::array<uint8_t, 32> point{};
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(point.data(), a.data()), 0);
    std::array<uint8_t, 32> s{};
    crypto_core_ed25519_scalar_random(s.data());
    std::array<uint8_t, 32> sb{};
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb.data(), s.data()), 0);
    const auto only_b = curve25519::ed25519_double_scalarmult_vartime(s, zero, point);
    ASSERT_TRUE(only_b.has_value());
    EXPECT_EQ(Hex(*only_b), Hex(sb));

    std::array<uint8_t, 32> ka{};
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(ka.data(), s.data(), point.data()), 0);
    const auto only_a = curve25519::ed25519_double_scalarmult_vartime(zero, s, point);
    ASSERT_TRUE(only_a.has_value());
    // −P has the same y and the other sign of x.
    std::array<uint8_t, 32> negated = ka;
    negated[31] ^= 0x80;
    EXPECT_EQ(Hex(*only_a), Hex(negated));
  }
  const std::array<uint8_t, 32> not_a_point = test::pattern<32>(0xff, 0);
  EXPECT_FALSE(curve25519::ed25519_double_scalarmult_vartime(zero, zero, not_a_point).has_value());
}

}  // namespace
}  // namespace nemb::crypto
