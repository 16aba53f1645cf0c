// Concurrent calls on shared handles: eight threads use one NembSecretKey and one
// NembSigningIdentity at the same time, through the exports that only read a handle, and every
// result must equal what a single thread gets. The tsan preset runs this under ThreadSanitizer,
// which also reports any write to shared state that these calls fail to synchronise.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "nemb.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 8;
constexpr int kRounds = 2;

Bytes take(NembBuffer& buffer) {
  Bytes out(buffer.data, buffer.data + buffer.len);
  nemb_buffer_free(&buffer);
  return out;
}

Bytes pattern(size_t size, uint8_t salt) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 131 + salt + (i >> 9));
  }
  return out;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What one call gave: its result code and the bytes of each output it filled.
struct Outcome {
  int32_t code = -1;
  std::vector<Bytes> outputs;

  bool operator==(const Outcome&) const = default;
};

Outcome decrypt(const Bytes& container, const NembSecretKey* key) {
  NembBuffer plaintext = nemb_buffer_empty();
  NembBuffer file_name = nemb_buffer_empty();
  NembBuffer label = nemb_buffer_empty();
  Outcome outcome;
  outcome.code =
      nemb_decrypt(container.data(), container.size(), key, &plaintext, &file_name, &label);
  outcome.outputs = {take(plaintext), take(file_name), take(label)};
  return outcome;
}

Outcome public_key(const NembSecretKey* key) {
  NembBuffer out = nemb_buffer_empty();
  Outcome outcome;
  outcome.code = nemb_secret_key_public(key, &out);
  outcome.outputs = {take(out)};
  return outcome;
}

Outcome sign(const NembSigningIdentity* identity, const Bytes& context, const Bytes& message) {
  NembBuffer out = nemb_buffer_empty();
  Outcome outcome;
  outcome.code = nemb_sign_message(identity, context.data(), context.size(), message.data(),
                                   message.size(), &out);
  outcome.outputs = {take(out)};
  return outcome;
}

Outcome verify(const Bytes& key, const Bytes& context, const Bytes& message,
               const Bytes& signature) {
  Outcome outcome;
  outcome.code =
      nemb_verify_message(key.data(), key.size(), context.data(), context.size(), message.data(),
                          message.size(), signature.data(), signature.size());
  return outcome;
}

TEST(SharedHandles, ConcurrentCallsMatchASingleThread) {
  NembSecretKey* secret = nullptr;
  NembBuffer recipient = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&secret, &recipient), NEMB_OK);
  const Bytes recipient_key = take(recipient);

  const Bytes identity_seed(32, 0x5a);
  NembSigningIdentity* identity = nullptr;
  ASSERT_EQ(
      nemb_signing_identity_open(identity_seed.data(), identity_seed.size(), nullptr, &identity),
      NEMB_OK);
  NembBuffer signer = nemb_buffer_empty();
  ASSERT_EQ(nemb_signing_identity_public(identity, &signer), NEMB_OK);
  const Bytes signer_key = take(signer);

  // Containers of no data, of part of a chunk and of two chunks (65536 bytes each), and one with
  // its last byte changed, so that failing decryptions run concurrently too.
  const std::vector<Bytes> plaintexts = {Bytes{}, pattern(1000, 1), pattern(65537, 2)};
  std::vector<Bytes> containers;
  for (const Bytes& plaintext : plaintexts) {
    NembBuffer out = nemb_buffer_empty();
    ASSERT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), recipient_key.data(), 1, "notes.txt",
                           "shared", &out),
              NEMB_OK);
    containers.push_back(take(out));
  }
  Bytes tampered = containers.back();
  tampered.back() ^= 0x01;
  containers.push_back(tampered);

  const Bytes context = text_bytes("threads");
  const std::vector<Bytes> messages = {Bytes{}, pattern(5000, 3)};
  const Outcome signed_once = sign(identity, context, messages[1]);
  ASSERT_EQ(signed_once.code, NEMB_OK);
  const Bytes& signature = signed_once.outputs[0];
  Bytes forged = signature;
  forged[100] ^= 0x01;

  std::vector<std::function<Outcome()>> calls;
  for (const Bytes& container : containers) {
    calls.emplace_back([&container, secret] { return decrypt(container, secret); });
  }
  calls.emplace_back([secret] { return public_key(secret); });
  for (const Bytes& message : messages) {
    calls.emplace_back([&, identity] { return sign(identity, context, message); });
  }
  calls.emplace_back([&] { return verify(signer_key, context, messages[1], signature); });
  calls.emplace_back([&] { return verify(signer_key, context, messages[1], forged); });

  std::vector<Outcome> expected;
  for (const auto& call : calls) {
    expected.push_back(call());
  }
  // The single-threaded run is right, so equal results below mean right results.
  for (size_t i = 0; i < plaintexts.size(); ++i) {
    ASSERT_EQ(expected[i].code, NEMB_OK);
    EXPECT_EQ(expected[i].outputs[0], plaintexts[i]);
    EXPECT_EQ(expected[i].outputs[1], text_bytes("notes.txt"));
    EXPECT_EQ(expected[i].outputs[2], text_bytes("shared"));
  }
  EXPECT_EQ(expected[3].code, NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(expected[4].outputs[0], recipient_key);
  EXPECT_EQ(expected[6], signed_once);
  EXPECT_EQ(expected[7].code, NEMB_OK);
  EXPECT_EQ(expected[8].code, NEMB_ERR_AUTHENTICATION);

  // Each thread makes every call kRounds times, starting at a different call, so that different
  // exports overlap; all threads start together.
  std::vector<std::vector<Outcome>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < calls.size(); ++i) {
          results[t].push_back(calls[(i + static_cast<size_t>(t)) % calls.size()]());
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), calls.size() * kRounds);
    for (size_t n = 0; n < results[t].size(); ++n) {
      const size_t call = (n % calls.size() + static_cast<size_t>(t)) % calls.size();
      EXPECT_TRUE(results[t][n] == expected[call]) << "thread " << t << ", call " << call;
    }
  }

  nemb_signing_identity_free(identity);
  nemb_secret_key_free(secret);
}

}  // namespace
