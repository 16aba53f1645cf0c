// The encrypted-object exports as a C caller sees them: nemb.h and the shared library only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

constexpr size_t kPublicKeySize = NEMB_RECIPIENT_PUBLIC_KEY_BYTES;

struct KeyPair {
  NembSecretKey* secret = nullptr;
  Bytes public_key;

  KeyPair() {
    NembBuffer pub = nemb_buffer_empty();
    EXPECT_EQ(nemb_keypair_generate(&secret, &pub), NEMB_OK);
    public_key = bytes_of(pub);
    nemb_buffer_free(&pub);
  }
  ~KeyPair() { nemb_secret_key_free(secret); }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
};

Bytes encrypt(const Bytes& plaintext, const Bytes& recipients, const char* file_name,
              const char* label) {
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), recipients.data(),
                         recipients.size() / kPublicKeySize, file_name, label, &out),
            NEMB_OK);
  Bytes container = bytes_of(out);
  nemb_buffer_free(&out);
  return container;
}

// decrypt_code decrypts and checks that a failure leaves every out-parameter untouched.
int32_t decrypt_code(const Bytes& container, const NembSecretKey* key) {
  NembBuffer plaintext = sentinel();
  NembBuffer file_name = sentinel();
  NembBuffer label = sentinel();
  const int32_t code =
      nemb_decrypt(container.data(), container.size(), key, &plaintext, &file_name, &label);
  if (code == NEMB_OK) {
    nemb_buffer_free(&plaintext);
    nemb_buffer_free(&file_name);
    nemb_buffer_free(&label);
  } else {
    EXPECT_TRUE(is_sentinel(plaintext) && is_sentinel(file_name) && is_sentinel(label));
  }
  return code;
}

class ObjectExports : public testing::Test {
 protected:
  KeyPair alice_;
  KeyPair bob_;
  KeyPair carol_;
  Bytes both() const {
    Bytes keys = alice_.public_key;
    keys.insert(keys.end(), bob_.public_key.begin(), bob_.public_key.end());
    return keys;
  }
};

TEST_F(ObjectExports, TwoRecipientsWithFileNameAndLabel) {
  const Bytes plaintext = pattern(200000);
  const Bytes container = encrypt(plaintext, both(), "caf\xc3\xa9 report.pdf", "quarterly");
  for (const KeyPair* who : {&alice_, &bob_}) {
    NembBuffer out = nemb_buffer_empty();
    NembBuffer file_name = nemb_buffer_empty();
    NembBuffer label = nemb_buffer_empty();
    ASSERT_EQ(
        nemb_decrypt(container.data(), container.size(), who->secret, &out, &file_name, &label),
        NEMB_OK);
    EXPECT_TRUE(bytes_of(out) == plaintext);
    EXPECT_EQ(text_of(file_name), "caf\xc3\xa9 report.pdf");
    EXPECT_EQ(text_of(label), "quarterly");
    nemb_buffer_free(&out);
    nemb_buffer_free(&file_name);
    nemb_buffer_free(&label);
  }
  EXPECT_EQ(decrypt_code(container, carol_.secret), NEMB_ERR_NO_RECIPIENT);

  // The optional outputs may be left out.
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_decrypt(container.data(), container.size(), bob_.secret, &out, nullptr, nullptr),
            NEMB_OK);
  EXPECT_TRUE(bytes_of(out) == plaintext);
  nemb_buffer_free(&out);
}

TEST_F(ObjectExports, EmptyPayloadAndEmptyMetadata) {
  NembBuffer container = nemb_buffer_empty();
  ASSERT_EQ(nemb_encrypt(nullptr, 0, alice_.public_key.data(), 1, nullptr, nullptr, &container),
            NEMB_OK);
  EXPECT_EQ(container.len, 1327u);
  // The container ends with one empty final chunk: 02 00 00 00 10 and a 16-byte tag.
  EXPECT_EQ(container.data[container.len - 21], 0x02);
  EXPECT_EQ(container.data[container.len - 17], 0x10);

  NembBuffer plaintext = sentinel();
  NembBuffer file_name = sentinel();
  NembBuffer label = sentinel();
  ASSERT_EQ(
      nemb_decrypt(container.data, container.len, alice_.secret, &plaintext, &file_name, &label),
      NEMB_OK);
  for (const NembBuffer* b : {&plaintext, &file_name, &label}) {
    EXPECT_EQ(b->len, 0u);
    EXPECT_EQ(b->capacity, 0u);
  }
  nemb_buffer_free(&container);
}

