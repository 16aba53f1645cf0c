// The key-file exports as a C caller sees them. Sealing always runs Argon2id at the file
// format's fixed cost, so the files are made once per suite and reused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPassphrase = "correct horse battery";

Bytes bytes_of(const NembBuffer& buffer) { return Bytes(buffer.data, buffer.data + buffer.len); }

// public_key_of returns the 1216-byte public key of a handle, or nothing on failure.
Bytes public_key_of(const NembSecretKey* key) {
  NembBuffer out = nemb_buffer_empty();
  if (nemb_secret_key_public(key, &out) != NEMB_OK) {
    return {};
  }
  Bytes result = bytes_of(out);
  nemb_buffer_free(&out);
  return result;
}

// opened_public_key opens `data` and returns its handle's public key; the result code is
// checked against `code` and an empty key comes back on failure.
Bytes opened_public_key(const Bytes& data, const char* passphrase, int32_t code = NEMB_OK) {
  NembSecretKey* key = nullptr;
  const int32_t result = nemb_secret_key_open(data.data(), data.size(), passphrase, &key);
  EXPECT_EQ(result, code);
  if (result != NEMB_OK) {
    EXPECT_EQ(key, nullptr);
    return {};
  }
  Bytes public_key = public_key_of(key);
  nemb_secret_key_free(key);
  return public_key;
}

class KeyFileExports : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(nemb_keypair_generate(&key_, &generated_), NEMB_OK);
    NembBuffer file = nemb_buffer_empty();
    ASSERT_EQ(nemb_secret_key_protect(key_, kPassphrase, &file), NEMB_OK);
    recipient_file_ = new Bytes(bytes_of(file));
    nemb_buffer_free(&file);
    ASSERT_EQ(nemb_identity_generate(kPassphrase, &file), NEMB_OK);
    identity_file_ = new Bytes(bytes_of(file));
    nemb_buffer_free(&file);
  }
  static void TearDownTestSuite() {
    nemb_buffer_free(&generated_);
    nemb_secret_key_free(key_);
    delete recipient_file_;
    delete identity_file_;
    key_ = nullptr;
    recipient_file_ = nullptr;
    identity_file_ = nullptr;
  }

  static Bytes generated_public_key() { return bytes_of(generated_); }

  static inline NembSecretKey* key_ = nullptr;
  static inline NembBuffer generated_ = {nullptr, 0, 0};
  static inline Bytes* recipient_file_ = nullptr;
  static inline Bytes* identity_file_ = nullptr;
};

TEST_F(KeyFileExports, ProtectWritesARecipientFileThatOpens) {
  const Bytes& file = *recipient_file_;
  ASSERT_EQ(file.size(), 95u);
  EXPECT_EQ(std::memcmp(file.data(), "NEMB-KEY", 8), 0);
  const Bytes costs = {0x02, 0x01, 0x00, 0x00, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 18), costs);
  EXPECT_EQ(file[46], 2);
  EXPECT_EQ(opened_public_key(file, kPassphrase), generated_public_key());
}

TEST_F(KeyFileExports, IdentityGenerateWritesAnIdentityFileThatOpens) {
  const Bytes& file = *identity_file_;
  ASSERT_EQ(file.size(), 95u);
  EXPECT_EQ(file[46], 1);
  const Bytes public_key = opened_public_key(file, kPassphrase);
  EXPECT_EQ(public_key.size(), 1216u);
  // Two identities are independent.
  NembBuffer other = nemb_buffer_empty();
  ASSERT_EQ(nemb_identity_generate(kPassphrase, &other), NEMB_OK);
  const Bytes other_file = bytes_of(other);
  nemb_buffer_free(&other);
  EXPECT_NE(Bytes(other_file.begin() + 18, other_file.end()), Bytes(file.begin() + 18, file.end()));
  EXPECT_NE(opened_public_key(other_file, kPassphrase), public_key);
}

// A raw identity seed opens with any passphrase or none, to the same key each time.
TEST_F(KeyFileExports, RawIdentitySeed) {
  const Bytes seed(32, 0x5a);
  const Bytes public_key = opened_public_key(seed, nullptr);
  ASSERT_EQ(public_key.size(), 1216u);
  EXPECT_EQ(opened_public_key(seed, "any passphrase"), public_key);
  EXPECT_EQ(opened_public_key(seed, ""), public_key);
}

