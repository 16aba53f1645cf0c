#include "nemb-object/container.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using nemb::test::FixedRandom;
using nemb::test::from_hex;
using nemb::test::Hex;
using test::Layout;
using test::Recipient;

// The random stream of one encryption to one recipient: K, S, P, then the 32 bytes that seed the
// recipient's encapsulation.
Bytes draws() {
  Bytes bytes(32, 0x11);
  bytes.insert(bytes.end(), 32, 0x22);
  bytes.insert(bytes.end(), 16, 0x33);
  bytes.insert(bytes.end(), 32, 0x44);
  return bytes;
}

TEST(Container, WorkedSizesOfTheSmallestContainer) {
  const Recipient alice(1);
  const Bytes random_bytes = draws();
  FixedRandom random(random_bytes);
  const Bytes container = test::encrypt_to({}, {&alice}, {}, random);
  EXPECT_EQ(random.remaining(), 0u);

  ASSERT_EQ(container.size(), 1327u);
  EXPECT_EQ(Hex(ByteView(container).first(16)), Hex(from_hex("4e454d420d0a1a0a00010100000004fa")));
  EXPECT_EQ(Hex(ByteView(container).subspan(16, 4)), Hex(from_hex("825904d4")));
  const Layout layout(container);
  EXPECT_EQ(layout.outer_end, 16u + 1274u);
  EXPECT_EQ(layout.header_size, 1236u);
  EXPECT_EQ(Hex(ByteView(container).subspan(layout.header_at, 6)), Hex(from_hex("a50101025820")));
  // S follows in I, P after the outer header, and the payload is one empty final chunk.
  EXPECT_EQ(Hex(ByteView(container).subspan(layout.header_at + 6, 32)), Hex(Bytes(32, 0x22)));
  EXPECT_EQ(Hex(ByteView(container).subspan(layout.outer_end, 16)), Hex(Bytes(16, 0x33)));
  EXPECT_EQ(Hex(ByteView(container).subspan(layout.payload_at, 5)), Hex(from_hex("0200000010")));
  EXPECT_EQ(container.size() - layout.payload_at, 21u);

  const auto header = format::decode_header(ByteView(container).subspan(layout.header_at, 1236));
  ASSERT_TRUE(header);
  ASSERT_EQ(header->recipients.size(), 1u);
  EXPECT_EQ(header->encrypted_metadata.size(), 17u);  // the empty map 0xA0 and its tag

  const auto opened = test::decrypt_with(container, alice);
  ASSERT_TRUE(opened.result) << opened.result.error();
  EXPECT_TRUE(opened.plaintext.empty());
  EXPECT_EQ(opened.result->plaintext_size, 0u);
  EXPECT_EQ(opened.result->metadata, format::ObjectMetadata{});
  EXPECT_FALSE(opened.result->signer);
}

TEST(Container, KeysMacAndMetadataFollowTheirByteLayouts) {
  // Everything below is rebuilt from the layouts with the primitives directly, from K = 11..11
  // and S = 22..22 drawn by the encryption.
  const Recipient alice(1);
  const Bytes random_bytes = draws();
  FixedRandom random(random_bytes);
  const Bytes container = test::encrypt_to({}, {&alice}, test::metadata("a", std::nullopt), random);
  const Layout layout(container);
  const ByteView header_bytes = ByteView(container).subspan(layout.header_at, layout.header_size);
  const auto header = format::decode_header(header_bytes);
  ASSERT_TRUE(header);
  const Bytes k(32, 0x11);
  const Bytes s(32, 0x22);

  // header MAC = HMAC-SHA256(HKDF(S, K, "NEMB/0.1 header-mac"), prefix ‖ I)
  std::array<uint8_t, 32> mac_key{};
  ASSERT_TRUE(crypto::hkdf_sha256(s, k, as_bytes("NEMB/0.1 header-mac"), mac_key));
  Bytes authenticated(container.begin(), container.begin() + 16);
  authenticated.insert(authenticated.end(), header_bytes.begin(), header_bytes.end());
  EXPECT_EQ(Hex(crypto::hmac_sha256(mac_key, authenticated).view()),
            Hex(ByteView(container).subspan(layout.mac_at, 32)));

  // metadata = ChaCha20-Poly1305(HKDF(S, K, "NEMB/0.1 metadata"), 0^12,
  //                              "NEMB/0.1 metadata" ‖ S ‖ 00 01, {1: "a"})
  std::array<uint8_t, 32> metadata_key{};
  ASSERT_TRUE(crypto::hkdf_sha256(s, k, as_bytes("NEMB/0.1 metadata"), metadata_key));
  Bytes aad = Bytes(as_bytes("NEMB/0.1 metadata").begin(), as_bytes("NEMB/0.1 metadata").end());
  aad.insert(aad.end(), s.begin(), s.end());
  aad.insert(aad.end(), {0x00, 0x01});
  ASSERT_EQ(aad.size(), 51u);
  const std::array<uint8_t, 12> nonce{};
  Bytes record(header->encrypted_metadata.size() - 16);
  ASSERT_TRUE(crypto::aead_open(metadata_key, nonce, aad, header->encrypted_metadata, record));
  EXPECT_EQ(Hex(record), Hex(from_hex("a1016161")));

  // The recipient's entry opens to K with HPKE, info "NEMB/0.1 object-key" ‖ S ‖ 00 01 and
  // associated data S ‖ 00 01.
  Bytes info(as_bytes("NEMB/0.1 object-key").begin(), as_bytes("NEMB/0.1 object-key").end());
  info.insert(info.end(), s.begin(), s.end());
  info.insert(info.end(), {0x00, 0x01});
  EXPECT_EQ(Hex(object_key_info(header->header_salt)), Hex(info));
  Bytes wrap_aad = s;
  wrap_aad.insert(wrap_aad.end(), {0x00, 0x01});
  EXPECT_EQ(Hex(object_key_aad(header->header_salt)), Hex(wrap_aad));
  const auto secret_key = crypto::xwing::SecretKey::expand(alice.seed().view());
  const auto opened =
      open_object_key(secret_key, header->header_salt, header->recipients[0].fields[0],
                      header->recipients[0].fields[1]);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Hex(opened->view()), Hex(k));
}

