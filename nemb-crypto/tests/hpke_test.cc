#include "nemb-crypto/hpke/hpke.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "nemb-base/fault.h"
#include "testing/fixed_random.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/pattern.h"
#include "testing/vector_file.h"

namespace nemb::crypto::hpke {
namespace {

using test::fixed;
using test::Hex;
using test::read_vectors;
using test::VectorCase;

ByteView view(const SecretBytes& b) { return {b.data(), b.size()}; }

// The draft-ietf-hpke-pq vectors of this suite, run through both sides: SetupBaseS with the
// vector's encapsulation randomness must give the vector's encapsulation and key schedule,
// SetupBaseR with the recipient's seed the same schedule; then the ten messages in sequence
// (sealed by the sender, opened by the recipient) and the exports from both contexts.
TEST(HpkeVectors, XWingSuite) {
  NEMB_REQUIRE_VECTORS();
  std::optional<SenderContext> sender;
  std::optional<Context> recipient;
  size_t encryptions = 0;
  size_t exports = 0;
  for (VectorCase& v : read_vectors("xwing_hpke_pq.txt")) {
    SCOPED_TRACE(v.where());
    const std::string kind = v.word("kind");
    if (kind == "context") {
      ASSERT_FALSE(sender.has_value()) << "a second context record";
      EXPECT_EQ(v.u64("mode"), kModeBase);
      EXPECT_EQ(v.u64("kem_id"), kKemId);
      EXPECT_EQ(v.u64("kdf_id"), kKdfId);
      EXPECT_EQ(v.u64("aead_id"), kAeadId);
      EXPECT_EQ(Hex(v.bytes("suite_id")), Hex(kSuiteId));
      // ikm_r is the input of the draft's DeriveKeyPair; sk_rm is the X-Wing seed it yields.
      v.ignore({"ikm_r"});
      const Bytes seed = v.bytes("sk_rm");
      const Bytes pk = v.bytes("pk_rm");
      const Bytes info = v.bytes("info");
      const Bytes enc = v.bytes("enc");
      const Bytes key = v.bytes("key");
      const Bytes base_nonce = v.bytes("base_nonce");
      const Bytes exporter_secret = v.bytes("exporter_secret");

      // The key schedule on its own, from the vector's shared secret.
      const Context scheduled =
          key_schedule_base(fixed<xwing::kSharedSecretSize>(v.bytes("shared_secret")), info);
      EXPECT_EQ(Hex(scheduled.key()), Hex(key));
      EXPECT_EQ(Hex(scheduled.base_nonce()), Hex(base_nonce));
      EXPECT_EQ(Hex(scheduled.exporter_secret()), Hex(exporter_secret));

      auto parsed = xwing::parse_public_key(fixed<xwing::kPublicKeySize>(pk));
      ASSERT_TRUE(parsed) << message(parsed.error());
      sender.emplace(setup_base_s_derand(*parsed, info,
                                         fixed<xwing::kEncapsulationSeedSize>(v.bytes("ikm_e"))));
      EXPECT_EQ(Hex(sender->encapsulation), Hex(enc));
      EXPECT_EQ(Hex(sender->context.key()), Hex(key));
      EXPECT_EQ(Hex(sender->context.base_nonce()), Hex(base_nonce));
      EXPECT_EQ(Hex(sender->context.exporter_secret()), Hex(exporter_secret));

      const xwing::SecretKey secret_key = xwing::SecretKey::expand(fixed<xwing::kSeedSize>(seed));
      EXPECT_EQ(Hex(secret_key.public_key()), Hex(pk));
      recipient.emplace(setup_base_r(secret_key, fixed<kEncapsulationSize>(enc), info));
      EXPECT_EQ(Hex(recipient->key()), Hex(key));
      EXPECT_EQ(Hex(recipient->base_nonce()), Hex(base_nonce));
      EXPECT_EQ(Hex(recipient->exporter_secret()), Hex(exporter_secret));
    } else if (kind == "encryption") {
      ASSERT_TRUE(sender.has_value() && recipient.has_value()) << "no context record first";
      // The records are in sequence order, so the contexts' own counters reach each seq.
      ASSERT_EQ(v.u64("seq"), sender->context.sequence());
      ASSERT_EQ(v.u64("seq"), recipient->sequence());
      const Bytes nonce = v.bytes("nonce");
      EXPECT_EQ(Hex(sender->context.compute_nonce().view()), Hex(nonce));
      EXPECT_EQ(Hex(recipient->compute_nonce().view()), Hex(nonce));
      const Bytes aad = v.bytes("aad");
      const Bytes pt = v.bytes("pt");
      const Bytes ct = v.bytes("ct");
      const auto sealed = seal(sender->context, aad, pt);
      ASSERT_TRUE(sealed) << message(sealed.error());
      EXPECT_EQ(Hex(*sealed), Hex(ct));
      const auto opened = open(*recipient, aad, ct);
      ASSERT_TRUE(opened) << message(opened.error());
      EXPECT_EQ(Hex(view(*opened)), Hex(pt));
      ++encryptions;
    } else if (kind == "export") {
      ASSERT_TRUE(sender.has_value() && recipient.has_value()) << "no context record first";
      const Bytes exporter_context = v.bytes("exporter_context");
      const size_t length = v.u64("length");
      const Bytes want = v.bytes("exported_value");
      for (const Context* c : {&sender->context, &*recipient}) {
        const auto exported = export_secret(*c, exporter_context, length);
        ASSERT_TRUE(exported) << message(exported.error());
        EXPECT_EQ(Hex(view(*exported)), Hex(want));
      }
      ++exports;
    } else {
      ADD_FAILURE() << "unknown record kind " << kind;
      v.skip();
    }
  }
  EXPECT_TRUE(sender.has_value());
  EXPECT_EQ(encryptions, 10u);
  EXPECT_EQ(exports, 5u);
}

// A recipient key pair, and the 53-byte info and 34-byte associated data the object key
// wrapping uses, built here from a fixed salt.
class HpkeTest : public ::testing::Test {
 protected:
  HpkeTest()
      : secret_key_(xwing::SecretKey::expand(nemb::test::pattern<xwing::kSeedSize>(1, 13))),
        public_key_(xwing::parse_public_key(secret_key_.public_key()).value()) {}

