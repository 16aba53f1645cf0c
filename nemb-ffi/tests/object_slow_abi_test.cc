// The largest objects through the exports, labelled slow: 2^30 bytes encrypt to a container
// larger than 2^30 bytes, which nemb_decrypt must still accept (about 3 GiB at once); and
// 2^32 + 1 bytes, past 2^32 bytes and 65536 chunks, stream from one export to the other through a
// pipe in constant memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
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

// Mix is a fast, non-cryptographic running hash of a byte stream given in pieces of any size,
// enough to tell whether two streams of 2^32 bytes are equal. Whole 8-byte words are mixed at once.
class Mix {
 public:
  void update(const uint8_t* data, size_t len) {
    while (len > 0 && count_ % 8 != 0) {
      add_byte(*data++);
      --len;
    }
    for (; len >= 8; data += 8, len -= 8) {
      uint64_t word = 0;
      std::memcpy(&word, data, 8);
      mix(word);
      count_ += 8;
    }
    while (len-- > 0) {
      add_byte(*data++);
    }
  }
  uint64_t digest() const { return (state_ ^ partial_ ^ count_) * 0xBF58476D1CE4E5B9u; }
  uint64_t count() const { return count_; }

 private:
  void add_byte(uint8_t byte) {
    partial_ |= uint64_t{byte} << (8 * (count_ % 8));
    if (++count_ % 8 == 0) {
      mix(partial_);
      partial_ = 0;
    }
  }
  void mix(uint64_t word) {
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
  }

  uint64_t state_ = 0;
  uint64_t partial_ = 0;
  uint64_t count_ = 0;
};

// Generated gives `total` bytes, one 64 KiB pattern whose bytes are shifted by the block number,
// and mixes them as it goes.
struct Generated {
  uint64_t total = 0;
  uint64_t given = 0;
  Mix mix;
  std::vector<uint8_t> block = [] {
    std::vector<uint8_t> b(65536);
    for (size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<uint8_t>((i * 0x2545F491u) >> 24);
    }
    return b;
  }();
};

int32_t read_generated(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* g = static_cast<Generated*>(ctx);
  const auto n = static_cast<size_t>(std::min<uint64_t>(capacity, g->total - g->given));
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = g->given + i;
    buf[i] = static_cast<uint8_t>(g->block[at & 0xFFFF] + (at >> 16));
  }
  g->mix.update(buf, n);
  g->given += n;
  *got = n;
  return 0;
}

int32_t write_fd(void* ctx, const uint8_t* data, size_t len) {
  const int fd = *static_cast<int*>(ctx);
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n <= 0) {
      return 1;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int32_t read_fd(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  const ssize_t n = ::read(*static_cast<int*>(ctx), buf, capacity);
  if (n < 0) {
    return 1;
  }
  *got = static_cast<size_t>(n);
  return 0;
}

int32_t write_mixed(void* ctx, const uint8_t* data, size_t len) {
  static_cast<Mix*>(ctx)->update(data, len);
  return 0;
}

TEST(ObjectLimits, StreamPastFourGibibytes) {
  constexpr uint64_t kSize = (uint64_t{1} << 32) + 1;
  NembSecretKey* key = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &public_key), NEMB_OK);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);

  Generated input;
  input.total = kSize;
  int32_t encrypted = -1;
  std::thread writer([&] {
    encrypted = nemb_encrypt_stream(read_generated, nullptr, &input, kSize, public_key.data, 1,
                                    "huge.bin", nullptr, nullptr, write_fd, &fds[1]);
    close(fds[1]);
  });
  Mix output;
  NembBuffer file_name = nemb_buffer_empty();
  const int32_t decrypted = nemb_decrypt_stream(read_fd, &fds[0], key, nullptr, 0, write_mixed,
                                                &output, &file_name, nullptr, nullptr);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(encrypted, NEMB_OK);
  ASSERT_EQ(decrypted, NEMB_OK);
  EXPECT_EQ(input.given, kSize);
  EXPECT_EQ(output.count(), kSize);
  EXPECT_EQ(output.digest(), input.mix.digest());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file_name.data), file_name.len), "huge.bin");
  nemb_buffer_free(&file_name);
  nemb_buffer_free(&public_key);
  nemb_secret_key_free(key);
}

}  // namespace
