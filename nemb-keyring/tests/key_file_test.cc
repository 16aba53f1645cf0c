#include "nemb-keyring/key_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/argon2id.h"
#include "nemb-crypto/wrap/sha2.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"
#include "testing/pattern.h"

namespace nemb::keyring {
namespace {

using namespace std::string_view_literals;
using test::Hex;

// The cheapest costs a file may carry; the tests use them wherever the format allows.
constexpr KeyFileCosts kCheap = kKeyFileMinCosts;

constexpr std::string_view kPassphrase = "correct horse battery";

const auto kSecret = nemb::test::pattern<kKeyFileSecretSize>(1, 37);
const auto kSalt = nemb::test::pattern<kKeyFileSaltSize>(2, 37);
const auto kNonce = nemb::test::pattern<kKeyFileNonceSize>(3, 37);

// FileLayout describes a file for build_file, which writes the layout straight from the primitives,
// independently of seal_key_file: magic, version, lanes, be32 memory, be32 iterations, salt,
// nonce, kind (version 2 only), then ChaCha20-Poly1305 of the secret under the Argon2id key of
// `password` with the header as associated data.
struct FileLayout {
  uint8_t version = 2;
  KeyFileCosts costs = kCheap;
  uint8_t kind = 2;
};

Bytes build_file(const FileLayout& layout, ByteView password) {
  ByteWriter header;
  header.append("NEMB-KEY"sv);
  header.append_u8(layout.version);
  header.append_u8(layout.costs.lanes);
  header.append_be32(layout.costs.memory_kib);
  header.append_be32(layout.costs.iterations);
  header.append(kSalt);
  header.append(kNonce);
  if (layout.version == 2) {
    header.append_u8(layout.kind);
  }
  std::array<uint8_t, crypto::kAeadKeySize> key{};
  const crypto::Argon2idCosts costs{layout.costs.memory_kib, layout.costs.iterations,
                                    layout.costs.lanes};
  EXPECT_TRUE(crypto::argon2id(costs, password, kSalt, {}, {}, key).ok());
  Bytes file(header.view().begin(), header.view().end());
  file.resize(file.size() + kKeyFileSecretSize + crypto::kAeadTagSize);
  crypto::aead_seal(key, kNonce, header.view(), kSecret,
                    std::span<uint8_t>(file).subspan(header.size()));
  return file;
}

Bytes build_file(const FileLayout& layout, std::string_view password) {
  return build_file(layout, as_bytes(password));
}

// secret_as returns kSecret as the seed of a file of `kind`.
KeyFileSecret secret_as(KeyFileKind kind) {
  if (kind == KeyFileKind::Identity) {
    return IdentitySeed(kSecret);
  }
  return RecipientSeed(kSecret);
}

Bytes cheap_file(KeyFileKind kind = KeyFileKind::Recipient,
                 std::string_view passphrase = kPassphrase) {
  auto sealed = seal_key_file_derand(secret_as(kind), passphrase, kCheap, kSalt, kNonce);
  EXPECT_TRUE(sealed.ok());
  return sealed.ok() ? Bytes(sealed->begin(), sealed->end()) : Bytes();
}

void expect_opens(ByteView file, std::string_view passphrase, KeyFileKind kind) {
  const auto opened = open_key_file(file, passphrase);
  ASSERT_TRUE(opened.ok()) << message(opened.error());
  EXPECT_EQ(Hex(std::visit([](const auto& seed) { return seed.view(); }, opened->secret)),
            Hex(kSecret));
  EXPECT_EQ(opened->kind(), kind);
}

void expect_error(ByteView file, std::string_view passphrase, KeyringErrorKind kind) {
  const auto opened = open_key_file(file, passphrase);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, kind) << message(opened.error());
}

Hex hex_of(std::string_view text) { return Hex(as_bytes(text)); }

// --- Sealing ---

// The file seal_key_file writes with its fixed costs is byte for byte the one built from the
// primitives; the salt and then the nonce are the first 28 random bytes.
TEST(KeyFile, SealWritesTheVersion2Layout) {
  Bytes randomness(kSalt.begin(), kSalt.end());
  randomness.insert(randomness.end(), kNonce.begin(), kNonce.end());
  test::FixedRandom random(randomness);
  const auto sealed = seal_key_file(secret_as(KeyFileKind::Recipient), kPassphrase, random);
  ASSERT_TRUE(sealed.ok()) << message(sealed.error());
  EXPECT_EQ(random.remaining(), 0u);

  const Bytes file(sealed->begin(), sealed->end());
  ASSERT_EQ(file.size(), 95u);
  EXPECT_EQ(hex_of(as_text(ByteView(file).first(8))), hex_of("NEMB-KEY"));
  // version 2, 1 lane, be32(19456), be32(2)
  EXPECT_EQ(Hex(ByteView(file).subspan(8, 10)), Hex(test::from_hex("020100004c0000000002")));
  EXPECT_EQ(Hex(ByteView(file).subspan(18, 16)), Hex(kSalt));
  EXPECT_EQ(Hex(ByteView(file).subspan(34, 12)), Hex(kNonce));
  EXPECT_EQ(file[46], 2);
  EXPECT_EQ(Hex(file), Hex(build_file({2, kKeyFileCosts, 2}, kPassphrase)));

  expect_opens(file, kPassphrase, KeyFileKind::Recipient);
}

TEST(KeyFile, IdentityKindIsByteOne) {
  const Bytes file = cheap_file(KeyFileKind::Identity);
  ASSERT_EQ(file.size(), 95u);
  EXPECT_EQ(file[46], 1);
  EXPECT_EQ(Hex(file), Hex(build_file({2, kCheap, 1}, kPassphrase)));
  expect_opens(file, kPassphrase, KeyFileKind::Identity);
}

// Characters are Unicode scalar values counted after NFC; the minimum binds sealing only.
TEST(KeyFile, MinimumPassphraseLengthOnSealing) {
  struct Case {
    const char* name;
    std::string_view passphrase;
    bool accepted;
  };
  const Case cases[] = {
      {"empty", ""sv, false},
      {"7 ASCII characters", "abcdefg"sv, false},
      {"8 ASCII characters", "abcdefgh"sv, true},
      {"e and U+0301 compose to the 7th character", "abcdefe\xcc\x81"sv, false},
      {"e and U+0301 compose to the 8th character", "abcdefge\xcc\x81"sv, true},
      {"8 two-byte characters",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"sv, true},
      {"7 four-byte characters",
       "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
       "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"sv,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sealed = seal_key_file_derand(secret_as(KeyFileKind::Recipient), c.passphrase,
                                             kCheap, kSalt, kNonce);
    EXPECT_EQ(sealed.ok(), c.accepted);
    if (!c.accepted && !sealed.ok()) {
      EXPECT_EQ(sealed.error().kind, KeyringErrorKind::PassphraseTooShort);
      EXPECT_EQ(sealed.error().minimum, kMinPassphraseCharacters);
    }
  }

  // The length is checked before any randomness is drawn.
  test::FailingRandom no_randomness(0);
  const auto sealed = seal_key_file(secret_as(KeyFileKind::Recipient), "short", no_randomness);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().kind, KeyringErrorKind::PassphraseTooShort);

  // A file sealed elsewhere under a shorter passphrase, even the empty one, still opens.
  for (const std::string_view short_passphrase : {"abc"sv, ""sv}) {
    expect_opens(build_file({}, short_passphrase), short_passphrase, KeyFileKind::Recipient);
  }
}

TEST(KeyFile, RandomnessFailureWhileSealing) {
  // Call 0 draws the salt, call 1 the nonce.
  for (const size_t successes : {0u, 1u}) {
    SCOPED_TRACE(successes);
    test::FailingRandom random(successes);
    const auto sealed = seal_key_file(secret_as(KeyFileKind::Identity), kPassphrase, random);
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error().kind, KeyringErrorKind::Crypto);
    EXPECT_EQ(message(sealed.error()).rfind("operating-system randomness failed: ", 0), 0u)
        << message(sealed.error());
  }
}

TEST(KeyFile, SealRefusesCostsOutOfRange) {
  for (const KeyFileCosts costs :
       {KeyFileCosts{0, 8192, 1}, KeyFileCosts{5, 8192, 1}, KeyFileCosts{1, 8191, 1},
        KeyFileCosts{1, 262145, 1}, KeyFileCosts{1, 8192, 0}, KeyFileCosts{1, 8192, 65}}) {
    const auto sealed =
        seal_key_file_derand(secret_as(KeyFileKind::Recipient), kPassphrase, costs, kSalt, kNonce);
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error().kind, KeyringErrorKind::InvalidKdfParams);
  }
}