TEST(RecipientWrap, OpenChecksLengthsFirst) {
  const Recipient alice(1);
  const auto secret_key = crypto::xwing::SecretKey::expand(alice.seed().view());
  const std::array<uint8_t, 32> salt{};
  struct Case {
    size_t enc;
    size_t wrapped;
    const char* name;
    size_t expected;
  };
  const Case cases[] = {
      {1119, 48, "encapsulation", 1120},
      {1121, 47, "encapsulation", 1120},
      {1120, 47, "wrapped CEK", 48},
      {1120, 49, "wrapped CEK", 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enc);
    const auto opened = open_object_key(secret_key, salt, Bytes(c.enc), Bytes(c.wrapped));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, crypto::CryptoErrorKind::InvalidLength);
    EXPECT_EQ(opened.error().detail, c.name);
    EXPECT_EQ(opened.error().expected, c.expected);
  }
}

TEST(RecipientWrap, EntriesOpenOnlyForTheirRecipientAndHeaderSalt) {
  const Recipient alice(1);
  const Recipient bob(2);
  std::array<uint8_t, 32> salt{};
  salt.fill(9);
  std::array<uint8_t, 32> k_bytes{};
  k_bytes.fill(7);
  const ObjectKey k(k_bytes);
  nemb::test::CountingRandom random;
  const auto entry = wrap_object_key(alice.parsed(), k, salt, random);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->fields[0].size(), 1120u);
  EXPECT_EQ(entry->fields[1].size(), 48u);
  const auto alice_key = crypto::xwing::SecretKey::expand(alice.seed().view());
  const auto bob_key = crypto::xwing::SecretKey::expand(bob.seed().view());
  EXPECT_TRUE(open_object_key(alice_key, salt, entry->fields[0], entry->fields[1]));
  EXPECT_FALSE(open_object_key(bob_key, salt, entry->fields[0], entry->fields[1]));
  std::array<uint8_t, 32> other_salt = salt;
  other_salt[31] ^= 1;
  EXPECT_FALSE(open_object_key(alice_key, other_salt, entry->fields[0], entry->fields[1]));
  for (const size_t field : {0, 1}) {
    Bytes enc = entry->fields[0];
    Bytes wrapped = entry->fields[1];
    (field == 0 ? enc[500] : wrapped[40]) ^= 1;
    EXPECT_FALSE(open_object_key(alice_key, salt, enc, wrapped)) << field;
  }
  // A second wrap to the same key draws fresh randomness.
  const auto again = wrap_object_key(alice.parsed(), k, salt, random);
  ASSERT_TRUE(again);
  EXPECT_NE(Hex(again->fields[0]), Hex(entry->fields[0]));
}

TEST(RecipientWrap, DegenerateRecipientKeysAreRefused) {
  const Recipient alice(1);
  struct Case {
    const char* name;
    size_t offset;
    std::string hex;  // written at `offset`
    crypto::CryptoErrorKind kind;
  };
  const std::string zero(64, '0');
  const Case cases[] = {
      {"X25519 all zero", 1184, zero, crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 u = 1", 1184, "01" + std::string(62, '0'),
       crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 p - 1", 1184, "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 p (not canonical)", 1184,
       "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 order-8 point e0eb7a7c", 1184,
       "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
       crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 order-8 point 5f9c95bc", 1184,
       "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
       crypto::CryptoErrorKind::DegeneratePublicKey},
      {"X25519 bit 255 set", 1215, "c0", crypto::CryptoErrorKind::DegeneratePublicKey},
      {"ML-KEM coefficient 4095", 0, "ff0f", crypto::CryptoErrorKind::HpkeFailed},
      {"ML-KEM last coefficient 3341", 1149, "01d0d0", crypto::CryptoErrorKind::HpkeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyring::RecipientPublicKey key = alice.public_key;
    const Bytes patch = from_hex(c.hex);
    std::copy(patch.begin(), patch.end(), key.begin() + static_cast<long>(c.offset));
    const auto parsed = parse_recipient_public_key(key);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, c.kind);
  }
  EXPECT_TRUE(parse_recipient_public_key(alice.public_key));
  EXPECT_EQ(parse_recipient_public_key(ByteView(alice.public_key).first(1215)).error().kind,
            crypto::CryptoErrorKind::InvalidLength);
}

}  // namespace
}  // namespace nemb::object
