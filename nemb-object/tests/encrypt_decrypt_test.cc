#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/fixed_random.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using nemb::test::CountingRandom;
using nemb::test::FailingRandom;
using nemb::test::Hex;
using test::Layout;
using test::Recipient;

const Recipient& alice() {
  static const Recipient r(1);
  return r;
}
const Recipient& bob() {
  static const Recipient r(2);
  return r;
}

TEST(EncryptDecrypt, RoundTripsAtTheChunkBoundaries) {
  for (const size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 3u * 65536u + 7u}) {
    SCOPED_TRACE(size);
    const Bytes plaintext = test::pattern(size);
    CountingRandom random;
    const Bytes container =
        test::encrypt_to(plaintext, {&alice()}, test::metadata("f.bin", "label"), random);
    const Layout layout(container);
    EXPECT_EQ(container.size(), container_size(layout.outer_end - 16, size));
    EXPECT_EQ(container.size() - layout.payload_at, size + 21 * chunk_count(size));

    const auto opened = test::decrypt_with(container, alice());
    ASSERT_TRUE(opened.result) << opened.result.error();
    EXPECT_EQ(opened.result->plaintext_size, size);
    EXPECT_TRUE(opened.plaintext == plaintext);
    EXPECT_EQ(opened.result->metadata, test::metadata("f.bin", "label"));
  }
}

TEST(EncryptDecrypt, EveryRecipientOfManyDecrypts) {
  std::vector<Recipient> recipients;
  std::vector<const Recipient*> pointers;
  recipients.reserve(64);
  for (uint8_t i = 0; i < 64; ++i) {
    recipients.emplace_back(static_cast<uint8_t>(i + 10));
  }
  for (const Recipient& r : recipients) {
    pointers.push_back(&r);
  }
  const Bytes plaintext = test::pattern(1000);
  CountingRandom random;
  const Bytes container = test::encrypt_to(plaintext, pointers, {}, random);
  const Layout layout(container);
  const auto header =
      format::decode_header(ByteView(container).subspan(layout.header_at, layout.header_size));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->recipients.size(), 64u);
  // The first, a middle and the last entry; the ABI tests decrypt with all 64.
  for (const size_t i : {0u, 31u, 63u}) {
    SCOPED_TRACE(i);
    const auto opened = test::decrypt_with(container, recipients[i]);
    ASSERT_TRUE(opened.result) << opened.result.error();
    EXPECT_TRUE(opened.plaintext == plaintext);
  }
  EXPECT_EQ(test::decrypt_with(container, alice()).result.error().kind,
            ObjectErrorKind::NoMatchingRecipient);
}

TEST(EncryptDecrypt, SameRecipientTwice) {
  CountingRandom random;
  const Bytes plaintext = test::pattern(10);
  Bytes container = test::encrypt_to(plaintext, {&alice(), &alice()}, {}, random);
  const Layout layout(container);
  const auto header =
      format::decode_header(ByteView(container).subspan(layout.header_at, layout.header_size));
  ASSERT_TRUE(header);
  ASSERT_EQ(header->recipients.size(), 2u);
  EXPECT_NE(Hex(header->recipients[0].fields[0]), Hex(header->recipients[1].fields[0]));
  const auto opened = test::decrypt_with(container, alice());
  ASSERT_TRUE(opened.result);
  EXPECT_TRUE(opened.plaintext == plaintext);
}

TEST(EncryptDecrypt, SearchAcceptsOnlyAKeyThatAuthenticatesTheHeader) {
  test::Builder builder;
  builder.plaintext = test::pattern(100);
  builder.recipients = {&alice()};
  // An entry for alice that opens, but to another object key under the same header salt, as an
  // entry lifted from another container with the same salt would.
  std::array<uint8_t, 32> other_key = builder.object_key;
  other_key[0] ^= 1;
  CountingRandom random;
  auto lifted =
      wrap_object_key(alice().parsed(), ObjectKey(other_key), builder.header_salt, random);
  ASSERT_TRUE(lifted);
  // An entry for bob, and one of another type.
  auto for_bob =
      wrap_object_key(bob().parsed(), ObjectKey(builder.object_key), builder.header_salt, random);
  ASSERT_TRUE(for_bob);
  builder.entries_before = {*lifted, *for_bob, format::RecipientEntry{9, {Bytes(4, 9)}}};

  const auto opened = test::decrypt_with(builder.build(), alice());
  ASSERT_TRUE(opened.result) << opened.result.error();
  EXPECT_TRUE(opened.plaintext == builder.plaintext);
  EXPECT_TRUE(test::decrypt_with(builder.build(), bob()).result);

  // Without alice's own entry, the lifted one alone finds nothing.
  builder.recipients.clear();
  EXPECT_EQ(test::decrypt_with(builder.build(), alice()).result.error().kind,
            ObjectErrorKind::NoMatchingRecipient);
}