// --- Opening ---

TEST(KeyFile, OpensVersion1AsRecipientSeed) {
  const Bytes file = build_file({.version = 1}, kPassphrase);
  ASSERT_EQ(file.size(), 94u);
  expect_opens(file, kPassphrase, KeyFileKind::Recipient);
  expect_error(file, "incorrect horse battery", KeyringErrorKind::WrongPassphrase);

  Bytes longer = file;
  longer.push_back(0);
  expect_error(longer, kPassphrase, KeyringErrorKind::Malformed);
  expect_error(ByteView(file).first(93), kPassphrase, KeyringErrorKind::Malformed);
}

TEST(KeyFile, OpensWithFourLanes) {
  expect_opens(build_file({.costs = {4, 8192, 1}}, kPassphrase), kPassphrase,
               KeyFileKind::Recipient);
}

TEST(KeyFile, CostRangesAreInclusive) {
  struct Case {
    KeyFileCosts costs;
    bool accepted;
  };
  const Case cases[] = {
      {{1, 8192, 1}, true},     {{4, 262144, 64}, true},     {{1, 19456, 2}, true},
      {{0, 19456, 2}, false},   {{5, 19456, 2}, false},      {{1, 8191, 2}, false},
      {{1, 262145, 2}, false},  {{1, 19456, 0}, false},      {{1, 19456, 65}, false},
      {{255, 19456, 2}, false}, {{1, 0xffffffff, 2}, false}, {{1, 19456, 0xffffffff}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.costs.lanes} << " lanes, " << c.costs.memory_kib
                                    << " KiB, " << c.costs.iterations << " iterations");
    EXPECT_EQ(key_file_costs_accepted(c.costs), c.accepted);
  }
}

