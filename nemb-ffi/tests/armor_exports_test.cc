#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nemb.h"

namespace {

std::vector<uint8_t> bytes_of(const NembBuffer& buffer) {
  return std::vector<uint8_t>(buffer.data, buffer.data + buffer.len);
}

std::string text_of(const NembBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.len);
}

class ArmorExports : public ::testing::Test {
 protected:
  void SetUp() override {
    NembSecretKey* key = nullptr;
    NembBuffer public_key = nemb_buffer_empty();
    ASSERT_EQ(nemb_keypair_generate(&key, &public_key), NEMB_OK);
    key_ = bytes_of(public_key);
    nemb_buffer_free(&public_key);
    nemb_secret_key_free(key);

    NembBuffer text = nemb_buffer_empty();
    ASSERT_EQ(nemb_public_key_armor(key_.data(), key_.size(), &text), NEMB_OK);
    EXPECT_EQ(text.capacity, text.len);
    armored_ = text_of(text);
    nemb_buffer_free(&text);
  }

  // dearmor returns the code and, on success, the key bytes.
  int32_t dearmor(const std::string& text, std::vector<uint8_t>* out) {
    NembBuffer key = nemb_buffer_empty();
    const int32_t code = nemb_public_key_dearmor(text.c_str(), &key);
    if (code == NEMB_OK) {
      *out = bytes_of(key);
    }
    nemb_buffer_free(&key);
    return code;
  }

  std::vector<uint8_t> key_;
  std::string armored_;
};

TEST_F(ArmorExports, ArmorHasTheFixedShape) {
  EXPECT_EQ(armored_.size(), 1667u);
  EXPECT_EQ(armored_.rfind("nemb-public-key:\n", 0), 0u);
  EXPECT_EQ(armored_.substr(armored_.size() - 3), "==\n");
  EXPECT_EQ(armored_.find('\0'), std::string::npos);
}

TEST_F(ArmorExports, DearmorRoundTripsTheLayoutsItAccepts) {
  std::string crlf;
  for (const char c : armored_) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const std::string without_header = armored_.substr(17);
  const std::string with_blank_lines = "\n \t\n" + armored_.substr(0, 100) + "\n\xE3\x80\x80\n" +
                                       armored_.substr(100) + "\xC2\xA0\n";
  for (const std::string& text : {armored_, crlf, without_header, with_blank_lines}) {
    std::vector<uint8_t> out;
    ASSERT_EQ(dearmor(text, &out), NEMB_OK);
    EXPECT_EQ(out, key_);
  }
}

TEST_F(ArmorExports, DearmorMapsEachFailureToItsCode) {
  std::string inner_space = armored_;
  inner_space.insert(100, " ");
  std::string inner_non_ascii = armored_;
  inner_non_ascii.insert(100, "\xC3\xA9");  // valid UTF-8, not Base64
  std::string no_padding = armored_;
  no_padding.erase(no_padding.size() - 3, 2);
  std::string truncated = armored_.substr(0, 17 + 64 + 1);  // header and one line: 48 bytes

  struct Case {
    const char* name;
    std::string text;
    int32_t code;
  };
  const Case cases[] = {
      {"white space inside a line", inner_space, NEMB_ERR_MALFORMED},
      {"non-Base64 UTF-8 inside a line", inner_non_ascii, NEMB_ERR_MALFORMED},
      {"padding missing", no_padding, NEMB_ERR_MALFORMED},
      {"header in upper case", "NEMB-PUBLIC-KEY:" + armored_.substr(16), NEMB_ERR_MALFORMED},
      {"U+FEFF before the text", "\xEF\xBB\xBF" + armored_, NEMB_ERR_MALFORMED},
      {"empty text", "", NEMB_ERR_INVALID_ARGUMENT},
      {"key of 48 bytes", truncated, NEMB_ERR_INVALID_ARGUMENT},
      {"Base64 on the header line only", "nemb-public-key:" + armored_.substr(17, 64),
       NEMB_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    EXPECT_EQ(dearmor(c.text, &out), c.code);
  }
}

}  // namespace
