#include "nemb-object/chunk_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/tests/print_error.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using test::from_hex;
using test::Hex;

Bytes pattern(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return out;
}

// Stream holds the inputs of one payload: a payload key, S and H.
struct Stream {
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 32> salt{};
  HeaderHash hash{};

  Stream() {
    key.fill(0x4B);
    salt.fill(0x53);
    hash.fill(0x48);
  }

  Bytes seal(ByteView plaintext) const {
    Bytes out(sealed_payload_size(plaintext.size()));
    const auto written = write_payload(PayloadKey(key), salt, hash, plaintext, out);
    EXPECT_TRUE(written);
    return out;
  }

  // open reads into storage of exactly plaintext_capacity bytes, as decryption does; a reader that
  // wrote past it would fault.
  Result<uint64_t, ObjectError> open(ByteView payload, Bytes* plaintext = nullptr,
                                     crypto::Sha256* hasher = nullptr) const {
    Bytes out(plaintext_capacity(payload));
    auto read = read_payload(PayloadKey(key), salt, hash, payload, out, hasher);
    if (plaintext != nullptr) {
      *plaintext = out;
    }
    return read;
  }

  // seal_chunk seals one chunk by hand, with any kind and index, and appends it to `out`.
  void seal_chunk(Bytes& out, uint64_t index, uint8_t kind, ByteView plaintext) const {
    const size_t at = out.size();
    out.resize(at + kChunkOverhead + plaintext.size());
    out[at] = kind;
    store_be32(out.data() + at + 1, static_cast<uint32_t>(plaintext.size() + 16));
    crypto::aead_seal(key, chunk_nonce(index, kind == kChunkFinal),
                      chunk_aad(salt, hash, index, kind, static_cast<uint32_t>(plaintext.size())),
                      plaintext, MutableByteView(out).subspan(at + kChunkHeadSize));
  }
};

TEST(ChunkStream, NonceAndAssociatedDataLayout) {
  EXPECT_EQ(Hex(chunk_nonce(1, false)), Hex(from_hex("000000000000000000000100")));
  EXPECT_EQ(Hex(chunk_nonce(0, true)), Hex(from_hex("000000000000000000000001")));
  EXPECT_EQ(Hex(chunk_nonce(0x0102030405060708, true)), Hex(from_hex("000000010203040506070801")));

  const Stream s;
  // "NEMB/0.1 chunk" ‖ S ‖ H ‖ be64(7) ‖ 02 ‖ be32(65535)
  Bytes want = from_hex("4e454d422f302e31206368756e6b");
  want.insert(want.end(), s.salt.begin(), s.salt.end());
  want.insert(want.end(), s.hash.begin(), s.hash.end());
  const Bytes tail = from_hex("0000000000000007020000ffff");
  want.insert(want.end(), tail.begin(), tail.end());
  ASSERT_EQ(want.size(), 91u);
  EXPECT_EQ(Hex(chunk_aad(s.salt, s.hash, 7, kChunkFinal, 0xFFFF)), Hex(want));
}

TEST(ChunkStream, PayloadKeyIsHkdfOverPayloadSaltObjectKeyAndHeaderSalt) {
  std::array<uint8_t, 32> object_key{};
  object_key.fill(0x01);
  std::array<uint8_t, kPayloadSaltSize> payload_salt{};
  payload_salt.fill(0x02);
  std::array<uint8_t, 32> header_salt{};
  header_salt.fill(0x03);
  Bytes info = from_hex("4e454d422f302e31207061796c6f6164");  // "NEMB/0.1 payload"
  info.insert(info.end(), header_salt.begin(), header_salt.end());
  std::array<uint8_t, 32> want{};
  ASSERT_TRUE(crypto::hkdf_sha256(payload_salt, object_key, info, want));
  EXPECT_EQ(Hex(derive_payload_key(ObjectKey(object_key), payload_salt, header_salt).view()),
            Hex(want));
}

TEST(ChunkStream, LayoutOfTheChunkBoundaries) {
  struct Case {
    size_t size;
    std::vector<std::pair<uint8_t, uint32_t>> heads;  // kind and length of each chunk
  };
  const Case cases[] = {
      {0, {{2, 16}}},
      {1, {{2, 17}}},
      {65535, {{2, 65551}}},
      {65536, {{2, 65552}}},
      {65537, {{1, 65552}, {2, 17}}},
      {131072, {{1, 65552}, {2, 65552}}},
      {3 * 65536 + 5, {{1, 65552}, {1, 65552}, {1, 65552}, {2, 21}}},
  };
  const Stream s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes plaintext = pattern(c.size);
    const Bytes sealed = s.seal(plaintext);
    EXPECT_EQ(sealed.size(), c.size + 21 * c.heads.size());
    EXPECT_EQ(chunk_count(c.size), c.heads.size());
    size_t at = 0;
    for (const auto& [kind, length] : c.heads) {
      ASSERT_LE(at + 5, sealed.size());
      EXPECT_EQ(sealed[at], kind);
      EXPECT_EQ(load_be32(sealed.data() + at + 1), length);
      at += 5 + length;
    }
    EXPECT_EQ(at, sealed.size());

    EXPECT_EQ(plaintext_capacity(sealed), c.size);
    Bytes opened;
    crypto::Sha256 hasher;
    const auto read = s.open(sealed, &opened, &hasher);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.size);
    EXPECT_EQ(Hex(opened), Hex(plaintext));
    EXPECT_EQ(Hex(hasher.finish()), Hex(crypto::sha256(plaintext)));
  }
}

