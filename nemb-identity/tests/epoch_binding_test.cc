// Epoch bindings: the fixed layout and the bound check against an opened identity and a chain.
#include "nemb-identity/epoch_binding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;
using test::LogBuilder;
using test::TestDevice;

std::string kind_name(const Status<IdentityError>& status) {
  return status ? "success" : std::string(identity_error_name(status.error().kind));
}

// One identity shared by the tests: a creates, adds b and c, removes b; a binding signed by b
// before its removal stays in the log's past. Then the same log with a recovery onto d.
class EpochBindingTest : public ::testing::Test {
 protected:
  struct Fixture {
    TestDevice a = test::make_device(21);
    TestDevice b = test::make_device(22);
    TestDevice c = test::make_device(23);
    TestDevice d = test::make_device(24);
    TestDevice recovery = test::make_device(25);
    LogBuilder log;
    LinkHash point_b_trusted{};
    EpochChain chain = test::make_chain(3, 9);
    std::optional<OpenedIdentity> identity;
  };

  static void SetUpTestSuite() {
    f_ = new Fixture();
    f_->log.create(f_->a).add(f_->a, f_->b).add(f_->b, f_->c);
    f_->point_b_trusted = f_->log.head();
    f_->log.remove(f_->c, f_->b.id);
    auto opened = open_identity(f_->log.log(), f_->recovery.key.verifying_key());
    ASSERT_TRUE(opened.ok());
    f_->identity.emplace(std::move(*opened));
  }
  static void TearDownTestSuite() { delete f_; }

  static const EpochHash& chain_head() { return f_->chain.back().epoch_hash; }
  static EpochBinding bind(const TestDevice& signer, const LinkHash& log_point) {
    return test::make_epoch_binding(signer, f_->identity->identity_id(), log_point, chain_head(),
                                    f_->chain.size());
  }

  static Fixture* f_;
};

EpochBindingTest::Fixture* EpochBindingTest::f_ = nullptr;

TEST_F(EpochBindingTest, LayoutRoundTrip) {
  const EpochBinding binding = bind(f_->a, f_->log.head());
  const Bytes bytes = encode_epoch_binding(binding);
  ASSERT_EQ(bytes.size(), kEpochBindingSize);
  EXPECT_EQ(Hex(ByteView(bytes).first(32)), Hex(f_->identity->identity_id()));
  EXPECT_EQ(Hex(ByteView(bytes).subspan(32, 32)), Hex(f_->log.head()));
  EXPECT_EQ(Hex(ByteView(bytes).subspan(64, 32)), Hex(chain_head()));
  EXPECT_EQ(Hex(ByteView(bytes).subspan(96, 8)), Hex(nemb::test::from_hex("0000000000000003")));
  EXPECT_EQ(Hex(ByteView(bytes).subspan(104, 32)), Hex(f_->a.id));
  EXPECT_EQ(Hex(epoch_binding_message(binding)), Hex(ByteView(bytes).first(136)));

  const auto parsed = parse_epoch_binding(bytes);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, binding);

  for (const size_t size : {size_t{3508}, size_t{3510}, size_t{0}}) {
    SCOPED_TRACE(size);
    Bytes resized = bytes;
    resized.resize(size);
    const auto failed = parse_epoch_binding(resized);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, IdentityErrorKind::MalformedEpochBinding);
  }
}

TEST_F(EpochBindingTest, AcceptedBindings) {
  // At the head, at the first entry, and at an earlier point by a device still trusted.
  EXPECT_EQ(kind_name(verify_bound(*f_->identity, bind(f_->a, f_->log.head()), f_->chain)),
            "success");
  EXPECT_EQ(
      kind_name(verify_bound(*f_->identity, bind(f_->c, f_->identity->identity_id()), f_->chain)),
      "success");
  EXPECT_EQ(kind_name(verify_bound(*f_->identity, bind(f_->a, f_->point_b_trusted), f_->chain)),
            "success");
}

