#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nemb.h"

namespace {

std::vector<uint8_t> bytes_of(const NembBuffer& buffer) {
  return std::vector<uint8_t>(buffer.data, buffer.data + buffer.len);
}

TEST(KeypairGenerate, PublicKeyMatchesWhatTheHandleDerives) {
  NembSecretKey* key = nullptr;
  NembBuffer generated = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &generated), NEMB_OK);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(generated.len, 1216u);
  EXPECT_EQ(generated.capacity, generated.len);

  // Each call derives afresh and gives the same bytes.
  for (int i = 0; i < 2; ++i) {
    NembBuffer derived = nemb_buffer_empty();
    ASSERT_EQ(nemb_secret_key_public(key, &derived), NEMB_OK);
    EXPECT_EQ(derived.len, 1216u);
    EXPECT_EQ(bytes_of(derived), bytes_of(generated));
    nemb_buffer_free(&derived);
  }
  nemb_buffer_free(&generated);
  nemb_secret_key_free(key);
}

TEST(KeypairGenerate, TwoKeyPairsDiffer) {
  NembSecretKey* first = nullptr;
  NembSecretKey* second = nullptr;
  NembBuffer first_public = nemb_buffer_empty();
  NembBuffer second_public = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&first, &first_public), NEMB_OK);
  ASSERT_EQ(nemb_keypair_generate(&second, &second_public), NEMB_OK);
  EXPECT_NE(first, second);
  EXPECT_NE(bytes_of(first_public), bytes_of(second_public));
  // Both halves are fresh: the ML-KEM encapsulation key and the X25519 key.
  const std::vector<uint8_t> a = bytes_of(first_public);
  const std::vector<uint8_t> b = bytes_of(second_public);
  EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 1184),
            std::vector<uint8_t>(b.begin(), b.begin() + 1184));
  EXPECT_NE(std::vector<uint8_t>(a.begin() + 1184, a.end()),
            std::vector<uint8_t>(b.begin() + 1184, b.end()));
  nemb_buffer_free(&first_public);
  nemb_buffer_free(&second_public);
  nemb_secret_key_free(first);
  nemb_secret_key_free(second);
}

TEST(SecretKeyFree, AcceptsNull) { nemb_secret_key_free(nullptr); }

}  // namespace
