#include "nemb-transparency/tlog_proof.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint_signer.h"
#include "nemb-transparency/tests/memory_store.h"
#include "nemb-transparency/tests/reference_tree.h"
#include "nemb-transparency/tile_log.h"
#include "testing/hex.h"

namespace nemb::transparency {
namespace {

using test::Hex;

constexpr std::string_view kOrigin = "example.com/tlog-proof-log";

sign::HybridSigningKey key_of(uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  return sign::derive_signing_key(sign::SigningSeed(seed));
}

Bytes entry_of(uint64_t j) { return Bytes(1 + j % 50, static_cast<uint8_t>(j * 7 + 1)); }

// SignedLog is a log of `size` entries in a memory store and its checkpoint, signed with both
// lines.
struct SignedLog {
  explicit SignedLog(uint64_t size, uint8_t key_fill = 0x21) : key(key_of(key_fill)) {
    std::vector<ByteView> views;
    for (uint64_t j = 0; j < size; ++j) {
      entries.push_back(entry_of(j));
      leaves.push_back(test::leaf_hash_of(entries.back()));
    }
    for (const Bytes& e : entries) {
      views.emplace_back(e);
    }
    const auto root = append_entries(store, store, 0, empty_tree_root(), views);
    EXPECT_TRUE(root);
    checkpoint = *sign_checkpoint(key, Checkpoint{std::string(kOrigin), size, *root}, true);
  }

  sign::HybridSigningKey key;
  std::vector<Bytes> entries;
  std::vector<Hash> leaves;
  test::MemoryStore store;
  std::string checkpoint;
};

TEST(TlogProof, MakesTheTextOfTheFormat) {
  SignedLog log(300);
  const test::ReferenceTree tree(log.leaves);
  const Bytes extra = {'h', 'e', 'l', 'l', 'o', 0x00, 0xFF};
  for (const bool with_extra : {false, true}) {
    SCOPED_TRACE(with_extra);
    const auto text =
        make_tlog_proof(log.store, log.checkpoint, kOrigin, log.key.verifying_key(), 7,
                        with_extra ? std::optional<ByteView>(extra) : std::nullopt);
    ASSERT_TRUE(text);
    // Written out from the format: header, optional extra line, index line, one Base64 hash per
    // line from the leaf's sibling up, an empty line, the checkpoint.
    std::string expected = "c2sp.org/tlog-proof@v1\n";
    if (with_extra) {
      expected += "extra aGVsbG8A/w==\n";
    }
    expected += "index 7\n";
    for (const Hash& h : tree.inclusion_proof(7, 300)) {
      expected += base64_encode(h) + "\n";
    }
    expected += "\n" + log.checkpoint;
    EXPECT_EQ(*text, expected);

    const auto verified =
        verify_tlog_proof(*text, log.entries[7], kOrigin, log.key.verifying_key());
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->index, 7u);
    EXPECT_EQ(verified->tree_size, 300u);
    EXPECT_EQ(verified->extra.has_value(), with_extra);
    if (with_extra) {
      EXPECT_EQ(Hex(*verified->extra), Hex(extra));
    }
  }
}

TEST(TlogProof, EveryEntryOfASmallLogProves) {
  for (const uint64_t size : {1u, 2u, 5u, 256u, 257u}) {
    SignedLog log(size);
    for (uint64_t index = 0; index < size; index += (size > 10 ? 37 : 1)) {
      SCOPED_TRACE(testing::Message() << index << " of " << size);
      const auto text =
          make_tlog_proof(log.store, log.checkpoint, kOrigin, log.key.verifying_key(), index, {});
      ASSERT_TRUE(text);
      EXPECT_TRUE(verify_tlog_proof(*text, log.entries[index], kOrigin, log.key.verifying_key()));
      // Another entry is not in the log at that index.
      if (size > 1) {
        const auto other = verify_tlog_proof(*text, log.entries[(index + 1) % size], kOrigin,
                                             log.key.verifying_key());
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error().kind, TransparencyErrorKind::ProofMismatch);
      }
    }
  }
}

TEST(TlogProof, ChangesFailTheCheck) {
  SignedLog log(300);
  const std::string good =
      *make_tlog_proof(log.store, log.checkpoint, kOrigin, log.key.verifying_key(), 42, {});
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return text;
  };
  const std::string first_hash = good.substr(good.find("index 42\n") + 9, 44);
  std::string other_hash = first_hash;
  other_hash[3] = other_hash[3] == 'A' ? 'B' : 'A';
  using Kind = TransparencyErrorKind;
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
  };
  const Case cases[] = {
      {"another index", replaced("index 42\n", "index 43\n"), Kind::ProofMismatch},
      {"an index beyond the tree", replaced("index 42\n", "index 300\n"), Kind::IndexOutOfRange},
      {"a changed hash", replaced(first_hash, other_hash), Kind::ProofMismatch},
      {"a hash left out", replaced(first_hash + "\n", ""), Kind::ProofMismatch},
      {"a changed tree size", replaced("\n300\n", "\n301\n"), Kind::BadSignature},
      {"a checkpoint line cut", good.substr(0, good.size() - 1), Kind::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified =
        verify_tlog_proof(c.text, log.entries[42], kOrigin, log.key.verifying_key());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, c.kind);
  }
  // Another log's name or key.
  EXPECT_EQ(verify_tlog_proof(good, log.entries[42], "example.com/other", log.key.verifying_key())
                .error()
                .kind,
            Kind::OriginMismatch);
  EXPECT_EQ(
      verify_tlog_proof(good, log.entries[42], kOrigin, key_of(0x22).verifying_key()).error().kind,
      Kind::MissingSignature);
}

