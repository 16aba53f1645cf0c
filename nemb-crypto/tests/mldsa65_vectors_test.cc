// ML-DSA-65 against the known-answer vectors (ACVP, Wycheproof, CCTV), on keys made for every
// instruction set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nemb-base/secret.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/tests/mldsa_test_util.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/isa_test.h"
#include "testing/vector_file.h"

namespace nemb::crypto::mldsa65 {
namespace {

using test::fixed;
using test::Hex;

const std::array<uint8_t, kRandomSize> kZeroRnd{};

using test::read_vectors;
using test::VectorCase;

// streamed_mu is μ of a message with the empty context, absorbed by MuHasher in pieces of 7
// bytes: what stream signing and verification compute.
template <typename Key>
std::array<uint8_t, kMuSize> streamed_mu(const Key& key, ByteView message) {
  MuHasher hasher(key);
  for (size_t at = 0; at < message.size(); at += 7) {
    hasher.absorb(message.subspan(at, std::min<size_t>(7, message.size() - at)));
  }
  return hasher.finish();
}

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
    if (context.empty()) {
      const std::array<uint8_t, kMuSize> mu = streamed_mu(*key, message);
      EXPECT_EQ(Hex(sign_internal_mu(*key, mu, fixed<kRandomSize>(rnd))), Hex(expected));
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
      if (v.bytes("context").empty()) {
        EXPECT_EQ(verify_internal_mu(*vk, streamed_mu(*vk, v.bytes("message")), signature).ok(),
                  result.ok());
      }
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
  if (context.empty()) {
    const std::array<uint8_t, kMuSize> mu = streamed_mu(key, message);
    EXPECT_EQ(Hex(sign_internal_mu(key, mu, fixed<kRandomSize>(rnd))), Hex(expected));
    EXPECT_TRUE(verify_internal_mu(*vk, streamed_mu(*vk, message), *sig).ok());
  }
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
    // The streamed μ with verify_internal_mu, as stream verification does, decides alike.
    if (v.bytes("context").empty()) {
      EXPECT_EQ(
          verify_internal_mu(*vk, streamed_mu(*vk, v.bytes("message")), v.bytes("signature")).ok(),
          valid);
    }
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

// The accumulated test's records of up to 100 iterations; the 10,000-iteration record runs in
// the slow tests (mldsa65_slow_test.cc), and the 60,000,000-iteration one would take days.
TEST_P(MlDsa65Vectors, CctvAccumulated) {
  NEMB_REQUIRE_VECTORS();
  size_t run = 0;
  for (VectorCase& v : read_vectors("mldsa65_cctv_accumulated.txt")) {
    SCOPED_TRACE(v.where());
    if (v.u64("iterations") > 100) {
      v.skip();
      continue;
    }
    test_util::run_cctv_accumulated(v, isa());
    ++run;
  }
  EXPECT_EQ(run, 1u);
}

}  // namespace
}  // namespace nemb::crypto::mldsa65
