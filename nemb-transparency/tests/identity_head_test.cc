#include "nemb-transparency/identity_head.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/hex.h"

namespace nemb::transparency {
namespace {

using test::Hex;

Hash filled(uint8_t value) {
  Hash h;
  h.fill(value);
  return h;
}

IdentityHead example() { return {filled(0x11), filled(0x22), filled(0x33), 0x0102030405060708}; }

TEST(IdentityHead, HasItsDocumentedLayout) {
  // tag ‖ identity id ‖ log head ‖ epoch head ‖ be64(count), written out by hand.
  std::string expected = "NEMB/1.1 identity head";
  expected += std::string(32, '\x11') + std::string(32, '\x22') + std::string(32, '\x33');
  expected += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const auto entry = encode_identity_head(example());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size(), 126u);
  EXPECT_EQ(Hex(*entry), Hex(as_bytes(expected)));

  const auto decoded = decode_identity_head(*entry);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, example());

  // No epochs yet: a zero epoch head and a count of 0.
  const IdentityHead fresh{filled(0x11), filled(0x11), Hash{}, 0};
  const auto fresh_entry = encode_identity_head(fresh);
  ASSERT_TRUE(fresh_entry);
  EXPECT_EQ(*decode_identity_head(*fresh_entry), fresh);
}

TEST(IdentityHead, EpochHeadAndCountMustAgree) {
  EXPECT_EQ(encode_identity_head({filled(1), filled(2), Hash{}, 1}).error().kind,
            TransparencyErrorKind::InvalidIdentityHead);
  EXPECT_EQ(encode_identity_head({filled(1), filled(2), filled(3), 0}).error().kind,
            TransparencyErrorKind::InvalidIdentityHead);
}

TEST(IdentityHead, ReadsOnlyItsOneForm) {
  const Bytes good = *encode_identity_head(example());
  struct Case {
    const char* name;
    Bytes entry;
  };
  Bytes short_one(good.begin(), good.end() - 1);
  Bytes long_one = good;
  long_one.push_back(0);
  Bytes other_tag = good;
  other_tag[5] = '2';
  Bytes zero_head_with_epochs = good;
  std::fill(zero_head_with_epochs.begin() + 86, zero_head_with_epochs.begin() + 118, 0);
  Bytes epoch_head_without_epochs = good;
  std::fill(epoch_head_without_epochs.begin() + 118, epoch_head_without_epochs.end(), 0);
  const Case cases[] = {
      {"125 bytes", short_one},
      {"127 bytes", long_one},
      {"another tag", other_tag},
      {"a zero epoch head with epochs", zero_head_with_epochs},
      {"an epoch head without epochs", epoch_head_without_epochs},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_identity_head(c.entry);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, TransparencyErrorKind::MalformedIdentityHead);
  }
}

}  // namespace
}  // namespace nemb::transparency
