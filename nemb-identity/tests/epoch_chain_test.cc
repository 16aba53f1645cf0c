// Epoch chains: the strict codec, the hash chain and its failure kinds.
#include "nemb-identity/epoch_chain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nemb-identity/tests/largest_allocation.h"
#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::from_hex;
using nemb::test::Hex;

Bytes join(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::string kind_name(const Status<IdentityError>& status) {
  return status ? "success" : std::string(identity_error_name(status.error().kind));
}

TEST(EpochHash, KnownAnswer) {
  // Computed independently: SHA-256 over the label, prev, be64(5), be64(1216) and the key.
  EpochHash prev;
  for (size_t i = 0; i < prev.size(); ++i) {
    prev[i] = static_cast<uint8_t>(i);
  }
  Bytes key(kEpochKeySize);
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  EXPECT_EQ(Hex(epoch_hash(prev, 5, key)),
            Hex(from_hex("fa04b8d12600e70fae81580907adb51d5a17edbfc4997f5f2e056164e8fea381")));
}

TEST(EpochChainCodec, CanonicalLayoutAndRoundTrip) {
  const EpochChain chain = test::make_chain(3);
  const Bytes bytes = test::chain_bytes(chain);

  ByteWriter expected;
  expected.append_u8(0x83);
  for (const Epoch& epoch : chain) {
    expected.append(from_hex("83"));
    expected.append_u8(static_cast<uint8_t>(epoch.index));
    expected.append(from_hex("5904c0"));
    expected.append(epoch.public_key);
    expected.append(from_hex("5820"));
    expected.append(epoch.epoch_hash);
  }
  EXPECT_EQ(Hex(bytes), Hex(expected.view()));

  const auto decoded = decode_chain(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, chain);
  EXPECT_TRUE(verify_chain(*decoded).ok());

  const auto empty = decode_chain(Bytes{0x80});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(verify_chain(*empty).ok());
}

TEST(EpochChainCodec, DecodingRules) {
  const EpochChain chain = test::make_chain(2);
  const Bytes good = test::chain_bytes(chain);
  // The second epoch begins after the outer head and the first epoch.
  const size_t second = 1 + (good.size() - 1) / 2;
  const ByteView first_epoch = ByteView(good).subspan(1, second - 1);
  const Bytes hash_item = join({from_hex("5820"), chain[1].epoch_hash});
  const Bytes key_item = join({from_hex("5904c0"), chain[1].public_key});

  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
    IdentityErrorKind failure = IdentityErrorKind::MalformedChain;
  };
  const std::vector<Case> cases = {
      {"unchanged", good, true},
      {"index of any value",
       join({Bytes{0x82}, first_epoch, from_hex("831a00010000"), key_item, hash_item}), true},
      {"key of any length",
       join({Bytes{0x82}, first_epoch,
             from_hex("8301"
                      "4100"),
             hash_item}),
       true},
      {"epoch of 2 items", join({Bytes{0x82}, first_epoch, from_hex("8201"), key_item}), false},
      {"epoch of 4 items",
       join({Bytes{0x82}, first_epoch, from_hex("8401"), key_item, hash_item, Bytes{0x00}}), false},
      {"indefinite epoch",
       join({Bytes{0x82}, first_epoch, from_hex("9f01"), key_item, hash_item, Bytes{0xff}}), false},
      {"hash of 31 bytes",
       join({Bytes{0x82}, first_epoch, from_hex("8301"), key_item, from_hex("581f"),
             ByteView(chain[1].epoch_hash).first(31)}),
       false},
      {"hash of 33 bytes",
       join({Bytes{0x82}, first_epoch, from_hex("8301"), key_item, from_hex("5821"),
             chain[1].epoch_hash, Bytes{0x00}}),
       false},
      {"index in two bytes",
       join({Bytes{0x82}, first_epoch, from_hex("831801"), key_item, hash_item}), false},
      {"key length in four bytes",
       join({Bytes{0x82}, first_epoch,
             from_hex("8301"
                      "5a000004c0"),
             chain[1].public_key, hash_item}),
       false},
      {"key as text",
       join({Bytes{0x82}, first_epoch,
             from_hex("8301"
                      "7904c0"),
             chain[1].public_key, hash_item}),
       false},
      {"outer count in two bytes", join({Bytes{0x98, 0x02}, ByteView(good).subspan(1)}), false},
      {"indefinite outer array", join({Bytes{0x9f}, ByteView(good).subspan(1), Bytes{0xff}}),
       false},
      {"one byte after the chain", join({good, Bytes{0x00}}), false},
      {"fewer epochs than declared", join({Bytes{0x83}, ByteView(good).subspan(1)}), false},
      {"nothing", Bytes{}, false},
      {"1,000,000 declared, none present", from_hex("9a000f4240"), false},
      {"1,000,001 declared", from_hex("9a000f4241"), false, IdentityErrorKind::TooManyEpochs},
      {"2^64 - 1 declared", from_hex("9bffffffffffffffff"), false,
       IdentityErrorKind::TooManyEpochs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LargestAllocation largest;
    const auto decoded = decode_chain(c.bytes);
    EXPECT_LE(largest.bytes(), std::max<size_t>(1024, 4 * c.bytes.size()));
    if (c.accepted) {
      ASSERT_TRUE(decoded.ok()) << identity_error_name(decoded.error().kind);
      EXPECT_EQ(Hex(test::chain_bytes(*decoded)), Hex(c.bytes));
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(identity_error_name(decoded.error().kind), identity_error_name(c.failure));
    }
  }
  const auto too_many = decode_chain(from_hex("9a000f4241"));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().position, 1000001u);
}