TEST(TlogProof, ReadsOnlyItsCanonicalForm) {
  const std::string checkpoint = "example.com/log\n1\nAAAA\n\n\xE2\x80\x94 x AAAAAAA=\n";
  const std::string hash = base64_encode(Hash{}) + "\n";
  const std::string good = "c2sp.org/tlog-proof@v1\nindex 0\n" + hash + "\n" + checkpoint;
  ASSERT_TRUE(parse_tlog_proof(good));
  const auto parsed = parse_tlog_proof(good);
  EXPECT_EQ(encode_tlog_proof(*parsed), good);

  std::string hashes_65;
  for (int i = 0; i < 65; ++i) {
    hashes_65 += hash;
  }
  std::string hashes_64 = hashes_65.substr(hash.size());
  const std::string header = "c2sp.org/tlog-proof@v1\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"another version", "c2sp.org/tlog-proof@v2\nindex 0\n\n" + checkpoint},
      {"no header", "index 0\n\n" + checkpoint},
      {"an empty extra", header + "extra \nindex 0\n\n" + checkpoint},
      {"extra without padding", header + "extra AA\nindex 0\n\n" + checkpoint},
      {"extra of 4097 bytes",
       header + "extra " + base64_encode(Bytes(4097, 1)) + "\nindex 0\n\n" + checkpoint},
      {"extra after the index", header + "index 0\nextra AA==\n\n" + checkpoint},
      {"a leading zero", header + "index 07\n\n" + checkpoint},
      {"a plus sign", header + "index +7\n\n" + checkpoint},
      {"2^64", header + "index 18446744073709551616\n\n" + checkpoint},
      {"no index", header + "\n" + checkpoint},
      {"index without its space", header + "index0\n\n" + checkpoint},
      {"a hash of 31 bytes",
       header + "index 0\n" + base64_encode(Bytes(31, 0)) + "\n\n" + checkpoint},
      {"65 hashes", header + "index 0\n" + hashes_65 + "\n" + checkpoint},
      {"no empty line", header + "index 0\n" + hash},
      {"no checkpoint", header + "index 0\n" + hash + "\n"},
      {"CRLF", "c2sp.org/tlog-proof@v1\r\nindex 0\r\n\r\n" + checkpoint},
      {"too long", header + "index 0\n\n" + std::string(kMaxTlogProofSize, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse_tlog_proof(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, TransparencyErrorKind::MalformedProof);
  }
  // At the limits: 64 hashes, 4096 bytes of extra data.
  EXPECT_TRUE(parse_tlog_proof(header + "index 0\n" + hashes_64 + "\n" + checkpoint));
  EXPECT_TRUE(parse_tlog_proof(header + "extra " + base64_encode(Bytes(4096, 1)) +
                               "\nindex 18446744073709551615\n\n" + checkpoint));
}

TEST(TlogProof, MakingVerifiesFirst) {
  // A store of other entries: the checkpoint verifies, but these tiles do not lead to its root.
  SignedLog log(40);
  test::MemoryStore different;
  std::vector<Bytes> entries;
  std::vector<ByteView> views;
  for (uint64_t j = 0; j < 40; ++j) {
    entries.push_back(Bytes(3, static_cast<uint8_t>(j)));
  }
  for (const Bytes& e : entries) {
    views.emplace_back(e);
  }
  ASSERT_TRUE(append_entries(different, different, 0, empty_tree_root(), views));
  using Kind = TransparencyErrorKind;
  const auto key = log.key.verifying_key();
  EXPECT_EQ(make_tlog_proof(different, log.checkpoint, kOrigin, key, 3, {}).error().kind,
            Kind::RootMismatch);
  EXPECT_EQ(make_tlog_proof(log.store, log.checkpoint, kOrigin, key, 40, {}).error().kind,
            Kind::SizeOutOfRange);
  EXPECT_EQ(make_tlog_proof(log.store, log.checkpoint, "example.com/x", key, 3, {}).error().kind,
            Kind::OriginMismatch);
  EXPECT_EQ(make_tlog_proof(log.store, log.checkpoint, kOrigin, key_of(9).verifying_key(), 3, {})
                .error()
                .kind,
            Kind::MissingSignature);
  EXPECT_EQ(make_tlog_proof(log.store, "not a checkpoint\n", kOrigin, key, 3, {}).error().kind,
            Kind::Malformed);
}

}  // namespace
}  // namespace nemb::transparency