TEST(ChunkStream, ChunkOpensWithTheLayoutAsWritten) {
  // One final chunk at index 0, opened by hand with the key, nonce and associated data built
  // from their byte layout rather than from the stream code.
  const Stream s;
  const Bytes plaintext = pattern(100);
  const Bytes sealed = s.seal(plaintext);
  ASSERT_EQ(Hex(ByteView(sealed).first(5)), Hex(from_hex("0200000074")));
  Bytes aad = from_hex("4e454d422f302e31206368756e6b");
  aad.insert(aad.end(), s.salt.begin(), s.salt.end());
  aad.insert(aad.end(), s.hash.begin(), s.hash.end());
  const Bytes tail = from_hex("00000000000000000200000064");
  aad.insert(aad.end(), tail.begin(), tail.end());
  const Bytes nonce = from_hex("000000000000000000000001");
  Bytes opened(100);
  ASSERT_TRUE(crypto::aead_open(s.key, FixedView<12>(nonce.data(), 12), aad,
                                ByteView(sealed).subspan(5), opened));
  EXPECT_EQ(Hex(opened), Hex(plaintext));
}

TEST(ChunkStream, TamperedStreams) {
  const Stream s;
  const Bytes three = s.seal(pattern(2 * 65536 + 100));  // kind 1, kind 1, kind 2 (116 bytes)
  const Bytes two_full = s.seal(pattern(2 * 65536));     // kind 1, kind 2 (full)
  const size_t second = kChunkOverhead + kChunkSize;     // offset of the second chunk
  const size_t third = 2 * second;

  struct Case {
    const char* name;
    std::function<Bytes()> make;
    ObjectErrorKind kind;
  };
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }, ObjectErrorKind::Truncated},
      {"four head bytes", [&] { return Bytes(three.begin(), three.begin() + 4); },
       ObjectErrorKind::Truncated},
      {"final chunk removed", [&] { return Bytes(three.begin(), three.begin() + third); },
       ObjectErrorKind::Truncated},
      {"final chunk cut by one byte", [&] { return Bytes(three.begin(), three.end() - 1); },
       ObjectErrorKind::Truncated},
      {"final chunk's head only", [&] { return Bytes(three.begin(), three.begin() + third + 5); },
       ObjectErrorKind::Truncated},
      {"byte appended",
       [&] {
         Bytes b = three;
         b.push_back(0);
         return b;
       },
       ObjectErrorKind::TrailingData},
      {"short final chunk relabelled 1",
       [&] {
         Bytes b = three;
         b[third] = kChunkMore;
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"full final chunk relabelled 1",
       [&] {
         Bytes b = two_full;
         b[second] = kChunkMore;
         return b;
       },
       ObjectErrorKind::Crypto},
      {"kind 3",
       [&] {
         Bytes b = three;
         b[0] = 3;
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"kind 0",
       [&] {
         Bytes b = three;
         b[0] = 0;
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"kind-1 length 65551",
       [&] {
         Bytes b = three;
         store_be32(b.data() + 1, 65551);
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"final length 65553",
       [&] {
         Bytes b = three;
         store_be32(b.data() + third + 1, 65553);
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"final length 15 at index 0",
       [&] {
         Bytes b = s.seal({});
         store_be32(b.data() + 1, 15);
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"final length shortened by one: the open fails before the last byte counts as trailing",
       [&] {
         Bytes b = three;
         store_be32(b.data() + third + 1, 115);
         return b;
       },
       ObjectErrorKind::Crypto},
      {"empty final chunk at index 1, validly sealed",
       [&] {
         Bytes b;
         s.seal_chunk(b, 0, kChunkMore, pattern(65536));
         s.seal_chunk(b, 1, kChunkFinal, {});
         return b;
       },
       ObjectErrorKind::BadChunk},
      {"full chunks swapped",
       [&] {
         Bytes b = three;
         std::swap_ranges(b.begin(), b.begin() + second, b.begin() + second);
         return b;
       },
       ObjectErrorKind::Crypto},
      {"chunk duplicated",
       [&] {
         Bytes b(three.begin(), three.begin() + second);
         b.insert(b.end(), three.begin(), three.end());
         return b;
       },
       ObjectErrorKind::Crypto},
      {"first ciphertext byte",
       [&] {
         Bytes b = three;
         b[5] ^= 1;
         return b;
       },
       ObjectErrorKind::Crypto},
      {"last tag byte",
       [&] {
         Bytes b = three;
         b.back() ^= 0x80;
         return b;
       },
       ObjectErrorKind::Crypto},
      {"altered final chunk with a byte appended: the open comes first",
       [&] {
         Bytes b = three;
         b[third + 10] ^= 1;
         b.push_back(0);
         return b;
       },
       ObjectErrorKind::Crypto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = s.open(c.make());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind) << read.error();
  }
}

TEST(ChunkStream, BoundToHeaderSaltAndHeaderHash) {
  const Stream s;
  const Bytes sealed = s.seal(pattern(70000));
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    Stream other = s;
    (field == 0 ? other.key[31] : field == 1 ? other.salt[0] : other.hash[16]) ^= 1;
    const auto read = other.open(sealed);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ObjectErrorKind::Crypto);
    ASSERT_TRUE(read.error().crypto);
    EXPECT_EQ(read.error().crypto->kind, crypto::CryptoErrorKind::AuthenticationFailed);
  }
}

TEST(ChunkStream, CapacityCoversWhatOpensBeforeAFailure) {
  // The capacity stops at the first head that breaks the rules; the chunks before it may open.
  const Stream s;
  Bytes b = s.seal(pattern(3 * 65536 + 1));
  b[2 * (kChunkOverhead + kChunkSize)] = 7;
  EXPECT_EQ(plaintext_capacity(b), 2 * 65536u);
  EXPECT_EQ(s.open(b).error().kind, ObjectErrorKind::BadChunk);
  EXPECT_EQ(plaintext_capacity(Bytes(4, 2)), 0u);
}

}  // namespace
}  // namespace nemb::object