TEST(EpochChainCodec, EveryTruncationFails) {
  const Bytes bytes = test::chain_bytes(test::make_chain(2));
  for (size_t size = 0; size < bytes.size(); ++size) {
    const auto decoded = decode_chain(ByteView(bytes).first(size));
    ASSERT_FALSE(decoded.ok()) << size;
    ASSERT_EQ(decoded.error().kind, IdentityErrorKind::MalformedChain) << size;
  }
}

TEST(EpochChainVerify, FailureKinds) {
  using K = IdentityErrorKind;
  struct Case {
    const char* name;
    std::function<void(EpochChain&)> change;
    IdentityError expected;
  };
  const std::vector<Case> cases = {
      {"first index 1", [](EpochChain& c) { c[0].index = 1; },
       IdentityError::of(K::EpochIndexMismatch, 0, 1)},
      {"last index repeated", [](EpochChain& c) { c[3].index = 2; },
       IdentityError::of(K::EpochIndexMismatch, 3, 2)},
      {"key of 1215 bytes", [](EpochChain& c) { c[1].public_key.pop_back(); },
       IdentityError::of(K::EpochKeyLength, 1, 1215)},
      {"key of 1217 bytes", [](EpochChain& c) { c[2].public_key.push_back(0); },
       IdentityError::of(K::EpochKeyLength, 2, 1217)},
      {"earlier key altered", [](EpochChain& c) { c[1].public_key[700] ^= 0x80; },
       IdentityError::of(K::EpochHashMismatch, 1)},
      {"earlier key altered and re-hashed",
       [](EpochChain& c) {
         c[1].public_key[700] ^= 0x80;
         c[1].epoch_hash = epoch_hash(c[0].epoch_hash, 1, c[1].public_key);
       },
       IdentityError::of(K::EpochHashMismatch, 2)},
      {"last hash altered", [](EpochChain& c) { c[3].epoch_hash[31] ^= 1; },
       IdentityError::of(K::EpochHashMismatch, 3)},
      {"two epochs swapped", [](EpochChain& c) { std::swap(c[1], c[2]); },
       IdentityError::of(K::EpochIndexMismatch, 1, 2)},
      {"epochs swapped, renumbered",
       [](EpochChain& c) {
         std::swap(c[1], c[2]);
         c[1].index = 1;
         c[2].index = 2;
       },
       IdentityError::of(K::EpochHashMismatch, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpochChain chain = test::make_chain(4);
    c.change(chain);
    // The changed chain still decodes: these are verification failures, not decoding ones.
    const auto decoded = decode_chain(test::chain_bytes(chain));
    ASSERT_TRUE(decoded.ok());
    const auto verified = verify_chain(*decoded);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(kind_name(verified), identity_error_name(c.expected.kind));
    EXPECT_EQ(verified.error(), c.expected);
  }
}

TEST(EpochChainVerify, OneEpoch) {
  EpochChain chain = test::make_chain(1);
  EXPECT_TRUE(verify_chain(chain).ok());
  chain[0].index = 1;
  EXPECT_EQ(kind_name(verify_chain(chain)), "EpochIndexMismatch");
}

}  // namespace
}  // namespace nemb::identity
