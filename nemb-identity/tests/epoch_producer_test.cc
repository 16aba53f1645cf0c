// Producing epoch chains and epoch bindings. What the producers make is compared byte for byte
// with the chains and bindings the tests' own builders make, and read again as a verifier reads it.
#include "nemb-identity/epoch_producer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;
using test::LogBuilder;
using test::TestDevice;

std::string kind_name(const IdentityError& error) {
  return std::string(identity_error_name(error.kind));
}

FixedView<kEpochKeySize> key_view(const Bytes& key) {
  check(key.size() == kEpochKeySize, "key_view: a 1216-byte key");
  return FixedView<kEpochKeySize>(key.data(), kEpochKeySize);
}

Bytes appended(ByteView chain, const Bytes& key) {
  const auto grown = append_epoch(chain, key_view(key));
  EXPECT_TRUE(grown.ok()) << kind_name(grown.error());
  return grown.ok() ? grown->joined() : Bytes{};
}

// Three appends from nothing build, byte for byte, the chain of the same keys that the builder
// hashes and encodes itself; each one keeps the chain before it as its prefix after the head.
TEST(AppendEpoch, GrowsTheChainAVerifierAccepts) {
  const EpochChain expected = test::make_recipient_chain(3, 40);
  // No bytes at all and the empty array both start a new chain.
  Bytes chain = appended({}, expected[0].public_key);
  EXPECT_EQ(Hex(appended(Bytes{0x80}, expected[0].public_key)), Hex(chain));
  EXPECT_EQ(Hex(chain), Hex(test::chain_bytes(EpochChain(expected.begin(), expected.begin() + 1))));
  for (size_t n = 1; n < expected.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes longer = appended(chain, expected[n].public_key);
    EXPECT_EQ(longer[0], 0x80 + n + 1);
    EXPECT_EQ(Hex(ByteView(longer).subspan(1, chain.size() - 1)), Hex(ByteView(chain).subspan(1)));
    chain = longer;
  }
  EXPECT_EQ(Hex(chain), Hex(test::chain_bytes(expected)));
  const auto decoded = decode_chain(chain);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(verify_chain(*decoded).ok());
}

// A key that encryption refuses, and chains a verifier refuses, each with the verifier's kind.
TEST(AppendEpoch, Refusals) {
  const Bytes good_key = test::recipient_public_key(7);
  const Bytes chain = test::chain_bytes(test::make_recipient_chain(2, 50));
  Bytes low_order = good_key;  // an X25519 half of zeros, a point of low order
  std::fill(low_order.end() - 32, low_order.end(), 0);
  Bytes over_modulus = good_key;  // the first ML-KEM coefficient 0xFFF, above q = 3329
  over_modulus[0] = 0xFF;
  over_modulus[1] |= 0x0F;
  Bytes trailing = chain;
  trailing.push_back(0);
  EpochChain broken = test::make_recipient_chain(2, 50);
  broken[1].public_key[5] ^= 1;

  struct Case {
    const char* name;
    Bytes chain;
    Bytes key;
    IdentityError expected;
  };
  const Case cases[] = {
      {"a low-order X25519 key", chain, low_order,
       IdentityError::of(IdentityErrorKind::EpochKeyRefused, 2)},
      {"an ML-KEM key over the modulus", chain, over_modulus,
       IdentityError::of(IdentityErrorKind::EpochKeyRefused, 2)},
      {"a refused key for a new chain",
       {},
       low_order,
       IdentityError::of(IdentityErrorKind::EpochKeyRefused, 0)},
      {"a trailing byte", trailing, good_key, IdentityError::malformed_chain()},
      {"not a chain", Bytes{0xA0}, good_key, IdentityError::malformed_chain()},
      {"a changed key", test::chain_bytes(broken), good_key,
       IdentityError::of(IdentityErrorKind::EpochHashMismatch, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grown = append_epoch(c.chain, key_view(c.key));
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error(), c.expected) << kind_name(grown.error());
  }
}

// The size of a chain of `count` epochs of 1216-byte keys.
size_t chain_size(size_t count) {
  const auto index_head = [](size_t i) -> size_t { return i < 24 ? 1 : i < 0x100 ? 2 : 3; };
  size_t size = encode_chain_head(count).size();
  for (size_t i = 0; i < count; ++i) {
    size += 1 + index_head(i) + 3 + kEpochKeySize + 2 + kEpochHashSize;
  }
  return size;
}

// The largest chain the exports take is 16 MiB: the append that reaches it is made, the next one
// is refused with the size it would have.
TEST(AppendEpoch, UpToTheSizeLimit) {
  size_t most = 0;
  while (chain_size(most + 1) <= kMaxChainSize) {
    ++most;
  }
  const EpochChain full = test::make_chain(most, 3);
  const Bytes key = test::recipient_public_key(9);

  const Bytes almost = test::chain_bytes(EpochChain(full.begin(), full.end() - 1));
  const auto last = append_epoch(almost, key_view(key));
  ASSERT_TRUE(last.ok()) << kind_name(last.error());
  EXPECT_EQ(last->size(), chain_size(most));
  EXPECT_LE(last->size(), kMaxChainSize);

  const auto over = append_epoch(test::chain_bytes(full), key_view(key));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(),
            IdentityError::of(IdentityErrorKind::ChainTooLarge, chain_size(most + 1)));
}