// Each structural check decides before any key derivation, in the documented order.
TEST(KeyFile, StructuralErrors) {
  const Bytes valid = cheap_file();
  ASSERT_EQ(valid.size(), 95u);
  const auto with = [&valid](size_t offset, ByteView bytes) {
    Bytes out = valid;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(offset));
    return out;
  };
  const auto be32 = [](uint32_t v) {
    std::array<uint8_t, 4> out{};
    store_be32(out.data(), v);
    return Bytes(out.begin(), out.end());
  };
  struct Case {
    std::string name;
    Bytes file;
    KeyringErrorKind kind;
  };
  std::vector<Case> cases;
  for (size_t length = 0; length < valid.size(); ++length) {
    const KeyringErrorKind kind =
        length < 8 ? KeyringErrorKind::NotKeyFile : KeyringErrorKind::Malformed;
    cases.push_back({"truncated to " + std::to_string(length),
                     Bytes(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(length)), kind});
  }
  Bytes longer = valid;
  longer.push_back(0);
  cases.push_back({"one byte more", longer, KeyringErrorKind::Malformed});
  for (size_t offset = 0; offset < 8; ++offset) {
    cases.push_back({"magic byte " + std::to_string(offset),
                     with(offset, Bytes{static_cast<uint8_t>(valid[offset] ^ 0x20)}),
                     KeyringErrorKind::NotKeyFile});
  }
  for (const uint8_t version : Bytes{0, 3, 255}) {
    cases.push_back({"version " + std::to_string(version), with(8, Bytes{version}),
                     KeyringErrorKind::UnsupportedVersion});
  }
  cases.push_back({"version 3 in 9 bytes", Bytes{'N', 'E', 'M', 'B', '-', 'K', 'E', 'Y', 3},
                   KeyringErrorKind::UnsupportedVersion});
  cases.push_back({"version 1 in 95 bytes", with(8, Bytes{1}), KeyringErrorKind::Malformed});
  for (const uint8_t lanes : Bytes{0, 5, 255}) {
    cases.push_back({"lanes " + std::to_string(lanes), with(9, Bytes{lanes}),
                     KeyringErrorKind::InvalidKdfParams});
  }
  for (const uint32_t memory : {0u, 8191u, 262145u, 0xffffffffu}) {
    cases.push_back({"memory " + std::to_string(memory), with(10, be32(memory)),
                     KeyringErrorKind::InvalidKdfParams});
  }
  for (const uint32_t iterations : {0u, 65u, 0xffffffffu}) {
    cases.push_back({"iterations " + std::to_string(iterations), with(14, be32(iterations)),
                     KeyringErrorKind::InvalidKdfParams});
  }
  for (const uint8_t kind : Bytes{0, 3, 255}) {
    cases.push_back(
        {"kind " + std::to_string(kind), with(46, Bytes{kind}), KeyringErrorKind::Malformed});
  }
  // Order: the length before the costs, the costs before the kind.
  Bytes short_bad_lanes = with(9, Bytes{0});
  short_bad_lanes.pop_back();
  cases.push_back({"short with bad lanes", short_bad_lanes, KeyringErrorKind::Malformed});
  Bytes bad_lanes_and_kind = with(9, Bytes{0});
  bad_lanes_and_kind[46] = 0;
  cases.push_back({"bad lanes and kind", bad_lanes_and_kind, KeyringErrorKind::InvalidKdfParams});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(c.file, kPassphrase, c.kind);
  }
  const auto unsupported = open_key_file(with(8, Bytes{3}), kPassphrase);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().version, 3);
}

