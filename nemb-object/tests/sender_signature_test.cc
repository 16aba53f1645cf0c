#include "nemb-object/sender_signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/hex.h"

namespace nemb::object {
namespace {

using nemb::test::Hex;
using test::Builder;
using test::Recipient;
using At = Builder::SignatureAt;

const Recipient& alice() {
  static const Recipient r(1);
  return r;
}

Builder base() {
  Builder b;
  b.recipients = {&alice()};
  b.plaintext = test::pattern(70000);
  b.meta = test::metadata("signed.txt", "from me");
  return b;
}

struct Case {
  const char* name;
  std::function<void(Builder&)> change;
  std::optional<ObjectErrorKind> failure;  // nullopt: decrypts
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = base();
    c.change(b);
    const auto opened = test::decrypt_with(b.build(), alice());
    if (!c.failure) {
      ASSERT_TRUE(opened.result) << opened.result.error();
      EXPECT_TRUE(opened.plaintext == b.plaintext);
      if (b.signature_at != At::None) {
        ASSERT_TRUE(opened.result->signer);
        EXPECT_EQ(Hex(sign::encode_verifying_key(*opened.result->signer)),
                  Hex(sign::encode_verifying_key(Builder::signing_key().verifying_key())));
      } else {
        EXPECT_FALSE(opened.result->signer);
      }
    } else {
      ASSERT_FALSE(opened.result);
      EXPECT_EQ(opened.result.error().kind, *c.failure) << opened.result.error();
      EXPECT_TRUE(opened.plaintext.empty() ||
                  std::all_of(opened.plaintext.begin(), opened.plaintext.end(),
                              [](uint8_t x) { return x == 0; }));
    }
  }
}

TEST(SenderSignature, WhereAndWhenASignatureIsAccepted) {
  using Kind = ObjectErrorKind;
  run({
      {"format 1.0 unsigned", [](Builder&) {}, std::nullopt},
      {"format 1.0, flag, signer in the header",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.signature_at = At::Header;
       },
       std::nullopt},
      {"format 1.0, flag, signer in the metadata",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.signature_at = At::Metadata;
       },
       std::nullopt},
      {"format 0.5, signer in the header",
       [](Builder& b) {
         b.prefix.version = 2;
         b.signature_at = At::Header;
       },
       std::nullopt},
      {"format 0.5, signer in the metadata, empty payload",
       [](Builder& b) {
         b.prefix.version = 2;
         b.plaintext.clear();
         b.signature_at = At::Metadata;
       },
       std::nullopt},
      {"version byte 3 with the flag, transcript with 03",
       [](Builder& b) {
         b.prefix = {3, 1, 0};
         b.signature_at = At::Header;
       },
       std::nullopt},
      {"version byte 3 with the flag, transcript with 01",
       [](Builder& b) {
         b.prefix = {3, 1, 0};
         b.transcript_prefix = format::ContainerPrefix{1, 1, 0};
         b.signature_at = At::Header;
       },
       Kind::SignatureInvalid},
      {"signer in both places",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.signature_at = At::Both;
       },
       Kind::DuplicateSignature},
      {"format 1.0 flag without a signer", [](Builder& b) { b.prefix.flags = 1; },
       Kind::MissingSignature},
      {"format 0.5 without a signer", [](Builder& b) { b.prefix.version = 2; },
       Kind::MissingSignature},
      {"format 1.0 unflagged with a signer in the header",
       [](Builder& b) { b.signature_at = At::Header; }, Kind::UnexpectedSignature},
      {"format 1.0 unflagged with a signer in the metadata",
       [](Builder& b) { b.signature_at = At::Metadata; }, Kind::UnexpectedSignature},
      {"format 1.0 unflagged with a signer in both places",
       [](Builder& b) { b.signature_at = At::Both; }, Kind::DuplicateSignature},
      {"format 1.0 signed under the 0.5 context",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.context = "NEMB/0.5 container";
         b.signature_at = At::Header;
       },
       Kind::SignatureInvalid},
      {"format 0.5 signed under the 1.0 context",
       [](Builder& b) {
         b.prefix.version = 2;
         b.context = "NEMB/1.0 container";
         b.signature_at = At::Header;
       },
       Kind::SignatureInvalid},
      {"verifying key that does not parse",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.signature_at = At::Header;
         format::SignerEntry signer = b.make_signer(b.header_without_signers());
         std::fill(signer.verifying_key.begin(), signer.verifying_key.begin() + 31, 0xFF);
         signer.verifying_key[31] = 0x7F;  // y = 2^255 - 1 is not below p
         b.signer_override = signer;
       },
       Kind::SignatureInvalid},
      {"signature with one bit changed",
       [](Builder& b) {
         b.prefix.flags = 1;
         b.signature_at = At::Metadata;
         format::SignerEntry signer = b.make_signer(b.header_without_signers());
         signer.signature[100] ^= 1;
         b.signer_override = signer;
       },
       Kind::SignatureInvalid},
  });
}

TEST(SenderSignature, ASignatureDoesNotMoveToAnotherPayload) {
  // Same recipients, header salt and metadata, other data: the payload hash and length differ.
  Builder donor = base();
  donor.prefix.flags = 1;
  donor.signature_at = At::Header;
  const format::SignerEntry lifted = donor.make_signer(donor.header_without_signers());

  for (const size_t size : {size_t{70000}, size_t{70001}}) {
    SCOPED_TRACE(size);
    Builder other = donor;
    other.plaintext = test::pattern(size, 1);
    other.signer_override = lifted;
    EXPECT_EQ(test::decrypt_with(other.build(), alice()).result.error().kind,
              ObjectErrorKind::SignatureInvalid);
  }
  donor.signer_override = lifted;
  EXPECT_TRUE(test::decrypt_with(donor.build(), alice()).result);
}