// One identity: a creates it and adds b and c; c then removes b. d never belongs to it.
class EpochBindingProducer : public ::testing::Test {
 protected:
  struct Fixture {
    TestDevice a = test::make_device(71);
    TestDevice b = test::make_device(72);
    TestDevice c = test::make_device(73);
    TestDevice d = test::make_device(74);
    TestDevice recovery = test::make_device(75);
    LogBuilder log;
    EpochChain chain = test::make_recipient_chain(2, 60);
    std::optional<OpenedIdentity> identity;
  };

  static void SetUpTestSuite() {
    f_ = new Fixture();
    f_->log.create(f_->a).add(f_->a, f_->b).add(f_->a, f_->c).remove(f_->c, f_->b.id);
    auto opened = open_identity(f_->log.log(), f_->recovery.key.verifying_key());
    ASSERT_TRUE(opened.ok());
    f_->identity.emplace(std::move(*opened));
  }
  static void TearDownTestSuite() { delete f_; }

  static Fixture* f_;
};

EpochBindingProducer::Fixture* EpochBindingProducer::f_ = nullptr;

TEST_F(EpochBindingProducer, BindsTheChainsEndAtTheLogsHead) {
  const Bytes chain = test::chain_bytes(f_->chain);
  const auto made = create_epoch_binding(*f_->identity, chain, f_->c.key);
  ASSERT_TRUE(made.ok()) << kind_name(made.error());
  // Signing is deterministic: the binding is the one the builder signs for the same fields.
  const EpochBinding expected = test::make_epoch_binding(
      f_->c, f_->log.identity_id(), f_->log.head(), f_->chain.back().epoch_hash, f_->chain.size());
  EXPECT_EQ(Hex(*made), Hex(encode_epoch_binding(expected)));
  const auto parsed = parse_epoch_binding(*made);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(verify_bound(*f_->identity, *parsed, f_->chain).ok());
}

TEST_F(EpochBindingProducer, Refusals) {
  const Bytes chain = test::chain_bytes(f_->chain);
  EpochChain broken = f_->chain;
  broken[0].index = 1;
  struct Case {
    const char* name;
    Bytes chain;
    const TestDevice* device;
    IdentityError expected;
  };
  const Case cases[] = {
      {"an empty chain", Bytes{0x80}, &f_->a, IdentityError::of(IdentityErrorKind::EmptyChain)},
      {"no bytes at all", Bytes{}, &f_->a, IdentityError::malformed_chain()},
      {"a chain that does not verify", test::chain_bytes(broken), &f_->a,
       IdentityError::of(IdentityErrorKind::EpochIndexMismatch, 0, 1)},
      {"a removed device", chain, &f_->b,
       IdentityError::of(IdentityErrorKind::UntrustedEpochSigner)},
      {"a device never trusted", chain, &f_->d,
       IdentityError::of(IdentityErrorKind::UntrustedEpochSigner)},
      {"the recovery key", chain, &f_->recovery,
       IdentityError::of(IdentityErrorKind::UntrustedEpochSigner)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = create_epoch_binding(*f_->identity, c.chain, c.device->key);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), c.expected) << kind_name(made.error());
  }
}

}  // namespace
}  // namespace nemb::identity