TEST_F(EpochBindingTest, Failures) {
  using K = IdentityErrorKind;
  LinkHash not_in_log = f_->log.head();
  not_in_log[0] ^= 1;
  LinkHash other_identity = f_->identity->identity_id();
  other_identity[5] ^= 1;
  const EpochChain shorter(f_->chain.begin(), f_->chain.end() - 1);
  EpochChain broken = f_->chain;
  broken[1].public_key[0] ^= 1;

  struct Case {
    const char* name;
    EpochBinding binding;
    EpochChain chain;
    IdentityErrorKind expected;
  };
  const auto& a = f_->a;
  const LinkHash& id = f_->identity->identity_id();
  const LinkHash& head = f_->log.head();
  const std::vector<Case> cases = {
      {"another identity id", test::make_epoch_binding(a, other_identity, head, chain_head(), 3),
       f_->chain, K::IdentityMismatch},
      {"log point not in the log", bind(a, not_in_log), f_->chain, K::EpochNotBound},
      {"count one less than the chain's", test::make_epoch_binding(a, id, head, chain_head(), 2),
       f_->chain, K::EpochNotBound},
      {"count one more than the chain's", test::make_epoch_binding(a, id, head, chain_head(), 4),
       f_->chain, K::EpochNotBound},
      {"head of an earlier epoch",
       test::make_epoch_binding(a, id, head, f_->chain[1].epoch_hash, 3), f_->chain,
       K::EpochNotBound},
      {"chain grew after the binding", bind(a, head), test::make_chain(4, 9), K::EpochNotBound},
      {"binding of an earlier chain, matching its count",
       test::make_epoch_binding(a, id, head, f_->chain[1].epoch_hash, 2), f_->chain,
       K::EpochNotBound},
      {"earlier chain given for a later binding", bind(a, head), shorter, K::EpochNotBound},
      {"chain that does not verify", bind(a, head), broken, K::EpochNotBound},
      {"empty chain", test::make_epoch_binding(a, id, head, EpochHash{}, 0), EpochChain{},
       K::EpochNotBound},
      {"signed by a device removed later", bind(f_->b, f_->point_b_trusted), f_->chain,
       K::UntrustedEpochSigner},
      {"signed by a device never added", bind(f_->d, head), f_->chain, K::UntrustedEpochSigner},
      {"names a trusted device, signed by another",
       test::make_epoch_binding(f_->d, id, head, chain_head(), 3, &f_->a.id), f_->chain,
       K::BadBinding},
      {"signature altered",
       [&] {
         EpochBinding b = bind(a, head);
         b.signature[3000] ^= 1;
         return b;
       }(),
       f_->chain, K::BadBinding},
      {"head and count changed after signing",
       [&] {
         EpochBinding b = test::make_epoch_binding(a, id, head, f_->chain[1].epoch_hash, 2);
         b.epoch_head = chain_head();
         b.epoch_count = 3;
         return b;
       }(),
       f_->chain, K::BadBinding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind_name(verify_bound(*f_->identity, c.binding, c.chain)),
              identity_error_name(c.expected));
  }
}

TEST_F(EpochBindingTest, RecoverDropsTheBindingDevices) {
  LogBuilder log = f_->log;
  log.recover(f_->recovery, f_->d);
  auto opened = open_identity(log.log(), f_->recovery.key.verifying_key());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(kind_name(verify_bound(*opened, bind(f_->a, f_->log.head()), f_->chain)),
            "UntrustedEpochSigner");
  EXPECT_EQ(kind_name(verify_bound(*opened, bind(f_->d, log.head()), f_->chain)), "success");
  // The binding of the new device may name a log point from before the recovery.
  EXPECT_EQ(kind_name(verify_bound(*opened, bind(f_->d, f_->log.head()), f_->chain)), "success");
}

}  // namespace
}  // namespace nemb::identity