  Bytes info() const {
    ByteWriter w;
    w.append(std::string_view("NEMB/0.1 object-key"));
    w.append(nemb::test::pattern<32>(9, 13));
    w.append_be16(1);
    return std::move(w).take();
  }
  Bytes aad() const {
    ByteWriter w;
    w.append(nemb::test::pattern<32>(9, 13));
    w.append_be16(1);
    return std::move(w).take();
  }

  xwing::SecretKey secret_key_;
  xwing::ParsedPublicKey public_key_;
  const std::array<uint8_t, 32> object_key_ = nemb::test::pattern<32>(200, 13);
};

TEST_F(HpkeTest, RoundTripWithOsRandom) {
  OsRandom random;
  auto first = setup_base_s(public_key_, info(), random);
  ASSERT_TRUE(first) << message(first.error());
  auto second = setup_base_s(public_key_, info(), random);
  ASSERT_TRUE(second) << message(second.error());
  // Every setup draws fresh randomness.
  EXPECT_NE(Hex(first->encapsulation), Hex(second->encapsulation));

  const auto wrapped = seal(first->context, aad(), object_key_);
  ASSERT_TRUE(wrapped) << message(wrapped.error());
  ASSERT_EQ(wrapped->size(), 48u);

  Context recipient = setup_base_r(secret_key_, first->encapsulation, info());
  const auto opened = open(recipient, aad(), *wrapped);
  ASSERT_TRUE(opened) << message(opened.error());
  EXPECT_EQ(Hex(view(*opened)), Hex(object_key_));
  EXPECT_EQ(recipient.sequence(), 1u);

  // Exports agree on both sides.
  const auto e1 = export_secret(first->context, as_bytes("ctx"), 64);
  const auto e2 = export_secret(recipient, as_bytes("ctx"), 64);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(Hex(view(*e1)), Hex(view(*e2)));
}

// setup_base_s expands 32 drawn bytes, so the same draw gives the same encapsulation and a
// different draw a different one; both open.
TEST_F(HpkeTest, SetupDrawsThirtyTwoBytes) {
  const auto drawn = nemb::test::pattern<32>(77, 13);
  test::FixedRandom random_a(drawn);
  test::FixedRandom random_b(drawn);
  auto a = setup_base_s(public_key_, info(), random_a);
  auto b = setup_base_s(public_key_, info(), random_b);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(random_a.remaining(), 0u);
  EXPECT_EQ(Hex(a->encapsulation), Hex(b->encapsulation));
  EXPECT_EQ(Hex(a->context.key()), Hex(b->context.key()));

  // The drawn bytes are not used as the encapsulation seed directly.
  std::array<uint8_t, xwing::kEncapsulationSeedSize> raw{};
  std::copy(drawn.begin(), drawn.end(), raw.begin());
  const SenderContext direct = setup_base_s_derand(public_key_, info(), raw);
  EXPECT_NE(Hex(direct.encapsulation), Hex(a->encapsulation));

  const auto other_drawn = nemb::test::pattern<32>(78, 13);
  test::FixedRandom random_c(other_drawn);
  auto c = setup_base_s(public_key_, info(), random_c);
  ASSERT_TRUE(c);
  EXPECT_NE(Hex(c->encapsulation), Hex(a->encapsulation));

  Context recipient = setup_base_r(secret_key_, c->encapsulation, info());
  EXPECT_EQ(Hex(recipient.key()), Hex(c->context.key()));
}

TEST_F(HpkeTest, FailingRandomIsRandomnessFailed) {
  test::FailingRandom random(0);
  const auto setup = setup_base_s(public_key_, info(), random);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().kind, CryptoErrorKind::RandomnessFailed);
}

// Each altered input makes open fail with AuthenticationFailed, leaves the recipient's
// sequence number where it was, and the unaltered message still opens afterwards.
TEST_F(HpkeTest, TamperedInputsFailToOpen) {
  SenderContext sender = setup_base_s_derand(
      public_key_, info(), nemb::test::pattern<xwing::kEncapsulationSeedSize>(3, 13));
  const auto sealed = seal(sender.context, aad(), object_key_);
  ASSERT_TRUE(sealed);

  struct Case {
    const char* name;
    size_t enc_byte;  // kEncapsulationSize: leave the encapsulation alone
    size_t info_byte;
    size_t aad_byte;
    size_t ct_byte;
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  const Case cases[] = {
      {"first byte of the ML-KEM ciphertext", 0, kNone, kNone, kNone},
      {"last byte of the ML-KEM ciphertext", 1087, kNone, kNone, kNone},
      {"X25519 ephemeral key", 1100, kNone, kNone, kNone},
      {"info", kNone, 30, kNone, kNone},
      {"associated data", kNone, kNone, 33, kNone},
      {"ciphertext", kNone, kNone, kNone, 0},
      {"tag", kNone, kNone, kNone, 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encapsulation enc = sender.encapsulation;
    Bytes inf = info();
    Bytes ad = aad();
    Bytes ct = *sealed;
    if (c.enc_byte != kNone) {
      enc[c.enc_byte] ^= 0x01;
    }
    if (c.info_byte != kNone) {
      inf[c.info_byte] ^= 0x01;
    }
    if (c.aad_byte != kNone) {
      ad[c.aad_byte] ^= 0x80;
    }
    if (c.ct_byte != kNone) {
      ct[c.ct_byte] ^= 0x40;
    }
    Context recipient = setup_base_r(secret_key_, enc, inf);
    const auto opened = open(recipient, ad, ct);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CryptoErrorKind::AuthenticationFailed);
    EXPECT_EQ(recipient.sequence(), 0u);
  }

  // Truncations: one byte short, only the tag, shorter than a tag, nothing.
  Context recipient = setup_base_r(secret_key_, sender.encapsulation, info());
  for (const size_t size : {size_t{47}, size_t{16}, size_t{15}, size_t{0}}) {
    SCOPED_TRACE(size);
    const auto opened = open(recipient, aad(), ByteView(*sealed).first(size));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CryptoErrorKind::AuthenticationFailed);
  }
  EXPECT_EQ(recipient.sequence(), 0u);
  const auto opened = open(recipient, aad(), *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Hex(view(*opened)), Hex(object_key_));
}

// A message sealed at sequence 1 does not open at sequence 0, and the other way round.
TEST_F(HpkeTest, SequenceNumbersBindMessages) {
  SenderContext sender = setup_base_s_derand(
      public_key_, info(), nemb::test::pattern<xwing::kEncapsulationSeedSize>(4, 13));
  const auto m0 = seal(sender.context, {}, as_bytes("zero"));
  const auto m1 = seal(sender.context, {}, as_bytes("one"));
  ASSERT_TRUE(m0 && m1);
  Context recipient = setup_base_r(secret_key_, sender.encapsulation, info());
  EXPECT_FALSE(open(recipient, {}, *m1));
  EXPECT_TRUE(open(recipient, {}, *m0));
  EXPECT_FALSE(open(recipient, {}, *m0));
  EXPECT_TRUE(open(recipient, {}, *m1));
}

TEST_F(HpkeTest, EmptyPlaintextAndExportLimits) {
  SenderContext sender = setup_base_s_derand(
      public_key_, info(), nemb::test::pattern<xwing::kEncapsulationSeedSize>(5, 13));
  const auto sealed = seal(sender.context, aad(), {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), kTagSize);
  Context recipient = setup_base_r(secret_key_, sender.encapsulation, info());
  const auto opened = open(recipient, aad(), *sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());

  const auto at_limit = export_secret(recipient, {}, kMaxExportSize);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), kMaxExportSize);
  const auto empty = export_secret(recipient, {}, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto past = export_secret(recipient, {}, kMaxExportSize + 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, CryptoErrorKind::InvalidParameter);
  // L is part of the labeled info, so a shorter export is not a prefix of a longer one.
  const auto short_export = export_secret(recipient, {}, 32);
  ASSERT_TRUE(short_export);
  EXPECT_NE(Hex(view(*short_export)), Hex(ByteView(view(*at_limit)).first(32)));
}

}  // namespace
}  // namespace nemb::crypto::hpke