TEST_F(ObjectExports, SixtyFourRecipientsEachDecrypt) {
  std::vector<NembSecretKey*> secrets;
  Bytes keys;
  for (int i = 0; i < 64; ++i) {
    NembSecretKey* secret = nullptr;
    NembBuffer pub = nemb_buffer_empty();
    ASSERT_EQ(nemb_keypair_generate(&secret, &pub), NEMB_OK);
    secrets.push_back(secret);
    keys.insert(keys.end(), pub.data, pub.data + pub.len);
    nemb_buffer_free(&pub);
  }
  const Bytes plaintext = pattern(1000);
  const Bytes container = encrypt(plaintext, keys, "all.bin", nullptr);
  for (NembSecretKey* secret : secrets) {
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_decrypt(container.data(), container.size(), secret, &out, nullptr, nullptr),
              NEMB_OK);
    EXPECT_TRUE(bytes_of(out) == plaintext);
    nemb_buffer_free(&out);
    nemb_secret_key_free(secret);
  }
  keys.insert(keys.end(), alice_.public_key.begin(), alice_.public_key.end());
  NembBuffer out = sentinel();
  EXPECT_EQ(
      nemb_encrypt(plaintext.data(), plaintext.size(), keys.data(), 65, nullptr, nullptr, &out),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(out));
}

