// The largest object through the exports: 2^30 bytes encrypt to a container larger than 2^30
// bytes, which nemb_decrypt must still accept. Holds about 3 GiB at once, so it is labelled slow.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nemb.h"

namespace {

TEST(ObjectLimits, LargestObjectRoundTrips) {
  constexpr size_t kLargest = size_t{1} << 30;
  NembSecretKey* key = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &public_key), NEMB_OK);

  std::vector<uint8_t> plaintext(kLargest);
  for (size_t i = 0; i < kLargest; i += 4096) {
    plaintext[i] = static_cast<uint8_t>(i >> 12);
    plaintext[i + 4095] = static_cast<uint8_t>(i >> 20);
  }
  NembBuffer container = nemb_buffer_empty();
  ASSERT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), public_key.data, 1, "big.bin", nullptr,
                         &container),
            NEMB_OK);
  // 16384 full chunks of 21 bytes of overhead each, plus the prefix, the header and the salt.
  EXPECT_GT(container.len, kLargest + 21 * 16384);
  EXPECT_LE(container.len, size_t{1075134496});

  NembBuffer opened = nemb_buffer_empty();
  NembBuffer file_name = nemb_buffer_empty();
  ASSERT_EQ(nemb_decrypt(container.data, container.len, key, &opened, &file_name, nullptr),
            NEMB_OK);
  ASSERT_EQ(opened.len, kLargest);
  EXPECT_EQ(std::memcmp(opened.data, plaintext.data(), kLargest), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file_name.data), file_name.len), "big.bin");

  nemb_buffer_free(&opened);
  nemb_buffer_free(&file_name);
  nemb_buffer_free(&container);
  nemb_buffer_free(&public_key);
  nemb_secret_key_free(key);
}

}  // namespace
