// Peak memory of the identity, epoch and identity card exports on the largest inputs they take,
// written by `write_identity_samples --large` before this test runs: a 16 MiB log in which every
// device adds the next (so every device signs once and stays trusted), 16 MiB epoch chains, what
// binds them, and the card of all four. Every call may add at most three times its input plus 8 MiB
// to the resident memory of the process. Each call runs in a child process of its own, which
// reports how far its peak resident set (VmHWM) rose above its resident set just before the call;
// the inputs are already resident then, shared with the parent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nemb.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kMiB = 1024 * 1024;

Bytes read_sample(const std::string& name) {
  std::ifstream in(std::string(NEMB_LARGE_SAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing sample " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

struct Measured {
  int32_t code = -1;
  uint64_t peak_growth = 0;
};

// measure runs `call` in a child process and returns its result code and how many bytes its peak
// resident set grew by.
Measured measure(const std::function<int32_t()>& call) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A fresh process's high-water mark starts at its resident set; resetting it makes sure.
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    const uint64_t before = status_kib("VmRSS:");
    Measured m;
    m.code = call();
    const uint64_t peak = status_kib("VmHWM:");
    m.peak_growth = peak > before ? (peak - before) * 1024 : 0;
    const bool written = write(fds[1], &m, sizeof(m)) == static_cast<ssize_t>(sizeof(m));
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  Measured m;
  const bool read_all = read(fds[0], &m, sizeof(m)) == static_cast<ssize_t>(sizeof(m));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
  return m;
}

TEST(IdentityExportMemory, PeakStaysWithinThreeTimesTheInput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory and shadow memory resident";
#endif
  const Bytes log = read_sample("log");
  const Bytes recovery_key = read_sample("recovery_key");
  const Bytes recovery_binding = read_sample("recovery_binding");
  const Bytes identity_id = read_sample("identity_id");
  const Bytes device_key = read_sample("device_key");
  const Bytes chain = read_sample("chain");
  const Bytes epoch_binding = read_sample("epoch_binding");
  const Bytes empty_keys = read_sample("chain_empty_keys");
  ASSERT_GT(log.size(), 16 * kMiB - 8192);
  ASSERT_GT(chain.size(), 15 * kMiB);
  ASSERT_GT(empty_keys.size(), 15 * kMiB);

  // The card of the largest pieces, made before anything is measured.
  Bytes card;
  {
    NembBuffer out = nemb_buffer_empty();
    ASSERT_EQ(nemb_identity_card_make(log.data(), log.size(), recovery_binding.data(),
                                      recovery_binding.size(), chain.data(), chain.size(),
                                      epoch_binding.data(), epoch_binding.size(), nullptr, 0, &out,
                                      nullptr),
              NEMB_OK);
    card.assign(out.data, out.data + out.len);
    nemb_buffer_free(&out);
  }
  const size_t pieces_size =
      log.size() + recovery_binding.size() + chain.size() + epoch_binding.size();

  const auto verify_bound = [&](const Bytes& c) {
    uint64_t count = 0;
    return nemb_epoch_verify_bound(log.data(), log.size(), recovery_binding.data(),
                                   recovery_binding.size(), identity_id.data(), identity_id.size(),
                                   c.data(), c.size(), epoch_binding.data(), epoch_binding.size(),
                                   &count);
  };
  struct Case {
    const char* name;
    size_t input;
    std::function<int32_t()> call;
    int32_t code;
  };
  const Case cases[] = {
      {"nemb_identity_verify", log.size() + recovery_key.size(),
       [&] {
         uint64_t count = 0;
         return nemb_identity_verify(log.data(), log.size(), recovery_key.data(),
                                     recovery_key.size(), &count);
       },
       NEMB_OK},
      {"nemb_identity_head", log.size() + recovery_key.size(),
       [&] {
         NembBuffer head = nemb_buffer_empty();
         const int32_t code = nemb_identity_head(log.data(), log.size(), recovery_key.data(),
                                                 recovery_key.size(), &head);
         nemb_buffer_free(&head);
         return code;
       },
       NEMB_OK},
      {"nemb_identity_verify_pinned", log.size() + recovery_binding.size() + identity_id.size(),
       [&] {
         uint64_t count = 0;
         return nemb_identity_verify_pinned(log.data(), log.size(), recovery_binding.data(),
                                            recovery_binding.size(), identity_id.data(),
                                            identity_id.size(), &count);
       },
       NEMB_OK},
      {"nemb_identity_trusts_device", log.size() + recovery_key.size() + device_key.size(),
       [&] {
         uint32_t trusted = 0;
         const int32_t code = nemb_identity_trusts_device(
             log.data(), log.size(), recovery_key.data(), recovery_key.size(), device_key.data(),
             device_key.size(), &trusted);
         return code == NEMB_OK && trusted != 1 ? -1 : code;
       },
       NEMB_OK},
      {"nemb_epoch_verify", chain.size(),
       [&] {
         uint64_t count = 0;
         return nemb_epoch_verify(chain.data(), chain.size(), &count);
       },
       NEMB_OK},
      {"nemb_epoch_verify, empty keys", empty_keys.size(),
       [&] {
         uint64_t count = 0;
         return nemb_epoch_verify(empty_keys.data(), empty_keys.size(), &count);
       },
       NEMB_ERR_AUTHENTICATION},
      {"nemb_epoch_public_key", chain.size(),
       [&] {
         NembBuffer key = nemb_buffer_empty();
         const int32_t code = nemb_epoch_public_key(chain.data(), chain.size(), 0, &key);
         nemb_buffer_free(&key);
         return code;
       },
       NEMB_OK},
      {"nemb_epoch_public_key, empty keys", empty_keys.size(),
       [&] {
         NembBuffer key = nemb_buffer_empty();
         const int32_t code = nemb_epoch_public_key(empty_keys.data(), empty_keys.size(), 0, &key);
         nemb_buffer_free(&key);
         return code;
       },
       NEMB_ERR_AUTHENTICATION},
      {"nemb_epoch_verify_bound",
       log.size() + recovery_binding.size() + identity_id.size() + chain.size() +
           epoch_binding.size(),
       [&] { return verify_bound(chain); }, NEMB_OK},
      {"nemb_epoch_verify_bound, empty keys",
       log.size() + recovery_binding.size() + identity_id.size() + empty_keys.size() +
           epoch_binding.size(),
       [&] { return verify_bound(empty_keys); }, NEMB_ERR_AUTHENTICATION},
      // The largest chain sample, with room for one more epoch.
      {"nemb_epoch_chain_append", chain.size() + device_key.size(),
       [&] {
         NembBuffer out = nemb_buffer_empty();
         const Bytes key(chain.end() - 32 - 2 - NEMB_RECIPIENT_PUBLIC_KEY_BYTES, chain.end() - 34);
         const int32_t code = nemb_epoch_chain_append(chain.data(), chain.size(), key.data(),
                                                      key.size(), &out, nullptr);
         nemb_buffer_free(&out);
         return code;
       },
       NEMB_OK},
      {"nemb_identity_card_make", pieces_size,
       [&] {
         NembBuffer out = nemb_buffer_empty();
         const int32_t code = nemb_identity_card_make(
             log.data(), log.size(), recovery_binding.data(), recovery_binding.size(), chain.data(),
             chain.size(), epoch_binding.data(), epoch_binding.size(), nullptr, 0, &out, nullptr);
         nemb_buffer_free(&out);
         return code;
       },
       NEMB_OK},
      {"nemb_identity_card_open", card.size() + identity_id.size(),
       [&] {
         NembBuffer key = nemb_buffer_empty();
         uint64_t epoch = 0;
         uint64_t devices = 0;
         const int32_t code =
             nemb_identity_card_open(card.data(), card.size(), identity_id.data(),
                                     identity_id.size(), &key, &epoch, &devices, nullptr);
         nemb_buffer_free(&key);
         return code;
       },
       NEMB_OK},
      {"nemb_identity_card_pieces", card.size(),
       [&] {
         NembBuffer out[6] = {};
         const int32_t code =
             nemb_identity_card_pieces(card.data(), card.size(), &out[0], &out[1], &out[2], &out[3],
                                       &out[4], &out[5], nullptr);
         for (NembBuffer& b : out) {
           nemb_buffer_free(&b);
         }
         return code;
       },
       NEMB_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured m = measure(c.call);
    EXPECT_EQ(m.code, c.code);
    const uint64_t limit = 3 * c.input + 8 * kMiB;
    std::printf("%-38s input %6.2f MiB, peak growth %6.2f MiB (%.2f x input), limit %6.2f MiB\n",
                c.name, static_cast<double>(c.input) / kMiB,
                static_cast<double>(m.peak_growth) / kMiB,
                static_cast<double>(m.peak_growth) / static_cast<double>(c.input),
                static_cast<double>(limit) / kMiB);
    EXPECT_LE(m.peak_growth, limit);
  }
}

}  // namespace