TEST_F(ObjectExports, EncryptArgumentsAndMetadataRules) {
  const Bytes plaintext = pattern(10);
  Bytes degenerate = both();
  std::fill(degenerate.end() - 32, degenerate.end(), 0);  // bob's X25519 part all zero
  Bytes bad_mlkem = both();
  bad_mlkem[0] = 0xFF;  // first coefficient 0x?FF with the next nibble: above q
  bad_mlkem[1] = 0x0F;
  struct Case {
    const char* name;
    const uint8_t* plaintext;
    size_t plaintext_len;
    const uint8_t* recipients;
    size_t count;
    const char* file_name;
    const char* label;
    bool null_out;
    int32_t code;
  };
  const Bytes keys = both();
  const Case cases[] = {
      {"plaintext above 2^30", plaintext.data(), (size_t{1} << 30) + 1, keys.data(), 2, nullptr,
       nullptr, false, NEMB_ERR_INVALID_ARGUMENT},
      {"no recipients", plaintext.data(), 10, keys.data(), 0, nullptr, nullptr, false,
       NEMB_ERR_INVALID_ARGUMENT},
      {"null out", plaintext.data(), 10, keys.data(), 2, nullptr, nullptr, true,
       NEMB_ERR_INVALID_ARGUMENT},
      {"null recipients", plaintext.data(), 10, nullptr, 2, nullptr, nullptr, false,
       NEMB_ERR_INVALID_ARGUMENT},
      {"null plaintext of length 1", nullptr, 1, keys.data(), 2, nullptr, nullptr, false,
       NEMB_ERR_INVALID_ARGUMENT},
      {"degenerate X25519 part", plaintext.data(), 10, degenerate.data(), 2, nullptr, nullptr,
       false, NEMB_ERR_INVALID_ARGUMENT},
      {"ML-KEM part fails the modulus check", plaintext.data(), 10, bad_mlkem.data(), 2, nullptr,
       nullptr, false, NEMB_ERR_INVALID_ARGUMENT},
      {"file name not UTF-8", plaintext.data(), 10, keys.data(), 2, "a\xff", nullptr, false,
       NEMB_ERR_INVALID_ARGUMENT},
      {"label not UTF-8", plaintext.data(), 10, keys.data(), 2, nullptr, "\xc3", false,
       NEMB_ERR_INVALID_ARGUMENT},
      {"degenerate key before a bad file name", plaintext.data(), 10, degenerate.data(), 2, "",
       nullptr, false, NEMB_ERR_INVALID_ARGUMENT},
      {"empty file name", plaintext.data(), 10, keys.data(), 2, "", nullptr, false,
       NEMB_ERR_MALFORMED},
      {"file name CON", plaintext.data(), 10, keys.data(), 2, "CON", nullptr, false,
       NEMB_ERR_MALFORMED},
      {"file name ending in a full stop", plaintext.data(), 10, keys.data(), 2, "x.", nullptr,
       false, NEMB_ERR_MALFORMED},
      {"label with a tab", plaintext.data(), 10, keys.data(), 2, nullptr, "a\tb", false,
       NEMB_ERR_MALFORMED},
      {"label of 256 bytes", plaintext.data(), 10, keys.data(), 2, nullptr,
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       false, NEMB_ERR_MALFORMED},
      {"file name CON1 and a label", plaintext.data(), 10, keys.data(), 2, "CON1", "ok", false,
       NEMB_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel();
    const int32_t code = nemb_encrypt(c.plaintext, c.plaintext_len, c.recipients, c.count,
                                      c.file_name, c.label, c.null_out ? nullptr : &out);
    EXPECT_EQ(code, c.code);
    if (code == NEMB_OK) {
      nemb_buffer_free(&out);
    } else {
      EXPECT_TRUE(is_sentinel(out));
    }
  }
}

TEST_F(ObjectExports, DecryptArguments) {
  const Bytes container = encrypt(pattern(10), alice_.public_key, nullptr, nullptr);
  NembBuffer out = sentinel();
  EXPECT_EQ(nemb_decrypt(container.data(), 1075134497, alice_.secret, &out, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_decrypt(container.data(), container.size(), nullptr, &out, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(
      nemb_decrypt(container.data(), container.size(), alice_.secret, nullptr, nullptr, nullptr),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_decrypt(nullptr, 1, alice_.secret, &out, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_decrypt(nullptr, 0, alice_.secret, &out, nullptr, nullptr), NEMB_ERR_MALFORMED);
  EXPECT_TRUE(is_sentinel(out));
}

TEST_F(ObjectExports, EveryChangeHasItsCode) {
  const Bytes original = encrypt(pattern(140000), alice_.public_key, "a.txt", "lbl");
  const size_t header_length = (size_t{original[14]} << 8) | original[15];
  const size_t header_at = 16 + 4;  // 82 59 xx xx
  const size_t salt_at = header_at + 6;
  const size_t wrapped_at = salt_at + 32 + 2 + 1175 - 48;
  const size_t metadata_at = salt_at + 32 + 2 + 1175 + 1 + 2;
  const size_t mac_at = 16 + header_length - 32;
  const size_t payload_at = 16 + header_length + 16;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    int32_t code;
  };
  const Case cases[] = {
      {"unchanged", [](Bytes&) {}, NEMB_OK},
      {"flags 0 to 1", [](Bytes& c) { c[11] = 1; }, NEMB_ERR_NO_RECIPIENT},
      {"header salt", [&](Bytes& c) { c[salt_at] ^= 1; }, NEMB_ERR_NO_RECIPIENT},
      {"wrapped key", [&](Bytes& c) { c[wrapped_at] ^= 1; }, NEMB_ERR_NO_RECIPIENT},
      {"header MAC", [&](Bytes& c) { c[mac_at + 7] ^= 1; }, NEMB_ERR_NO_RECIPIENT},
      {"metadata ciphertext", [&](Bytes& c) { c[metadata_at] ^= 1; }, NEMB_ERR_NO_RECIPIENT},
      {"magic", [](Bytes& c) { c[2] ^= 1; }, NEMB_ERR_MALFORMED},
      {"chunk ciphertext", [&](Bytes& c) { c[payload_at + 100] ^= 1; }, NEMB_ERR_AUTHENTICATION},
      {"payload salt", [&](Bytes& c) { c[payload_at - 1] ^= 1; }, NEMB_ERR_AUTHENTICATION},
      {"chunk kind 1 to 3", [&](Bytes& c) { c[payload_at] = 3; }, NEMB_ERR_MALFORMED},
      {"chunk kind 1 to 2", [&](Bytes& c) { c[payload_at] = 2; }, NEMB_ERR_AUTHENTICATION},
      {"chunk length", [&](Bytes& c) { c[payload_at + 2] ^= 1; }, NEMB_ERR_MALFORMED},
      {"byte appended", [](Bytes& c) { c.push_back(0); }, NEMB_ERR_MALFORMED},
      {"last byte removed", [](Bytes& c) { c.pop_back(); }, NEMB_ERR_MALFORMED},
      {"cut after the payload salt", [&](Bytes& c) { c.resize(payload_at); }, NEMB_ERR_MALFORMED},
      {"cut inside the header", [&](Bytes& c) { c.resize(100); }, NEMB_ERR_MALFORMED},
      {"15 bytes", [](Bytes& c) { c.resize(15); }, NEMB_ERR_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes container = original;
    c.change(container);
    EXPECT_EQ(decrypt_code(container, alice_.secret), c.code);
  }
}

TEST_F(ObjectExports, LargeObjectsRoundTrip) {
  // Blocks from 2 MiB up come from their own mapping; both sides of the threshold round-trip
  // and are released by nemb_buffer_free.
  for (const size_t size : {(size_t{2} << 20) - 100, size_t{5} << 20}) {
    SCOPED_TRACE(size);
    const Bytes plaintext = pattern(size);
    NembBuffer container = nemb_buffer_empty();
    ASSERT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), alice_.public_key.data(), 1, nullptr,
                           nullptr, &container),
              NEMB_OK);
    EXPECT_GE(container.capacity, container.len);
    NembBuffer out = nemb_buffer_empty();
    ASSERT_EQ(nemb_decrypt(container.data, container.len, alice_.secret, &out, nullptr, nullptr),
              NEMB_OK);
    EXPECT_EQ(out.len, size);
    EXPECT_EQ(std::memcmp(out.data, plaintext.data(), size), 0);
    nemb_buffer_free(&out);
    nemb_buffer_free(&container);
    nemb_buffer_free(&container);
  }
}

}  // namespace