TEST(EncryptDecrypt, TwoEncryptionsDiffer) {
  CountingRandom random;
  const Bytes a = test::encrypt_to(Bytes(5, 1), {&alice()}, {}, random);
  const Bytes b = test::encrypt_to(Bytes(5, 1), {&alice()}, {}, random);
  EXPECT_NE(Hex(a), Hex(b));
}

TEST(EncryptDecrypt, RefusalsBeforeAnythingIsWritten) {
  const auto keys = [](size_t count) {
    std::vector<crypto::xwing::ParsedPublicKey> out;
    for (size_t i = 0; i < count; ++i) {
      out.push_back(alice().parsed());
    }
    return out;
  };
  struct Case {
    const char* name;
    size_t recipients;
    format::ObjectMetadata meta;
    ObjectErrorKind kind;
  };
  const Case cases[] = {
      {"no recipients", 0, {}, ObjectErrorKind::BadRecipientCount},
      {"65 recipients", 65, {}, ObjectErrorKind::BadRecipientCount},
      {"empty file name", 1, test::metadata("", std::nullopt), ObjectErrorKind::Format},
      {"file name CON", 1, test::metadata("CON", std::nullopt), ObjectErrorKind::Format},
      {"file name ending in a full stop", 1, test::metadata("a.", std::nullopt),
       ObjectErrorKind::Format},
      {"label with a non-ASCII character", 1, test::metadata(std::nullopt, "caf\xc3\xa9"),
       ObjectErrorKind::Format},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingRandom random;
    SecretBytesSink sink;
    const auto status = encrypt(Bytes(3, 3), keys(c.recipients), c.meta, nullptr, random, sink);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, c.kind);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

TEST(EncryptDecrypt, EveryRandomDrawCanFail) {
  // K, S, P, then one draw per recipient: with two recipients, five draws in all.
  CountingRandom counter;
  test::encrypt_to(Bytes(3, 3), {&alice(), &bob()}, {}, counter);
  ASSERT_EQ(counter.calls(), 5u);
  for (size_t successes = 0; successes < 5; ++successes) {
    SCOPED_TRACE(successes);
    FailingRandom random(successes);
    SecretBytesSink sink;
    const std::vector<crypto::xwing::ParsedPublicKey> keys = [] {
      std::vector<crypto::xwing::ParsedPublicKey> out;
      out.push_back(alice().parsed());
      out.push_back(bob().parsed());
      return out;
    }();
    const auto status = encrypt(Bytes(3, 3), keys, {}, nullptr, random, sink);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, ObjectErrorKind::Crypto);
    EXPECT_EQ(status.error().crypto->kind, crypto::CryptoErrorKind::RandomnessFailed);
    EXPECT_TRUE(sink.bytes.empty());
  }
}