TEST(SenderSignature, TranscriptLayouts) {
  Builder b = base();
  b.prefix = {3, 1, 1234};
  b.entries_after = {format::RecipientEntry{7, {Bytes(3, 7), Bytes{}}}};
  b.header_extensions = {{64, Bytes(5, 1)}};
  const format::ContainerHeader header = b.header_without_signers();
  const auto encoded_meta = format::encode_metadata(b.meta, format::SignerField::Omit);
  ASSERT_TRUE(encoded_meta);
  PayloadHash hash{};
  hash.fill(0xAB);

  const auto v10 =
      build_transcript(format::build_prefix(b.prefix), b.prefix, header, b.meta, hash, 0x0102);
  ASSERT_TRUE(v10);
  // 19 + 12 + 2 + 32 + 8, a type-1 entry of 8 + 8 + (8 + 1120) + (8 + 48), a type-7 entry of
  // 8 + 8 + (8 + 3) + (8 + 0), one extension of 2 + 8 + 5, then 8 + m + 32 + 8.
  const size_t fixed = 19 + 12 + 2 + 32 + 8;
  EXPECT_EQ(v10->size(), fixed + 1200 + 35 + 8 + 15 + 8 + encoded_meta->size() + 32 + 8);
  const ByteView t(*v10);
  EXPECT_EQ(as_text(t.first(19)), "NEMB/1.0 transcript");
  // The first 12 prefix bytes as given (version byte 03, flags 01), without the header length.
  EXPECT_EQ(Hex(t.subspan(19, 14)), Hex(nemb::test::from_hex("4e454d420d0a1a0a000301010001")));
  EXPECT_EQ(Hex(t.subspan(fixed - 8, 8)), Hex(nemb::test::from_hex("0000000000000002")));
  EXPECT_EQ(Hex(t.subspan(fixed, 16)),
            Hex(nemb::test::from_hex("00000000000000010000000000000002")));
  EXPECT_EQ(Hex(t.subspan(fixed + 16, 8)), Hex(nemb::test::from_hex("0000000000000460")));
  EXPECT_EQ(Hex(t.last(8)), Hex(nemb::test::from_hex("0000000000000102")));
  EXPECT_EQ(Hex(t.last(40).first(32)), Hex(hash));

  b.prefix = {2, 0, 1234};
  b.entries_after.clear();
  b.header_extensions.clear();
  const format::ContainerHeader header05 = b.header_without_signers();
  const auto v05 =
      build_transcript(format::build_prefix(b.prefix), b.prefix, header05, b.meta, hash, 0x0102);
  ASSERT_TRUE(v05);
  EXPECT_EQ(v05->size(), 19 + 2 + 32 + 8 + 1168 + 8 + encoded_meta->size() + 32 + 8);
  EXPECT_EQ(as_text(ByteView(*v05).first(19)), "NEMB/0.5 transcript");
  EXPECT_EQ(Hex(ByteView(*v05).subspan(19, 2)), Hex(nemb::test::from_hex("0001")));
  // The metadata enters without its signer in both formats.
  Builder signed_meta = b;
  signed_meta.meta.signer = format::SignerEntry{};
  EXPECT_EQ(Hex(*build_transcript(format::build_prefix(b.prefix), b.prefix, header05,
                                  signed_meta.meta, hash, 0x0102)),
            Hex(*v05));
}

TEST(ContainerVariants, FormatRulesOnReading) {
  using Kind = ObjectErrorKind;
  const format::RecipientEntry other_type{7, {Bytes(3, 7), Bytes(65536, 1)}};
  run({
      {"version byte 3", [](Builder& b) { b.prefix.version = 3; }, std::nullopt},
      {"version byte 0xff", [](Builder& b) { b.prefix.version = 0xFF; }, std::nullopt},
      {"recipient types 7 and 65535 around the X-Wing entry",
       [&](Builder& b) {
         b.entries_before = {other_type};
         b.entries_after = {format::RecipientEntry{65535, {}}};
       },
       std::nullopt},
      {"header extensions 64 and 65535",
       [](Builder& b) {
         b.header_extensions = {{64, Bytes(65536, 2)}, {65535, Bytes{}}};
       },
       std::nullopt},
      {"metadata extensions",
       [](Builder& b) {
         b.meta.extensions = {{64, Bytes(2, 1)}, {1000, Bytes(300, 2)}};
       },
       std::nullopt},
      {"format 0.5 with a header extension",
       [](Builder& b) {
         b.prefix.version = 2;
         b.signature_at = At::Header;
         b.header_extensions = {{64, Bytes(1, 1)}};
       },
       Kind::Format},
      {"format 0.5 with a recipient of type 7",
       [&](Builder& b) {
         b.prefix.version = 2;
         b.signature_at = At::Header;
         b.entries_after = {other_type};
       },
       Kind::Format},
      {"format 0.5 with a metadata extension",
       [](Builder& b) {
         b.prefix.version = 2;
         b.signature_at = At::Header;
         b.meta.extensions = {{64, Bytes(1, 1)}};
       },
       Kind::Format},
      {"format 1.0 signed with every kind of extra",
       [&](Builder& b) {
         b.prefix = {7, 1, 0};
         b.signature_at = At::Metadata;
         b.entries_before = {other_type};
         b.header_extensions = {{100, Bytes(7, 7)}};
         b.meta.extensions = {{64, Bytes(2, 1)}};
       },
       std::nullopt},
  });
}

}  // namespace
}  // namespace nemb::object
