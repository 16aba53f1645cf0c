// The texts of the identity family's failure reasons.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>

#include "nemb.h"

namespace {

TEST(IdentityReasons, EachHasATextOfItsOwn) {
  const uint32_t reasons[] = {
      NEMB_REASON_IDENTITY_MALFORMED_LOG,
      NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES,
      NEMB_REASON_IDENTITY_LABEL_TOO_LONG,
      NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING,
      NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY,
      NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY,
      NEMB_REASON_IDENTITY_EMPTY_LOG,
      NEMB_REASON_IDENTITY_FIRST_NOT_CREATE,
      NEMB_REASON_IDENTITY_LATER_CREATE,
      NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH,
      NEMB_REASON_IDENTITY_LINK_MISMATCH,
      NEMB_REASON_IDENTITY_UNKNOWN_SIGNER,
      NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE,
      NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE,
      NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED,
      NEMB_REASON_IDENTITY_UNKNOWN_DEVICE,
      NEMB_REASON_IDENTITY_LAST_DEVICE,
      NEMB_REASON_IDENTITY_MISMATCH,
      NEMB_REASON_IDENTITY_BAD_BINDING,
      NEMB_REASON_EPOCH_NOT_BOUND,
      NEMB_REASON_EPOCH_MALFORMED_BINDING,
      NEMB_REASON_EPOCH_MALFORMED_CHAIN,
      NEMB_REASON_EPOCH_TOO_MANY,
      NEMB_REASON_EPOCH_INDEX_MISMATCH,
      NEMB_REASON_EPOCH_KEY_LENGTH,
      NEMB_REASON_EPOCH_HASH_MISMATCH,
      NEMB_REASON_EPOCH_UNTRUSTED_SIGNER,
      NEMB_REASON_IDENTITY_STALE_HEAD,
      NEMB_REASON_IDENTITY_LOG_TOO_LARGE,
      NEMB_REASON_IDENTITY_NOT_CREATOR,
      NEMB_REASON_IDENTITY_MALFORMED_REQUEST,
      NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE,
      NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY,
      NEMB_REASON_EPOCH_KEY_REFUSED,
      NEMB_REASON_EPOCH_CHAIN_TOO_LARGE,
      NEMB_REASON_EPOCH_CHAIN_EMPTY,
      NEMB_REASON_IDENTITY_CARD_MALFORMED,
      NEMB_REASON_IDENTITY_CARD_VERSION,
      NEMB_REASON_IDENTITY_CARD_PIECE_SIZE,
  };
  std::set<std::string> texts;
  for (const uint32_t reason : reasons) {
    SCOPED_TRACE(reason);
    // Identity logs are 400 to 499, epoch chains, bindings and identity cards 500 to 599.
    EXPECT_TRUE(reason / 100 == 4u || reason / 100 == 5u);
    const std::string text = nemb_reason_message(reason);
    EXPECT_NE(text, "unknown reason");
    EXPECT_TRUE(texts.insert(text).second) << "two reasons share the text " << text;
    // A clause to follow a front end's own words: no capital first, no full stop last.
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(text.front())));
    EXPECT_NE(text.back(), '.');
  }
  // The gaps between the groups and the end of the range are no reasons.
  for (const uint32_t other : {406u, 421u, 432u, 447u, 466u, 499u, 511u, 519u, 523u, 599u}) {
    SCOPED_TRACE(other);
    EXPECT_STREQ(nemb_reason_message(other), "unknown reason");
  }
}

}  // namespace