// A tamper table over one container of three chunks (65536, 65536 and 100 bytes) with a file
// name, for one recipient. Each case changes the container and names the error kind decryption
// must report.
TEST(EncryptDecrypt, TamperedContainers) {
  CountingRandom random;
  const Bytes plaintext = test::pattern(2 * 65536 + 100);
  const Bytes original =
      test::encrypt_to(plaintext, {&alice()}, test::metadata("report.pdf", "L"), random);
  const Layout layout(original);
  const auto opened = read_header(original, alice().key);
  ASSERT_TRUE(opened);
  const ObjectKey& object_key = opened->object_key;
  const size_t salt_at = layout.header_at + 6;
  const size_t entry_at = salt_at + 32 + 2;            // [1, enc, wrapped]
  const size_t enc_at = entry_at + 1 + 1 + 3;          // after 83 01 59 04 60
  const size_t wrapped_at = enc_at + 1120 + 2;         // after 58 30
  const size_t metadata_at = entry_at + 1175 + 1 + 2;  // after 04 58 xx
  const size_t chunk1 = layout.payload_at + 65557;
  const size_t chunk2 = chunk1 + 65557;

  using Kind = ObjectErrorKind;
  using Part = ObjectPart;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    Kind kind;
    // Where the error is found: the part, and for a chunk its index (for a cut, the number of
    // whole chunks before it).
    Part part;
    uint64_t position;
  };
  const auto flip = [](size_t at) { return [at](Bytes& c) { c[at] ^= 0x01; }; };
  const Case cases[] = {
      {"magic", flip(0), Kind::Format, Part::Prefix, 0},
      {"reserved byte", flip(8), Kind::Format, Part::Prefix, 0},
      {"version byte 0", [](Bytes& c) { c[9] = 0; }, Kind::Format, Part::Prefix, 0},
      {"version byte 3", [](Bytes& c) { c[9] = 3; }, Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"flags 0 to 1", [](Bytes& c) { c[11] = 1; }, Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"flags 0 to 2", [](Bytes& c) { c[11] = 2; }, Kind::Format, Part::Prefix, 0},
      {"header length one more", [](Bytes& c) { c[15] += 1; }, Kind::Format, Part::Header, 0},
      {"header length one less", [](Bytes& c) { c[15] -= 1; }, Kind::Format, Part::Header, 0},
      {"header length 2^20 + 1", [](Bytes& c) { store_be32(c.data() + 12, 1048577); }, Kind::Format,
       Part::Prefix, 0},
      {"header salt", flip(salt_at + 5), Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"header version 2", [&](Bytes& c) { c[layout.header_at + 2] = 2; }, Kind::Format,
       Part::Header, 0},
      {"encapsulation", flip(enc_at + 17), Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"wrapped key", flip(wrapped_at + 47), Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"recipient type 1 to 7", [&](Bytes& c) { c[entry_at + 1] = 7; }, Kind::NoMatchingRecipient,
       Part::Unknown, 0},
      {"header MAC first byte", flip(layout.mac_at), Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"header MAC last byte", flip(layout.mac_at + 31), Kind::NoMatchingRecipient, Part::Unknown,
       0},
      // The header MAC covers I, and encrypted_metadata is part of I: the plain change is caught
      // by the recipient search, before the metadata is opened.
      {"metadata ciphertext", flip(metadata_at + 3), Kind::NoMatchingRecipient, Part::Unknown, 0},
      {"metadata ciphertext, MAC recomputed",
       [&](Bytes& c) {
         c[metadata_at + 3] ^= 1;
         test::recompute_mac(c, object_key);
       },
       Kind::Crypto, Part::Metadata, 0},
      {"metadata tag, MAC recomputed",
       [&](Bytes& c) {
         c[layout.mac_at - 5] ^= 1;  // I ends with the tag, then 05 80 (no signers)
         test::recompute_mac(c, object_key);
       },
       Kind::Crypto, Part::Metadata, 0},
      {"payload salt", flip(layout.outer_end + 15), Kind::Crypto, Part::Chunk, 0},
      {"first chunk ciphertext", flip(layout.payload_at + 5), Kind::Crypto, Part::Chunk, 0},
      {"last chunk tag", [](Bytes& c) { c.back() ^= 0x40; }, Kind::Crypto, Part::Chunk, 2},
      {"first chunk kind 1 to 2", [&](Bytes& c) { c[layout.payload_at] = 2; }, Kind::Crypto,
       Part::Chunk, 0},
      {"first chunk kind 1 to 3", [&](Bytes& c) { c[layout.payload_at] = 3; }, Kind::BadChunk,
       Part::Chunk, 0},
      {"first chunk length", flip(layout.payload_at + 4), Kind::BadChunk, Part::Chunk, 0},
      {"last chunk kind 2 to 1", [&](Bytes& c) { c[chunk2] = 1; }, Kind::BadChunk, Part::Chunk, 2},
      {"last chunk length one more", [&](Bytes& c) { c[chunk2 + 4] += 1; }, Kind::Truncated,
       Part::Chunk, 2},
      {"chunks swapped",
       [&](Bytes& c) {
         std::swap_ranges(c.begin() + static_cast<long>(layout.payload_at),
                          c.begin() + static_cast<long>(chunk1),
                          c.begin() + static_cast<long>(chunk1));
       },
       Kind::Crypto, Part::Chunk, 0},
      {"byte appended", [](Bytes& c) { c.push_back(0); }, Kind::TrailingData, Part::Chunk, 2},
      {"last chunk removed", [&](Bytes& c) { c.resize(chunk2); }, Kind::Truncated, Part::Chunk, 2},
      {"cut after the payload salt", [&](Bytes& c) { c.resize(layout.payload_at); },
       Kind::Truncated, Part::Chunk, 0},
      {"cut inside the payload salt", [&](Bytes& c) { c.resize(layout.outer_end + 15); },
       Kind::Truncated, Part::PayloadSalt, 0},
      {"cut after the outer header", [&](Bytes& c) { c.resize(layout.outer_end); }, Kind::Truncated,
       Part::PayloadSalt, 0},
      {"cut inside the outer header", [&](Bytes& c) { c.resize(layout.outer_end - 1); },
       Kind::ShortInput, Part::Unknown, 0},
      {"prefix only", [](Bytes& c) { c.resize(16); }, Kind::ShortInput, Part::Unknown, 0},
      {"15 bytes", [](Bytes& c) { c.resize(15); }, Kind::ShortInput, Part::Unknown, 0},
      {"empty", [](Bytes& c) { c.clear(); }, Kind::ShortInput, Part::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes container = original;
    c.change(container);
    const auto result = test::decrypt_with(container, alice());
    ASSERT_FALSE(result.result);
    EXPECT_EQ(result.result.error().kind, c.kind) << result.result.error();
    EXPECT_EQ(result.result.error().part, c.part);
    EXPECT_EQ(result.result.error().position, c.position);
  }
  // The original still decrypts.
  EXPECT_TRUE(test::decrypt_with(original, alice()).result);
}

