// ML-DSA-65 signing and verification (mldsa65.h) on keys made for every instruction set:
// determinism, tampering, the length and context limits and the key encodings.
#include "nemb-crypto/mldsa/mldsa65.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/packing.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/tests/mldsa_test_util.h"
#include "testing/hex.h"
#include "testing/isa_test.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test::Hex;
using test_util::kHintOffset;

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

// μ absorbed in pieces (across the 136-byte rate, with empty pieces) is compute_mu's, so that
// signing and verifying from it give sign's and verify's results; both constructors start from
// the same tr.
TEST_P(MlDsa65, MuInPiecesSignsAndVerifiesAsWholeMessages) {
  const Fixture f = make_fixture(13, isa());
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{135}, size_t{136}, size_t{137}, size_t{1000}}) {
    Bytes message(size);
    for (size_t i = 0; i < size; ++i) {
      message[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    SCOPED_TRACE(size);
    MuHasher from_signing_key(f.pair.signing_key);
    MuHasher from_verifying_key(f.vk);
    const ByteView all(message);
    const size_t half = size / 2;
    from_signing_key.absorb(all.first(half));
    from_signing_key.absorb({});
    from_signing_key.absorb(all.subspan(half));
    for (const uint8_t b : message) {
      from_verifying_key.absorb(ByteView(&b, 1));
    }
    const std::array<uint8_t, kMuSize> mu = from_signing_key.finish();
    EXPECT_EQ(Hex(from_verifying_key.finish()), Hex(mu));
    const auto whole = compute_mu(f.vk, {}, message);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(Hex(mu), Hex(*whole));
    const Signature signature = sign_internal_mu(f.pair.signing_key, mu, kZeroRnd);
    EXPECT_EQ(Hex(signature), Hex(sign(f.pair.signing_key, message)));
    EXPECT_TRUE(verify_internal_mu(f.vk, mu, signature).ok());
  }
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
