// Streamed signatures of large messages (label slow): 1 GiB against nemb_sign_message, and a
// 5 GiB message that a callback generates, signed and verified without growing the process's
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// Generated is a message of `size` bytes computed eight at a time from their offset, so that
// gigabytes stream without being stored; `flip_last` changes its last byte.
struct Generated {
  uint64_t size;
  uint64_t pos = 0;
  bool flip_last = false;
};

uint64_t word_at(uint64_t index) { return (index + 1) * 0x9e3779b97f4a7c15u; }

int32_t read_generated(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<Generated*>(ctx);
  // Reads come in whole buffers of 65536 bytes, so every piece starts at a multiple of 8.
  if (in->pos % 8 != 0 || capacity % 8 != 0) {
    return -1;
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, in->size - in->pos));
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t word = word_at((in->pos + i) / 8);
    std::memcpy(buf + i, &word, std::min<size_t>(8, n - i));
  }
  if (in->flip_last && n > 0 && in->pos + n == in->size) {
    buf[n - 1] ^= 1;
  }
  in->pos += n;
  *got = n;
  return 0;
}

int32_t rewind_generated(void* ctx) {
  static_cast<Generated*>(ctx)->pos = 0;
  return 0;
}

// MemoryReader gives a message held in memory.
struct MemoryReader {
  const Bytes* bytes;
  size_t pos = 0;
};

int32_t read_memory(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<MemoryReader*>(ctx);
  const size_t n = std::min(capacity, in->bytes->size() - in->pos);
  std::memcpy(buf, in->bytes->data() + in->pos, n);
  in->pos += n;
  *got = n;
  return 0;
}

int32_t rewind_memory(void* ctx) {
  static_cast<MemoryReader*>(ctx)->pos = 0;
  return 0;
}

// status_kib returns a "<field> <n> kB" line of /proc/self/status in KiB.
uint64_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stoull(line.substr(field.size()));
    }
  }
  return 0;
}

class SignStreamSlow : public testing::Test {
 protected:
  SignStreamSlow() {
    const Bytes seed(32, 0x6b);
    EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity_), NEMB_OK);
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(identity_, &out), NEMB_OK);
    public_key_ = take(out);
  }
  ~SignStreamSlow() override { nemb_signing_identity_free(identity_); }

  NembSigningIdentity* identity_ = nullptr;
  Bytes public_key_;
};

TEST_F(SignStreamSlow, OneGibibyteSameBytesAsWholeBuffer) {
  const Bytes message = pattern(kGiB);
  const Bytes context = {'b', 'i', 'g'};
  NembBuffer whole = nemb_buffer_empty();
  ASSERT_EQ(nemb_sign_message(identity_, context.data(), context.size(), message.data(),
                              message.size(), &whole),
            NEMB_OK);
  MemoryReader reader{&message};
  NembBuffer streamed = nemb_buffer_empty();
  ASSERT_EQ(nemb_sign_stream(identity_, context.data(), context.size(), read_memory, rewind_memory,
                             &reader, &streamed, nullptr),
            NEMB_OK);
  const Bytes signature = take(streamed);
  EXPECT_EQ(signature, take(whole));
  MemoryReader again{&message};
  EXPECT_EQ(
      nemb_verify_stream(public_key_.data(), public_key_.size(), context.data(), context.size(),
                         read_memory, &again, signature.data(), signature.size(), nullptr),
      NEMB_OK);
}

// 5 GiB, past every 32-bit count, with the process's peak memory measured from just before the
// first call: the calls hold one 64 KiB buffer and the keys, whatever the message's size.
TEST_F(SignStreamSlow, FiveGibibytesGeneratedInConstantMemory) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const uint64_t before_kib = status_kib("VmRSS:");
  Generated message{5 * kGiB};
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_sign_stream(identity_, nullptr, 0, read_generated, rewind_generated, &message,
                             &out, nullptr),
            NEMB_OK);
  const Bytes signature = take(out);
  Generated again{5 * kGiB};
  EXPECT_EQ(nemb_verify_stream(public_key_.data(), public_key_.size(), nullptr, 0, read_generated,
                               &again, signature.data(), signature.size(), nullptr),
            NEMB_OK);
  EXPECT_EQ(again.pos, 5 * kGiB);
  Generated changed{5 * kGiB};
  changed.flip_last = true;
  NembDetail detail{};
  EXPECT_EQ(nemb_verify_stream(public_key_.data(), public_key_.size(), nullptr, 0, read_generated,
                               &changed, signature.data(), signature.size(), &detail),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, NEMB_REASON_SIGNATURE_INVALID);
  const uint64_t peak_kib = status_kib("VmHWM:");
  const uint64_t growth = peak_kib > before_kib ? (peak_kib - before_kib) * 1024 : 0;
  std::printf("peak memory growth while streaming 5 GiB: %.2f MiB\n",
              static_cast<double>(growth) / kMiB);
  EXPECT_LT(growth, 16 * kMiB);
}

}  // namespace
