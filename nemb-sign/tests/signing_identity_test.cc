#include "nemb-sign/signing_identity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "nemb-crypto/wrap/sha2.h"
#include "nemb-keyring/key_file.h"
#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::from_hex;
using test::Hex;

TEST(SigningIdentity, DerivationChainKnownAnswer) {
  // Identity seed 42 × 32. Expected values from an independent HMAC, Ed25519 and ML-DSA-65
  // implementation following the same chain.
  std::array<uint8_t, kIdentitySeedSize> seed_bytes;
  seed_bytes.fill(0x42);
  const IdentitySeed identity_seed(seed_bytes);
  const SigningSeed signing_seed = derive_signing_seed(identity_seed);
  EXPECT_EQ(Hex(signing_seed.view()),
            Hex(from_hex("4dbfd4ac2be6cc651b4df89f5a0ee9d822890161ce64e8aa0a2399dd4bb88a69")));

  const HybridSigningKey key = derive_identity_signing_key(identity_seed);
  const HybridPublicKey encoded = encode_verifying_key(key.verifying_key());
  EXPECT_EQ(Hex(ByteView(encoded).first(32)),
            Hex(from_hex("63d9224744233ee50e4e87a7ca5037c0e9759de2d448b94940cdf094d7926325")));
  EXPECT_EQ(Hex(crypto::sha256(encoded)),
            Hex(from_hex("3ceaa3499c8b62a8adfaffde2d20cc1048f33634524e63e8db92da237810d38d")));

  // The identity seed is not used as a signing seed directly.
  const HybridSigningKey direct = derive_signing_key(SigningSeed(seed_bytes));
  EXPECT_FALSE(Hex(encode_verifying_key(direct.verifying_key())) == Hex(encoded));
}

// Key files at the cheapest accepted Argon2id cost, so that the tests stay fast.
keyring::KeyFileBytes sealed(keyring::KeyFileKind kind, FixedView<32> secret,
                             std::string_view passphrase) {
  const std::array<uint8_t, keyring::kKeyFileSaltSize> salt{1, 2, 3};
  const std::array<uint8_t, keyring::kKeyFileNonceSize> nonce{4, 5, 6};
  const keyring::KeyFileSecret seed = kind == keyring::KeyFileKind::Identity
                                          ? keyring::KeyFileSecret(IdentitySeed(secret))
                                          : keyring::KeyFileSecret(keyring::RecipientSeed(secret));
  auto file =
      keyring::seal_key_file_derand(seed, passphrase, keyring::kKeyFileMinCosts, salt, nonce);
  EXPECT_TRUE(file.ok());
  return *file;
}

TEST(IdentitySeedFrom, Sources) {
  std::array<uint8_t, 32> seed;
  seed.fill(0x42);
  const keyring::KeyFileBytes identity_file =
      sealed(keyring::KeyFileKind::Identity, seed, "correct horse");
  const keyring::KeyFileBytes recipient_file =
      sealed(keyring::KeyFileKind::Recipient, seed, "correct horse");

  // A key file of kind Identity and the raw seed, with or without a passphrase, give the seed.
  for (const auto& [data, passphrase] :
       {std::pair<ByteView, std::optional<std::string_view>>{identity_file, "correct horse"},
        {seed, std::nullopt},
        {seed, "ignored"}}) {
    const auto opened = identity_seed_from(data, passphrase);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(Hex(opened->view()), Hex(seed));
  }

  Bytes magic_32(32, 0);
  std::memcpy(magic_32.data(), "NEMB-KEY", 8);
  Bytes magic_32_v2 = magic_32;
  magic_32_v2[8] = 2;
  Bytes magic_32_v3 = magic_32;
  magic_32_v3[8] = 3;
  struct Case {
    const char* name;
    Bytes data;
    std::optional<std::string_view> passphrase;
    IdentitySourceErrorKind kind;
    std::optional<keyring::KeyringErrorKind> key_file;
  };
  const std::vector<Case> cases = {
      {"recipient file", Bytes(recipient_file.begin(), recipient_file.end()), "correct horse",
       IdentitySourceErrorKind::RecipientKeyFile, std::nullopt},
      {"wrong passphrase", Bytes(identity_file.begin(), identity_file.end()), "correct horsE",
       IdentitySourceErrorKind::KeyFile, keyring::KeyringErrorKind::WrongPassphrase},
      {"file without passphrase", Bytes(identity_file.begin(), identity_file.end()), std::nullopt,
       IdentitySourceErrorKind::KeyFileWithoutPassphrase, std::nullopt},
      {"31 raw bytes", Bytes(31, 1), std::nullopt, IdentitySourceErrorKind::NotAnIdentitySeed,
       std::nullopt},
      {"33 raw bytes", Bytes(33, 1), "pass", IdentitySourceErrorKind::NotAnIdentitySeed,
       std::nullopt},
      {"empty", Bytes(), std::nullopt, IdentitySourceErrorKind::NotAnIdentitySeed, std::nullopt},
      {"7 bytes of the magic", Bytes(magic_32.begin(), magic_32.begin() + 7), "pass",
       IdentitySourceErrorKind::NotAnIdentitySeed, std::nullopt},
      {"32 bytes with the magic, no passphrase", magic_32, std::nullopt,
       IdentitySourceErrorKind::KeyFileWithoutPassphrase, std::nullopt},
      {"32 bytes with the magic, version 2", magic_32_v2, "pass", IdentitySourceErrorKind::KeyFile,
       keyring::KeyringErrorKind::Malformed},
      {"32 bytes with the magic, version 3", magic_32_v3, "pass", IdentitySourceErrorKind::KeyFile,
       keyring::KeyringErrorKind::UnsupportedVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto opened = identity_seed_from(c.data, c.passphrase);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, c.kind);
    ASSERT_EQ(opened.error().key_file.has_value(), c.key_file.has_value());
    if (c.key_file) {
      EXPECT_EQ(opened.error().key_file->kind, *c.key_file);
    }
  }
}

}  // namespace
}  // namespace nemb::sign