TEST_F(KeyFileExports, OpenResultCodes) {
  const Bytes& file = *recipient_file_;
  const auto changed = [&file](size_t offset, uint8_t value) {
    Bytes out = file;
    out[offset] = value;
    return out;
  };
  const Bytes raw(33, 0x42);
  struct Case {
    const char* name;
    Bytes data;
    const char* passphrase;
    int32_t code;
  };
  const Case cases[] = {
      {"7 bytes", Bytes(file.begin(), file.begin() + 7), kPassphrase, NEMB_ERR_MALFORMED},
      {"empty", Bytes(), nullptr, NEMB_ERR_MALFORMED},
      {"31 raw bytes", Bytes(raw.begin(), raw.begin() + 31), kPassphrase, NEMB_ERR_MALFORMED},
      {"33 raw bytes", raw, nullptr, NEMB_ERR_MALFORMED},
      {"key file, null passphrase", file, nullptr, NEMB_ERR_BAD_PASSPHRASE},
      {"the magic alone", Bytes(file.begin(), file.begin() + 8), kPassphrase, NEMB_ERR_MALFORMED},
      {"version 3", changed(8, 3), kPassphrase, NEMB_ERR_NOT_KEY_FILE},
      {"lanes 0", changed(9, 0), kPassphrase, NEMB_ERR_MALFORMED},
      {"lanes 5", changed(9, 5), kPassphrase, NEMB_ERR_MALFORMED},
      {"memory above 262144 KiB", changed(11, 0x04), kPassphrase, NEMB_ERR_MALFORMED},
      {"iterations 0", changed(17, 0), kPassphrase, NEMB_ERR_MALFORMED},
      {"kind 0", changed(46, 0), kPassphrase, NEMB_ERR_MALFORMED},
      {"kind 3", changed(46, 3), kPassphrase, NEMB_ERR_MALFORMED},
      {"last byte removed", Bytes(file.begin(), file.end() - 1), kPassphrase, NEMB_ERR_MALFORMED},
      // These two run one derivation each.
      {"wrong passphrase", file, "correct horse batterY", NEMB_ERR_BAD_PASSPHRASE},
      {"tag byte changed", changed(94, static_cast<uint8_t>(file[94] ^ 1)), kPassphrase,
       NEMB_ERR_BAD_PASSPHRASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembSecretKey* const sentinel = reinterpret_cast<NembSecretKey*>(0x1);
    NembSecretKey* key = sentinel;
    EXPECT_EQ(nemb_secret_key_open(c.data.data(), c.data.size(), c.passphrase, &key), c.code);
    EXPECT_EQ(key, sentinel);
  }
}

// Eight characters after NFC are enough to seal; e followed by U+0301 is one character. The file
// then opens with the other spelling of the same text.
TEST_F(KeyFileExports, PassphraseLengthAndSpelling) {
  NembBuffer file = nemb_buffer_empty();
  EXPECT_EQ(nemb_secret_key_protect(key_, "abcdefg", &file), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_secret_key_protect(key_, "abcdefe\xcc\x81", &file), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_identity_generate("abcdefg", &file), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(file.len, 0u);

  ASSERT_EQ(nemb_secret_key_protect(key_, "abcdefge\xcc\x81", &file), NEMB_OK);
  const Bytes sealed = bytes_of(file);
  nemb_buffer_free(&file);
  EXPECT_EQ(opened_public_key(sealed, "abcdefg\xc3\xa9"), generated_public_key());
}

TEST_F(KeyFileExports, InspectLooksAtTheMagicOnly) {
  struct Case {
    const char* name;
    Bytes data;
    uint32_t expected;
  };
  const Bytes& file = *recipient_file_;
  const Case cases[] = {
      {"key file", file, 1},
      {"the magic alone", Bytes(file.begin(), file.begin() + 8), 1},
      {"unsupported version", Bytes{'N', 'E', 'M', 'B', '-', 'K', 'E', 'Y', 9}, 1},
      {"7 bytes of the magic", Bytes(file.begin(), file.begin() + 7), 0},
      {"raw seed", Bytes(32, 0x5a), 0},
      {"lower case", Bytes{'n', 'e', 'm', 'b', '-', 'k', 'e', 'y'}, 0},
      {"4096 bytes", Bytes(4096, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t is_key_file = 7;
    EXPECT_EQ(nemb_inspect_key(c.data.data(), c.data.size(), &is_key_file), NEMB_OK);
    EXPECT_EQ(is_key_file, c.expected);
  }
  uint32_t is_key_file = 7;
  EXPECT_EQ(nemb_inspect_key(nullptr, 0, &is_key_file), NEMB_OK);
  EXPECT_EQ(is_key_file, 0u);
}

// Argument errors give NEMB_ERR_INVALID_ARGUMENT before any work and leave the out-parameters as
// they were.
TEST_F(KeyFileExports, ArgumentErrors) {
  const Bytes& file = *recipient_file_;
  const Bytes too_long(4097, 0);
  Bytes long_file = file;
  long_file.resize(4097, 0);
  const Bytes raw_seed(32, 0x5a);
  const char* const invalid = "correct horse \xff battery";
  uint8_t placeholder[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Outputs {
    NembBuffer* buffer;
    NembSecretKey** key;
    uint32_t* flag;
  };
  struct Case {
    const char* name;
    std::function<int32_t(const Outputs&)> call;
  };
  const Case cases[] = {
      {"protect: null key",
       [](const Outputs& o) { return nemb_secret_key_protect(nullptr, kPassphrase, o.buffer); }},
      {"protect: null passphrase",
       [](const Outputs& o) { return nemb_secret_key_protect(key_, nullptr, o.buffer); }},
      {"protect: null out",
       [](const Outputs&) { return nemb_secret_key_protect(key_, kPassphrase, nullptr); }},
      {"protect: invalid UTF-8",
       [&](const Outputs& o) { return nemb_secret_key_protect(key_, invalid, o.buffer); }},
      {"generate: null passphrase",
       [](const Outputs& o) { return nemb_identity_generate(nullptr, o.buffer); }},
      {"generate: null out",
       [](const Outputs&) { return nemb_identity_generate(kPassphrase, nullptr); }},
      {"generate: invalid UTF-8",
       [&](const Outputs& o) { return nemb_identity_generate(invalid, o.buffer); }},
      {"open: 4097 bytes",
       [&](const Outputs& o) {
         return nemb_secret_key_open(long_file.data(), long_file.size(), kPassphrase, o.key);
       }},
      {"open: null data with a length",
       [](const Outputs& o) { return nemb_secret_key_open(nullptr, 95, kPassphrase, o.key); }},
      {"open: null out",
       [&](const Outputs&) {
         return nemb_secret_key_open(file.data(), file.size(), kPassphrase, nullptr);
       }},
      {"open: invalid UTF-8 with a key file",
       [&](const Outputs& o) {
         return nemb_secret_key_open(file.data(), file.size(), invalid, o.key);
       }},
      {"open: invalid UTF-8 with a raw seed",
       [&](const Outputs& o) {
         return nemb_secret_key_open(raw_seed.data(), raw_seed.size(), invalid, o.key);
       }},
      {"inspect: 4097 bytes",
       [&](const Outputs& o) {
         return nemb_inspect_key(too_long.data(), too_long.size(), o.flag);
       }},
      {"inspect: null data with a length",
       [](const Outputs& o) { return nemb_inspect_key(nullptr, 1, o.flag); }},
      {"inspect: null out",
       [&](const Outputs&) { return nemb_inspect_key(file.data(), file.size(), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer buffer = {placeholder, sizeof placeholder, 0};
    NembSecretKey* const sentinel = reinterpret_cast<NembSecretKey*>(0x1);
    NembSecretKey* key = sentinel;
    uint32_t flag = 7;
    EXPECT_EQ(c.call(Outputs{&buffer, &key, &flag}), NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(buffer.data, placeholder);
    EXPECT_EQ(buffer.len, sizeof placeholder);
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(key, sentinel);
    EXPECT_EQ(flag, 7u);
  }
}

// A new passphrase keeps the kind and the seed: an identity stays an identity, with the same
// signing key, and a recipient key file keeps its public key.
TEST_F(KeyFileExports, ChangingThePassphraseKeepsKindAndSeed) {
  constexpr const char* kNewPassphrase = "a new passphrase";
  const auto signing_key_of = [](const Bytes& file, const char* passphrase) {
    NembSigningIdentity* identity = nullptr;
    EXPECT_EQ(nemb_signing_identity_open(file.data(), file.size(), passphrase, &identity), NEMB_OK);
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(identity, &out), NEMB_OK);
    Bytes key = bytes_of(out);
    nemb_buffer_free(&out);
    nemb_signing_identity_free(identity);
    return key;
  };
  for (const Bytes* file : {recipient_file_, identity_file_}) {
    SCOPED_TRACE((*file)[46] == 1 ? "identity" : "recipient key");
    NembBuffer changed = nemb_buffer_empty();
    ASSERT_EQ(nemb_key_file_change_passphrase(file->data(), file->size(), kPassphrase,
                                              kNewPassphrase, &changed),
              NEMB_OK);
    const Bytes new_file = bytes_of(changed);
    nemb_buffer_free(&changed);
    ASSERT_EQ(new_file.size(), 95u);
    EXPECT_EQ(new_file[46], (*file)[46]);
    EXPECT_NE(Bytes(new_file.begin() + 18, new_file.begin() + 46),
              Bytes(file->begin() + 18, file->begin() + 46));  // fresh salt and nonce
    EXPECT_EQ(opened_public_key(new_file, kNewPassphrase), opened_public_key(*file, kPassphrase));
    opened_public_key(new_file, kPassphrase, NEMB_ERR_BAD_PASSPHRASE);
    if ((*file)[46] == 1) {
      EXPECT_EQ(signing_key_of(new_file, kNewPassphrase), signing_key_of(*file, kPassphrase));
    }
  }

  struct Case {
    const char* name;
    Bytes data;
    const char* old_passphrase;
    const char* new_passphrase;
    int32_t code;
  };
  const Case cases[] = {
      {"wrong old passphrase", *identity_file_, "not the passphrase", kNewPassphrase,
       NEMB_ERR_BAD_PASSPHRASE},
      // Checked before the file is opened, so even a wrong old passphrase gives 1.
      {"new passphrase of 7 characters", *identity_file_, "not the passphrase", "1234567",
       NEMB_ERR_INVALID_ARGUMENT},
      {"a raw identity seed", Bytes(32, 9), kPassphrase, kNewPassphrase, NEMB_ERR_NOT_KEY_FILE},
      {"a cut key file", Bytes(identity_file_->begin(), identity_file_->end() - 1), kPassphrase,
       kNewPassphrase, NEMB_ERR_MALFORMED},
      {"invalid UTF-8", *identity_file_, kPassphrase, "caf\xff passphrase",
       NEMB_ERR_INVALID_ARGUMENT},
      {"no old passphrase", *identity_file_, nullptr, kNewPassphrase, NEMB_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t placeholder = 0;
    NembBuffer out = {&placeholder, 1, 0};
    EXPECT_EQ(nemb_key_file_change_passphrase(c.data.data(), c.data.size(), c.old_passphrase,
                                              c.new_passphrase, &out),
              c.code);
    EXPECT_EQ(out.data, &placeholder);
  }
}

TEST_F(KeyFileExports, InspectionReadsTheLayoutOnly) {
  struct Case {
    const char* name;
    Bytes data;
    int32_t code;
    uint32_t kind;
  };
  Bytes costly = *identity_file_;
  costly[17] = 65;  // 65 passes: out of range
  Bytes version_3 = *identity_file_;
  version_3[8] = 3;
  const Case cases[] = {
      {"identity", *identity_file_, NEMB_OK, NEMB_KEY_FILE_IDENTITY},
      {"recipient key", *recipient_file_, NEMB_OK, NEMB_KEY_FILE_RECIPIENT},
      {"raw seed", Bytes(32, 4), NEMB_ERR_NOT_KEY_FILE, 0},
      {"version 3", version_3, NEMB_ERR_NOT_KEY_FILE, 0},
      {"one byte short", Bytes(identity_file_->begin(), identity_file_->end() - 1),
       NEMB_ERR_MALFORMED, 0},
      {"65 passes", costly, NEMB_ERR_MALFORMED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembKeyFileInfo info{};
    info.version = 77;
    ASSERT_EQ(nemb_inspect_key_file(c.data.data(), c.data.size(), &info), c.code);
    if (c.code != NEMB_OK) {
      EXPECT_EQ(info.version, 77u);
      continue;
    }
    EXPECT_EQ(info.version, 2u);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.lanes, 1u);
    EXPECT_EQ(info.memory_kib, 19456u);
    EXPECT_EQ(info.iterations, 2u);
  }
}

}  // namespace