// Once the structure passes, a changed byte anywhere (salt, nonce, kind, ciphertext, tag, or a
// cost moved within its range) and a wrong passphrase give the same error.
TEST(KeyFile, TamperedFilesAndWrongPassphrasesLookAlike) {
  const Bytes valid = cheap_file();
  expect_opens(valid, kPassphrase, KeyFileKind::Recipient);
  expect_error(valid, "correct horse batterY", KeyringErrorKind::WrongPassphrase);
  for (size_t offset = 18; offset < valid.size(); ++offset) {
    SCOPED_TRACE(offset);
    Bytes tampered = valid;
    tampered[offset] ^= offset == 46 ? 0x03 : 0x01;  // the kind byte becomes 1
    expect_error(tampered, kPassphrase, KeyringErrorKind::WrongPassphrase);
  }
  const struct {
    size_t offset;
    uint8_t value;
  } costs[] = {{9, 2}, {13, 0x01}, {17, 2}};  // 2 lanes, 8193 KiB, 2 iterations
  for (const auto& c : costs) {
    SCOPED_TRACE(c.offset);
    Bytes tampered = valid;
    tampered[c.offset] = c.value;
    expect_error(tampered, kPassphrase, KeyringErrorKind::WrongPassphrase);
  }
}

TEST(KeyFile, PassphraseCandidatesInOrderWithoutDuplicates) {
  struct Case {
    const char* name;
    std::string_view passphrase;
    std::vector<std::string_view> candidates;
  };
  const Case cases[] = {
      {"ASCII", "correct horse"sv, {"correct horse"sv}},
      {"NFC given", "caf\xc3\xa9"sv, {"caf\xc3\xa9"sv, "cafe\xcc\x81"sv}},
      {"NFD given", "cafe\xcc\x81"sv, {"caf\xc3\xa9"sv, "cafe\xcc\x81"sv}},
      {"neither form given",
       "caf\xc3\xa9 cafe\xcc\x81"sv,
       {"caf\xc3\xa9 caf\xc3\xa9"sv, "caf\xc3\xa9 cafe\xcc\x81"sv, "cafe\xcc\x81 cafe\xcc\x81"sv}},
      // Marks out of canonical order: NFC and NFD only reorder them, so they are equal.
      {"marks out of order", "q\xcc\x87\xcc\xa3"sv, {"q\xcc\xa3\xcc\x87"sv, "q\xcc\x87\xcc\xa3"sv}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SecretBytes> candidates = passphrase_candidates(c.passphrase);
    ASSERT_EQ(candidates.size(), c.candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      EXPECT_EQ(Hex(candidates[i]), hex_of(c.candidates[i])) << i;
    }
  }
}

TEST(KeyFile, CanonicallyEquivalentSpellingsOpen) {
  constexpr std::string_view kComposed = "caf\xc3\xa9 au lait";
  constexpr std::string_view kDecomposed = "cafe\xcc\x81 au lait";
  // Sealing normalises, so both spellings seal the same file, and each opens it.
  const Bytes file = cheap_file(KeyFileKind::Recipient, kComposed);
  EXPECT_EQ(Hex(cheap_file(KeyFileKind::Recipient, kDecomposed)), Hex(file));
  expect_opens(file, kDecomposed, KeyFileKind::Recipient);
  expect_opens(file, kComposed, KeyFileKind::Recipient);

  // A file sealed elsewhere under the NFD bytes opens with the NFC spelling (third candidate).
  expect_opens(build_file({}, kDecomposed), kComposed, KeyFileKind::Recipient);

  // Under bytes that are neither form, only that exact spelling opens it.
  constexpr std::string_view kMixed = "caf\xc3\xa9 cafe\xcc\x81 au lait";
  const Bytes mixed = build_file({}, kMixed);
  expect_opens(mixed, kMixed, KeyFileKind::Recipient);
  expect_error(mixed, "caf\xc3\xa9 caf\xc3\xa9 au lait", KeyringErrorKind::WrongPassphrase);
}

TEST(KeyFile, IsKeyFileLooksAtTheMagicOnly) {
  EXPECT_TRUE(is_key_file(as_bytes("NEMB-KEY")));
  EXPECT_TRUE(is_key_file(as_bytes("NEMB-KEY\xff truncated")));
  EXPECT_FALSE(is_key_file(as_bytes("NEMB-KE")));
  EXPECT_FALSE(is_key_file(as_bytes("nemb-key")));
  EXPECT_FALSE(is_key_file(as_bytes("")));
  EXPECT_FALSE(is_key_file(as_bytes("XNEMB-KEY")));
}

// --- Secret-key opening ---

// The identity encryption seed as HKDF-Expand(PRK = identity seed, info = label, L = 32).
Hex expected_encryption_seed(FixedView<32> identity_seed) {
  std::array<uint8_t, 32> out{};
  EXPECT_TRUE(
      crypto::hkdf_sha256_expand(identity_seed, as_bytes(kIdentityEncryptionLabel), out).ok());
  return Hex(out);
}

// The identity encryption seed of the identity seed 00 01 … 1f, computed once outside the library
// from the label's bytes, not from kIdentityEncryptionLabel:
//   printf 'NEMB/0.5 identity encryption\x01' | openssl dgst -sha256 -mac HMAC -macopt hexkey:$K
// with K=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f.
// Every identity's decryption key derives from that label, so changing it must fail here.
TEST(IdentityEncryptionSeed, KnownAnswer) {
  std::array<uint8_t, 32> identity_seed{};
  for (size_t i = 0; i < identity_seed.size(); ++i) {
    identity_seed[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(
      Hex(identity_encryption_seed(IdentitySeed(identity_seed)).view()),
      Hex(test::from_hex("9f4008acf55224454f8071bfefff29475e1a0d3ccdcc952e4d1006246cf6dffa")));
}

TEST(OpenRecipientSeed, RawIdentitySeed) {
  const Hex expected = expected_encryption_seed(kSecret);
  EXPECT_EQ(Hex(identity_encryption_seed(IdentitySeed(kSecret)).view()), expected);
  for (const std::optional<std::string_view> passphrase :
       {std::optional<std::string_view>(), std::optional<std::string_view>("anything")}) {
    const auto seed = open_recipient_seed(kSecret, passphrase);
    ASSERT_TRUE(seed.ok());
    EXPECT_EQ(Hex(seed->view()), expected);
  }
}

TEST(OpenRecipientSeed, KeyFiles) {
  const auto recipient = open_recipient_seed(cheap_file(KeyFileKind::Recipient), kPassphrase);
  ASSERT_TRUE(recipient.ok());
  EXPECT_EQ(Hex(recipient->view()), Hex(kSecret));

  // An identity file gives what its raw seed gives.
  const auto identity = open_recipient_seed(cheap_file(KeyFileKind::Identity), kPassphrase);
  ASSERT_TRUE(identity.ok());
  EXPECT_EQ(Hex(identity->view()), expected_encryption_seed(kSecret));

  const auto version1 = open_recipient_seed(build_file({.version = 1}, kPassphrase), kPassphrase);
  ASSERT_TRUE(version1.ok());
  EXPECT_EQ(Hex(version1->view()), Hex(kSecret));
}

TEST(OpenRecipientSeed, Errors) {
  const Bytes file = cheap_file();
  Bytes magic32(32, 0);
  std::copy_n(file.begin(), 9, magic32.begin());
  const Bytes plain(33, 0x42);
  const Bytes version9{'N', 'E', 'M', 'B', '-', 'K', 'E', 'Y', 9};
  struct Case {
    const char* name;
    ByteView data;
    std::optional<std::string_view> passphrase;
    KeyringErrorKind kind;
  };
  const Case cases[] = {
      {"empty", {}, kPassphrase, KeyringErrorKind::NotKeyFileOrSeed},
      {"7 bytes with the magic's start", ByteView(file).first(7), kPassphrase,
       KeyringErrorKind::NotKeyFileOrSeed},
      {"8 bytes without the magic", ByteView(plain).first(8), kPassphrase,
       KeyringErrorKind::NotKeyFileOrSeed},
      {"31 bytes", ByteView(plain).first(31), std::nullopt, KeyringErrorKind::NotKeyFileOrSeed},
      {"33 bytes", plain, std::nullopt, KeyringErrorKind::NotKeyFileOrSeed},
      {"key file without a passphrase", file, std::nullopt, KeyringErrorKind::PassphraseMissing},
      {"32 bytes with the magic, no passphrase", magic32, std::nullopt,
       KeyringErrorKind::PassphraseMissing},
      {"32 bytes with the magic", magic32, kPassphrase, KeyringErrorKind::Malformed},
      {"the magic alone", ByteView(file).first(8), kPassphrase, KeyringErrorKind::Malformed},
      {"unsupported version", version9, kPassphrase, KeyringErrorKind::UnsupportedVersion},
      {"wrong passphrase", file, "wrong passphrase"sv, KeyringErrorKind::WrongPassphrase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seed = open_recipient_seed(c.data, c.passphrase);
    ASSERT_FALSE(seed.ok());
    EXPECT_EQ(seed.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace nemb::keyring
