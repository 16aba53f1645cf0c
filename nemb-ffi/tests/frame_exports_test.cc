#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "nemb.h"

namespace {

TEST(BufferEmpty, HasAllFieldsZero) {
  const NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.len, 0u);
  EXPECT_EQ(buffer.capacity, 0u);
}

TEST(BufferFree, AcceptsEveryEmptyForm) {
  nemb_buffer_free(nullptr);

  NembBuffer null_data{nullptr, 0, 0};
  nemb_buffer_free(&null_data);
  EXPECT_EQ(null_data.data, nullptr);

  // A placeholder pointer with no storage: nothing is released (a release of this stack
  // address would crash or be reported by the sanitizers), and the record is zeroed.
  uint8_t placeholder = 0x77;
  NembBuffer empty{&placeholder, 0, 0};
  nemb_buffer_free(&empty);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_EQ(placeholder, 0x77);
}

TEST(BufferFree, ZeroesTheRecordSoASecondFreeDoesNothing) {
  NembSecretKey* key = nullptr;
  NembBuffer buffer = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &buffer), NEMB_OK);
  ASSERT_NE(buffer.data, nullptr);
  nemb_buffer_free(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.len, 0u);
  EXPECT_EQ(buffer.capacity, 0u);
  nemb_buffer_free(&buffer);
  nemb_secret_key_free(key);
}

TEST(ErrorMessage, GivesTheFixedTextOfEveryCode) {
  struct Case {
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {NEMB_OK, "success"},
      {NEMB_ERR_INVALID_ARGUMENT, "invalid argument"},
      {NEMB_ERR_BAD_PASSPHRASE, "incorrect passphrase, or the key file was modified"},
      {NEMB_ERR_NOT_KEY_FILE, "not a NEMB key file"},
      {NEMB_ERR_AUTHENTICATION, "authentication failed; the data was altered"},
      {NEMB_ERR_NO_RECIPIENT, "no matching recipient for this key"},
      {NEMB_ERR_MALFORMED, "malformed or corrupt input"},
      {NEMB_ERR_TOO_LARGE, "input is too large"},
      {NEMB_ERR_CHALLENGE_EXPIRED, "the challenge expired before it was answered"},
      {NEMB_ERR_CHALLENGE_REPLAYED, "this challenge was already answered"},
      {NEMB_ERR_PANIC, "internal error (panic)"},
      {NEMB_ERR_INTERNAL, "internal error"},
      {10, "internal error"},
      {97, "internal error"},
      {100, "internal error"},
      {-1, "internal error"},
      {-98, "internal error"},
      {INT32_MIN, "internal error"},
      {INT32_MAX, "internal error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char* message = nemb_error_message(c.code);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(nemb_error_message(c.code), message);
  }
}

TEST(ReasonMessage, NamesEveryReasonAndNothingElse) {
  const uint32_t reasons[] = {NEMB_REASON_NONE,           NEMB_REASON_ARGUMENT,
                              NEMB_REASON_READ_FAILED,    NEMB_REASON_WRITE_FAILED,
                              NEMB_REASON_REWIND_FAILED,  NEMB_REASON_RANDOM_FAILED,
                              NEMB_REASON_INTERNAL_FAULT, NEMB_REASON_INPUT_CHANGED};
  std::set<std::string> texts;
  for (const uint32_t reason : reasons) {
    SCOPED_TRACE(reason);
    const char* text = nemb_reason_message(reason);
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "unknown reason");
    EXPECT_TRUE(texts.insert(text).second) << "two reasons share the text " << text;
  }
  EXPECT_STREQ(nemb_reason_message(NEMB_REASON_NONE), "success");
  // Values that are no reason: the end of each range, the first unassigned values and the top.
  for (const uint32_t other : {8u, 99u, 699u, 700u, 1000u, UINT32_MAX}) {
    SCOPED_TRACE(other);
    EXPECT_STREQ(nemb_reason_message(other), "unknown reason");
  }
}

TEST(Version, IsTheSameStaticStringEveryTime) {
  const char* version = nemb_version();
  EXPECT_STREQ(version, "0.9.1");
  EXPECT_EQ(nemb_version(), version);
}

TEST(TestPanic, IsContainedEveryTimeAndLeavesTheLibraryUsable) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(nemb_test_panic(), NEMB_ERR_PANIC);
  }
  NembSecretKey* key = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &public_key), NEMB_OK);
  NembBuffer text = nemb_buffer_empty();
  EXPECT_EQ(nemb_public_key_armor(public_key.data, public_key.len, &text), NEMB_OK);
  EXPECT_EQ(nemb_test_panic(), NEMB_ERR_PANIC);
  EXPECT_STREQ(nemb_error_message(nemb_test_panic()), "internal error (panic)");
  nemb_buffer_free(&text);
  nemb_buffer_free(&public_key);
  nemb_secret_key_free(key);
}

}  // namespace
