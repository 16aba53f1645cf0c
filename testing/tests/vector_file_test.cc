#include "testing/vector_file.h"

#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include "testing/hex.h"

namespace nemb::test {
namespace {

TEST(VectorFile, ParsesRecordsValuesAndAttributes) {
  auto cases = parse_vectors(
      "# header\n"
      "[group = 7]\n"
      "\n"
      "key = 00ff10\n"
      "empty =\n"
      "count = 42\n"
      "name = \"a\\\"b\\\\c\\n\\x41\"\n"
      "result = valid\n"
      "\n"
      "key = 01\n"
      "# a comment inside\n"
      "count = 18446744073709551615\n",
      "inline.txt");
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].where(), "inline.txt:4");
  EXPECT_EQ(cases[0].u64("group"), 7u);
  EXPECT_EQ(Hex(cases[0].bytes("key")), Hex(from_hex("00ff10")));
  EXPECT_TRUE(cases[0].bytes("empty").empty());
  EXPECT_EQ(cases[0].u64("count"), 42u);
  EXPECT_EQ(cases[0].text("name"), "a\"b\\c\nA");
  EXPECT_EQ(cases[0].word("result"), "valid");
  EXPECT_FALSE(cases[0].has("absent"));
  EXPECT_EQ(cases[1].u64("group"), 7u);
  EXPECT_EQ(Hex(cases[1].bytes("key")), Hex(from_hex("01")));
  EXPECT_EQ(cases[1].u64("count"), UINT64_MAX);
}

TEST(VectorFile, UnreadFieldIsAFailure) {
  EXPECT_NONFATAL_FAILURE(
      {
        auto cases = parse_vectors("a = 01\nb = 02\n", "inline.txt");
        (void)cases[0].bytes("a");
      },
      "field 'b' was never read");
}

TEST(VectorFile, MissingFieldAndBadValuesAreFailures) {
  EXPECT_NONFATAL_FAILURE(
      {
        auto cases = parse_vectors("a = 01\n", "inline.txt");
        (void)cases[0].bytes("b");
        cases[0].skip();
      },
      "no field 'b'");
  EXPECT_NONFATAL_FAILURE(
      {
        auto cases = parse_vectors("a = 0g\n", "inline.txt");
        (void)cases[0].bytes("a");
      },
      "bad hex");
  EXPECT_NONFATAL_FAILURE(
      {
        auto cases = parse_vectors("a = 18446744073709551616\n", "inline.txt");
        (void)cases[0].u64("a");
      },
      "not a decimal integer");
}

}  // namespace
}  // namespace nemb::test
