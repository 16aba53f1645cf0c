#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/tests/memory_streams.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using nemb::test::CountingRandom;
using nemb::test::Hex;
using test::Builder;
using test::MemoryInput;
using test::MemoryOutput;
using test::Recipient;

const Recipient& alice() {
  static const Recipient r(1);
  return r;
}

const sign::HybridSigningKey& sender_key() { return Builder::signing_key(); }

std::vector<crypto::xwing::ParsedPublicKey> to_alice() {
  std::vector<crypto::xwing::ParsedPublicKey> keys;
  keys.push_back(alice().parsed());
  return keys;
}

const format::ObjectMetadata& some_metadata() {
  static const format::ObjectMetadata m = test::metadata("streamed.bin", "in pieces");
  return m;
}

// encrypt_buffer and encrypt_streamed encrypt with a fresh CountingRandom each, so that equal
// inputs give equal containers.
Bytes encrypt_buffer(ByteView plaintext, Sender sender) {
  CountingRandom random;
  SecretBytesSink sink;
  const auto status = encrypt(plaintext, to_alice(), some_metadata(), sender, random, sink);
  EXPECT_TRUE(status) << status.error();
  return Bytes(sink.bytes.begin(), sink.bytes.end());
}

Result<Bytes, ObjectError> encrypt_streamed(MemoryInput& input, std::optional<uint64_t> length,
                                            Sender sender, MemoryOutput& output) {
  CountingRandom random;
  auto status = encrypt_stream(input, length, to_alice(), some_metadata(), sender, random, output);
  if (!status) {
    return fail(std::move(status).error());
  }
  return output.bytes;
}

// Decrypted is the outcome of one decryption path: its result, and the plaintext it gave out.
struct Decrypted {
  Result<DecryptedObject, ObjectError> result;
  Bytes plaintext;
  size_t writes = 0;
};

Decrypted decrypt_buffer(ByteView container, const ExpectedSender& expected = std::nullopt) {
  SecretBytesSink sink;
  auto result = decrypt(container, alice().key, expected, sink);
  return {std::move(result), Bytes(sink.bytes.begin(), sink.bytes.end())};
}

Decrypted decrypt_streamed(ByteView container, const ExpectedSender& expected = std::nullopt) {
  MemoryInput input(container);
  MemoryOutput output;
  auto result = decrypt_stream(input, alice().key, expected, output);
  return {std::move(result), output.bytes, output.writes};
}

sign::HybridPublicKey sender_public_key() {
  return sign::encode_verifying_key(sender_key().verifying_key());
}