TEST(EncryptDecrypt, FailedDecryptionWipesThePlaintext) {
  // Two chunks open before the third fails; the storage they were opened into is all zero when
  // decrypt returns.
  struct RecordingSink final : ByteSink {
    MutableByteView allocate(size_t size) override {
      bytes.assign(size, 0xEE);
      return bytes;
    }
    Bytes bytes;
  };
  CountingRandom random;
  const Bytes plaintext = Bytes(3 * 65536, 0x5C);
  Bytes container = test::encrypt_to(plaintext, {&alice()}, {}, random);
  container.back() ^= 1;
  RecordingSink sink;
  const auto result = decrypt(container, alice().key, std::nullopt, sink);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ObjectErrorKind::Crypto);
  ASSERT_EQ(sink.bytes.size(), plaintext.size());
  EXPECT_TRUE(std::all_of(sink.bytes.begin(), sink.bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(EncryptDecrypt, NothingIsAllocatedBeforeTheHeaderAuthenticates) {
  struct CountingSink final : ByteSink {
    MutableByteView allocate(size_t size) override {
      ++calls;
      bytes.resize(size);
      return bytes;
    }
    Bytes bytes;
    int calls = 0;
  };
  CountingRandom random;
  const Bytes container = test::encrypt_to(Bytes(10, 1), {&alice()}, {}, random);
  CountingSink sink;
  EXPECT_EQ(decrypt(container, bob().key, std::nullopt, sink).error().kind,
            ObjectErrorKind::NoMatchingRecipient);
  EXPECT_EQ(sink.calls, 0);
  // A prefix announcing a 1 MiB header in a 20-byte input fails before anything is parsed.
  Bytes short_input(container.begin(), container.begin() + 20);
  store_be32(short_input.data() + 12, 1048576);
  EXPECT_EQ(decrypt(short_input, alice().key, std::nullopt, sink).error().kind,
            ObjectErrorKind::ShortInput);
  EXPECT_EQ(sink.calls, 0);
}

}  // namespace
}  // namespace nemb::object
