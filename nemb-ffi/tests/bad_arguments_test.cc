// One table of calls that must fail across the export families. Every case also checks that the
// out-parameters come back exactly as they went in: a previously filled NembBuffer and a
// previously set handle variable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

namespace {

struct Outputs {
  NembBuffer* buffer;
  NembSecretKey** key;
};

struct BadCall {
  const char* name;
  int32_t code;
  std::function<int32_t(const Outputs&)> call;
};

TEST(BadArguments, FailWithTheirCodeAndLeaveOutParametersUntouched) {
  NembSecretKey* key = nullptr;
  NembBuffer generated = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&key, &generated), NEMB_OK);
  const std::vector<uint8_t> public_key(generated.data, generated.data + generated.len);
  nemb_buffer_free(&generated);
  NembBuffer armored_buffer = nemb_buffer_empty();
  ASSERT_EQ(nemb_public_key_armor(public_key.data(), public_key.size(), &armored_buffer), NEMB_OK);
  const std::string armored(reinterpret_cast<const char*>(armored_buffer.data), armored_buffer.len);
  nemb_buffer_free(&armored_buffer);

  const std::vector<uint8_t> short_key(public_key.begin(), public_key.end() - 1);
  std::vector<uint8_t> long_key = public_key;
  long_key.push_back(0);
  const uint8_t* pk = public_key.data();
  const std::string ff_first = "\xFF" + armored;
  const std::string ff_inside = armored.substr(0, 40) + "\xFF" + armored.substr(40);
  const std::string overlong = armored + "\xC0\xAF";
  const std::string surrogate = armored + "\xED\xA0\x80";
  const std::string truncated_sequence = armored + "\xE2\x80";
  const std::string malformed = armored.substr(0, 40) + " " + armored.substr(40);

  const BadCall cases[] = {
      // recipient keys
      {"keypair: null secret out", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_keypair_generate(nullptr, o.buffer); }},
      {"keypair: null public out", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_keypair_generate(o.key, nullptr); }},
      {"secret key public: null key", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_secret_key_public(nullptr, o.buffer); }},
      {"secret key public: null out", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_secret_key_public(*o.key, nullptr); }},
      // armor
      {"armor: null key with its length", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_public_key_armor(nullptr, 1216, o.buffer); }},
      {"armor: null key with length 0", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_public_key_armor(nullptr, 0, o.buffer); }},
      {"armor: 1215 bytes", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) {
         return nemb_public_key_armor(short_key.data(), short_key.size(), o.buffer);
       }},
      {"armor: 1217 bytes", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) {
         return nemb_public_key_armor(long_key.data(), long_key.size(), o.buffer);
       }},
      {"armor: length 0", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_armor(pk, 0, o.buffer); }},
      {"armor: largest length", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_armor(pk, SIZE_MAX, o.buffer); }},
      {"armor: null out", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs&) { return nemb_public_key_armor(pk, 1216, nullptr); }},
      // dearmor
      {"dearmor: null text", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_public_key_dearmor(nullptr, o.buffer); }},
      {"dearmor: null out", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs&) { return nemb_public_key_dearmor(armored.c_str(), nullptr); }},
      {"dearmor: 0xFF first", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_dearmor(ff_first.c_str(), o.buffer); }},
      {"dearmor: 0xFF inside", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_dearmor(ff_inside.c_str(), o.buffer); }},
      {"dearmor: overlong encoding", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_dearmor(overlong.c_str(), o.buffer); }},
      {"dearmor: UTF-16 surrogate", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) { return nemb_public_key_dearmor(surrogate.c_str(), o.buffer); }},
      {"dearmor: truncated sequence", NEMB_ERR_INVALID_ARGUMENT,
       [&](const Outputs& o) {
         return nemb_public_key_dearmor(truncated_sequence.c_str(), o.buffer);
       }},
      {"dearmor: malformed Base64", NEMB_ERR_MALFORMED,
       [&](const Outputs& o) { return nemb_public_key_dearmor(malformed.c_str(), o.buffer); }},
      {"dearmor: empty text", NEMB_ERR_INVALID_ARGUMENT,
       [](const Outputs& o) { return nemb_public_key_dearmor("", o.buffer); }},
  };

  for (const BadCall& c : cases) {
    SCOPED_TRACE(c.name);
    // A filled buffer from an earlier call, and a handle variable holding an earlier handle.
    NembBuffer previous = nemb_buffer_empty();
    ASSERT_EQ(nemb_secret_key_public(key, &previous), NEMB_OK);
    const NembBuffer before = previous;
    NembSecretKey* key_variable = key;

    EXPECT_EQ(c.call(Outputs{&previous, &key_variable}), c.code);

    EXPECT_EQ(previous.data, before.data);
    EXPECT_EQ(previous.len, before.len);
    EXPECT_EQ(previous.capacity, before.capacity);
    EXPECT_EQ(std::vector<uint8_t>(previous.data, previous.data + previous.len), public_key);
    EXPECT_EQ(key_variable, key);
    nemb_buffer_free(&previous);
  }
  nemb_secret_key_free(key);
}

}  // namespace