TEST(Streams, EveryPathWritesAndOpensTheSameContainer) {
  for (const size_t size : {0u, 1u, 65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
    for (const Sender sender : {static_cast<Sender>(nullptr), &sender_key()}) {
      SCOPED_TRACE(std::to_string(size) + (sender != nullptr ? " signed" : " unsigned"));
      const Bytes plaintext = test::pattern(size);
      const Bytes container = encrypt_buffer(plaintext, sender);
      for (const bool known_length : {true, false}) {
        MemoryInput input(plaintext);
        MemoryOutput output;
        const auto streamed = encrypt_streamed(
            input, known_length ? std::optional<uint64_t>(size) : std::nullopt, sender, output);
        ASSERT_TRUE(streamed) << streamed.error();
        EXPECT_EQ(Hex(*streamed), Hex(container));
        EXPECT_EQ(input.rewinds(), sender != nullptr ? 1u : 0u);
      }
      for (const auto& opened : {decrypt_buffer(container), decrypt_streamed(container)}) {
        ASSERT_TRUE(opened.result) << opened.result.error();
        EXPECT_TRUE(opened.plaintext == plaintext);
        EXPECT_EQ(opened.result->plaintext_size, size);
        EXPECT_TRUE(opened.result->metadata.file_name == some_metadata().file_name);
        EXPECT_TRUE(opened.result->metadata.label == some_metadata().label);
        EXPECT_EQ(opened.result->metadata.signer.has_value(), sender != nullptr);
        EXPECT_EQ(opened.result->signer.has_value(), sender != nullptr);
      }
    }
  }
}

TEST(Streams, SignedContainerGrowsByTheSignerEntry) {
  // 5366 bytes of signer entry in the metadata; the sealed metadata's head grows from 1 to 3
  // bytes (17 to 5383 bytes), and I keeps its 3-byte head.
  CountingRandom random_a;
  CountingRandom random_b;
  SecretBytesSink unsigned_sink;
  SecretBytesSink signed_sink;
  ASSERT_TRUE(encrypt({}, to_alice(), {}, nullptr, random_a, unsigned_sink));
  ASSERT_TRUE(encrypt({}, to_alice(), {}, &sender_key(), random_b, signed_sink));
  EXPECT_EQ(unsigned_sink.bytes.size(), 1327u);
  EXPECT_EQ(signed_sink.bytes.size(), 1327u + 5368u);
  EXPECT_EQ(signed_sink.bytes[11], format::kFlagSigned);
}

// Both decryption paths give the same result for a container cut at any point or changed in any
// byte; the stream never gives out the final chunk of a container that fails.
TEST(Streams, DecryptionPathsAgreeOnDamagedContainers) {
  const Bytes plaintext = test::pattern(2 * 65536 + 100);
  for (const Sender sender : {static_cast<Sender>(nullptr), &sender_key()}) {
    SCOPED_TRACE(sender != nullptr ? "signed" : "unsigned");
    const Bytes original = encrypt_buffer(plaintext, sender);
    std::vector<Bytes> damaged;
    for (size_t cut = 0; cut < original.size(); cut += cut < 2000 ? 97 : 4999) {
      damaged.emplace_back(original.begin(), original.begin() + static_cast<long>(cut));
    }
    for (size_t at = 0; at < original.size(); at += at < 2000 ? 89 : 3989) {
      Bytes changed = original;
      changed[at] ^= 0x20;
      damaged.push_back(std::move(changed));
    }
    Bytes appended = original;
    appended.push_back(0);
    damaged.push_back(appended);
    for (const Bytes& container : damaged) {
      SCOPED_TRACE(container.size());
      const Decrypted buffer = decrypt_buffer(container);
      const Decrypted stream = decrypt_streamed(container);
      ASSERT_EQ(buffer.result.ok(), stream.result.ok());
      if (buffer.result) {
        EXPECT_TRUE(stream.plaintext == buffer.plaintext);
        continue;
      }
      EXPECT_EQ(stream.result.error().kind, buffer.result.error().kind);
      EXPECT_LE(stream.plaintext.size(), 2u * 65536);
      EXPECT_TRUE(std::equal(stream.plaintext.begin(), stream.plaintext.end(), plaintext.begin()));
    }
  }
}

TEST(Streams, ExpectedSenderIsCheckedOnEveryPath) {
  const Bytes plaintext = test::pattern(70000);
  const Bytes signed_container = encrypt_buffer(plaintext, &sender_key());
  const Bytes unsigned_container = encrypt_buffer(plaintext, nullptr);
  sign::HybridPublicKey other = sender_public_key();
  other[100] ^= 1;  // still an ML-DSA-65 key, just another one
  const sign::DeviceId sender_id =
      sign::device_id(FixedView<sign::kHybridPublicKeySize>(sender_public_key()));
  const sign::DeviceId other_id = sign::device_id(FixedView<sign::kHybridPublicKeySize>(other));
  struct Case {
    const char* name;
    const Bytes& container;
    ExpectedSender expected;
    std::optional<ObjectErrorKind> failure;
  };
  const Case cases[] = {
      {"signed, right sender", signed_container, sender_public_key(), std::nullopt},
      {"signed, any sender", signed_container, std::nullopt, std::nullopt},
      {"signed, another sender", signed_container, other, ObjectErrorKind::SenderMismatch},
      {"unsigned, a sender expected", unsigned_container, sender_public_key(),
       ObjectErrorKind::SenderMismatch},
      {"unsigned, any sender", unsigned_container, std::nullopt, std::nullopt},
      {"signed, right sender's device id", signed_container, sender_id, std::nullopt},
      {"signed, another sender's device id", signed_container, other_id,
       ObjectErrorKind::SenderMismatch},
      {"unsigned, a device id expected", unsigned_container, sender_id,
       ObjectErrorKind::SenderMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decrypted buffer = decrypt_buffer(c.container, c.expected);
    const Decrypted stream = decrypt_streamed(c.container, c.expected);
    for (const Decrypted* d : {&buffer, &stream}) {
      if (!c.failure) {
        ASSERT_TRUE(d->result) << d->result.error();
        EXPECT_TRUE(d->plaintext == plaintext);
      } else {
        ASSERT_FALSE(d->result);
        EXPECT_EQ(d->result.error().kind, *c.failure);
      }
    }
    // The header alone shows a wrong or missing sender: the stream gives out nothing.
    if (c.failure) {
      EXPECT_EQ(stream.writes, 0u);
    }
  }
}

TEST(Streams, AnInvalidSignatureHoldsBackTheFinalChunk) {
  // The signature covers another plaintext than the container holds; the header looks fine.
  Builder b;
  b.recipients = {&alice()};
  b.plaintext = test::pattern(65536 + 10);
  b.prefix.flags = format::kFlagSigned;
  b.signature_at = Builder::SignatureAt::Metadata;
  Builder other = b;
  other.plaintext[3] ^= 1;
  b.signer_override = other.make_signer(other.header_without_signers());
  const Bytes container = b.build();

  const Decrypted stream = decrypt_streamed(container, sender_public_key());
  ASSERT_FALSE(stream.result);
  EXPECT_EQ(stream.result.error().kind, ObjectErrorKind::SignatureInvalid);
  EXPECT_EQ(stream.plaintext.size(), 65536u);
  EXPECT_EQ(decrypt_buffer(container, sender_public_key()).result.error().kind,
            ObjectErrorKind::SignatureInvalid);
}

TEST(Streams, EncryptionFailsOnAnInputOfTheWrongLength) {
  struct Case {
    const char* name;
    size_t given;
    uint64_t announced;
  };
  const Case cases[] = {
      {"one byte short", 99, 100},
      {"one byte more", 101, 100},
      {"a full chunk and one more byte", 65537, 65536},
      {"empty, one announced", 0, 1},
      {"one chunk announced, two given", 2 * 65536, 65536},
  };
  for (const Sender sender : {static_cast<Sender>(nullptr), &sender_key()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sender != nullptr ? " signed" : ""));
      MemoryInput input(test::pattern(c.given));
      MemoryOutput output;
      const auto result = encrypt_streamed(input, c.announced, sender, output);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ObjectErrorKind::LengthMismatch);
      // Signed: found on the first reading, before anything is written. Unsigned: found before
      // the final chunk, so what was written never opens.
      if (sender != nullptr) {
        EXPECT_TRUE(output.bytes.empty());
      } else {
        EXPECT_FALSE(decrypt_buffer(output.bytes).result);
      }
    }
  }
}

TEST(Streams, SignedEncryptionNeedsTheSameBytesTwice) {
  const Bytes plaintext = test::pattern(70000);
  Bytes changed = plaintext;
  changed[69999] ^= 1;
  // The first reading met the announced length (if any), so any difference on the second one,
  // of its length too, is a change of the input and not a wrong announcement.
  for (const std::optional<uint64_t> announced :
       {std::optional<uint64_t>(), std::optional<uint64_t>(plaintext.size())}) {
    for (const Bytes& second :
         {changed, Bytes(plaintext.begin(), plaintext.end() - 1), test::pattern(70001)}) {
      SCOPED_TRACE(std::to_string(second.size()) + (announced ? " announced" : ""));
      MemoryInput input(plaintext);
      input.after_rewind = second;
      MemoryOutput output;
      const auto result = encrypt_streamed(input, announced, &sender_key(), output);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ObjectErrorKind::InputChanged);
      EXPECT_FALSE(decrypt_buffer(output.bytes).result);
    }
  }
}

TEST(Streams, TooLargeBeforeAnythingIsRead) {
  MemoryInput input(Bytes(10, 1));
  MemoryOutput output;
  const auto result = encrypt_streamed(input, kMaxPayloadSize + 1, nullptr, output);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ObjectErrorKind::TooManyChunks);
  EXPECT_EQ(input.reads(), 0u);
  EXPECT_TRUE(output.bytes.empty());
}

TEST(Streams, EveryEncryptionCallbackCanFail) {
  const Bytes plaintext = test::pattern(3 * 65536 + 5);
  for (const Sender sender : {static_cast<Sender>(nullptr), &sender_key()}) {
    SCOPED_TRACE(sender != nullptr ? "signed" : "unsigned");
    MemoryInput counting(plaintext);
    MemoryOutput counted;
    ASSERT_TRUE(encrypt_streamed(counting, std::nullopt, sender, counted));
    for (size_t n = 0; n < counting.reads(); ++n) {
      SCOPED_TRACE("read " + std::to_string(n));
      MemoryInput input(plaintext);
      input.fail_read = n;
      MemoryOutput output;
      const auto result = encrypt_streamed(input, std::nullopt, sender, output);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ObjectErrorKind::ReadFailed);
      EXPECT_FALSE(decrypt_buffer(output.bytes).result);
    }
    for (size_t n = 0; n < counted.writes; ++n) {
      SCOPED_TRACE("write " + std::to_string(n));
      MemoryInput input(plaintext);
      MemoryOutput output;
      output.fail_write = n;
      const auto result = encrypt_streamed(input, std::nullopt, sender, output);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ObjectErrorKind::WriteFailed);
    }
    if (sender != nullptr) {
      MemoryInput input(plaintext);
      input.rewind_fails = true;
      MemoryOutput output;
      const auto result = encrypt_streamed(input, std::nullopt, sender, output);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ObjectErrorKind::RewindFailed);
      EXPECT_TRUE(output.bytes.empty());
    }
  }
}

TEST(Streams, EveryDecryptionCallbackCanFail) {
  const Bytes plaintext = test::pattern(3 * 65536 + 5);
  const Bytes container = encrypt_buffer(plaintext, &sender_key());
  MemoryInput counting(container);
  MemoryOutput counted;
  ASSERT_TRUE(decrypt_stream(counting, alice().key, std::nullopt, counted));
  ASSERT_EQ(counted.writes, 4u);
  for (size_t n = 0; n < counting.reads(); ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    MemoryInput input(container);
    input.fail_read = n;
    MemoryOutput output;
    const auto result = decrypt_stream(input, alice().key, std::nullopt, output);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ObjectErrorKind::ReadFailed);
    EXPECT_LT(output.bytes.size(), plaintext.size());
  }
  for (size_t n = 0; n < counted.writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    MemoryInput input(container);
    MemoryOutput output;
    output.fail_write = n;
    const auto result = decrypt_stream(input, alice().key, std::nullopt, output);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ObjectErrorKind::WriteFailed);
  }
}

}  // namespace
}  // namespace nemb::object
