// The detailed exports as a C caller sees them: the reason and position each failure gives, the
// same result code as the export it details, and the signer handed out on a sender refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

constexpr size_t kChunk = 65536;
constexpr size_t kChunkRecord = 5 + kChunk + 16;
constexpr NembDetail kStale{9999, 12345};

// A raw 32-byte identity seed gives a signing identity and a recipient key without key files.
struct Person {
  NembSigningIdentity* identity = nullptr;
  NembSecretKey* key = nullptr;
  Bytes signing_public;
  Bytes recipient_public;

  explicit Person(uint8_t fill) {
    const Bytes seed(32, fill);
    EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity), NEMB_OK);
    EXPECT_EQ(nemb_secret_key_open(seed.data(), seed.size(), nullptr, &key), NEMB_OK);
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(identity, &out), NEMB_OK);
    signing_public = take(out);
    EXPECT_EQ(nemb_secret_key_public(key, &out), NEMB_OK);
    recipient_public = take(out);
  }
  ~Person() {
    nemb_signing_identity_free(identity);
    nemb_secret_key_free(key);
  }
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;
};

const Person& alice() {
  static const Person p(21);
  return p;
}
const Person& bob() {
  static const Person p(22);
  return p;
}

// Outcome is what a call gave: its code and its detail.
struct Outcome {
  int32_t code;
  uint32_t reason;
  uint64_t position;
};

void expect_outcome(const NembDetail& detail, int32_t code, const Outcome& want) {
  EXPECT_EQ(code, want.code);
  EXPECT_EQ(detail.reason, want.reason) << nemb_reason_message(detail.reason);
  EXPECT_EQ(detail.position, want.position);
}

Bytes encrypt_detailed(const Bytes& plaintext, const NembSigningIdentity* sender) {
  NembBuffer out = nemb_buffer_empty();
  NembDetail detail = kStale;
  EXPECT_EQ(
      nemb_encrypt_detailed(plaintext.data(), plaintext.size(), alice().recipient_public.data(), 1,
                            "f.bin", "lbl", sender, &out, &detail),
      NEMB_OK);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_NONE));
  EXPECT_EQ(detail.position, 0u);
  return take(out);
}

// The container's layout, from the format: prefix (16) ‖ outer header (L, big-endian at 12) ‖
// payload salt (16) ‖ chunks of 5 + 65536 + 16 bytes, the final one shorter.
size_t header_end(const Bytes& container) {
  const uint32_t length = (uint32_t{container[12]} << 24) | (uint32_t{container[13]} << 16) |
                          (uint32_t{container[14]} << 8) | container[15];
  return 16 + length;
}
size_t chunk_at(const Bytes& container, size_t index) {
  return header_end(container) + 16 + index * kChunkRecord;
}

struct MemoryInput {
  explicit MemoryInput(Bytes input) : bytes(std::move(input)) {}

  Bytes bytes;
  size_t pos = 0;
  size_t reads = 0;
  size_t fail_read = SIZE_MAX;
  bool rewind_fails = false;
  // Given instead of `bytes` after a rewind, when not empty.
  Bytes after_rewind;
};

struct MemoryOutput {
  Bytes bytes;
  size_t writes = 0;
  size_t fail_write = SIZE_MAX;
};

int32_t read_memory(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<MemoryInput*>(ctx);
  if (in->reads++ == in->fail_read) {
    return -1;
  }
  const size_t n = std::min(capacity, in->bytes.size() - in->pos);
  std::copy_n(in->bytes.begin() + static_cast<std::ptrdiff_t>(in->pos), n, buf);
  in->pos += n;
  *got = n;
  return 0;
}

int32_t rewind_memory(void* ctx) {
  auto* in = static_cast<MemoryInput*>(ctx);
  if (in->rewind_fails) {
    return 1;
  }
  if (!in->after_rewind.empty()) {
    in->bytes = in->after_rewind;
  }
  in->pos = 0;
  return 0;
}

int32_t write_memory(void* ctx, const uint8_t* data, size_t len) {
  auto* out = static_cast<MemoryOutput*>(ctx);
  if (out->writes++ == out->fail_write) {
    return 7;
  }
  out->bytes.insert(out->bytes.end(), data, data + len);
  return 0;
}

// Every failure of a container's layout, metadata and chunks gives its reason and, for a chunk,
// its index; the buffer and the stream decryption agree on all three, and the code is the one the
// plain exports give.
TEST(DetailedDecryption, ReasonsAndPositionsOfDamagedContainers) {
  // Chunks 0 and 1 are full, chunk 2 is the final one with 100 bytes.
  const Bytes plaintext = pattern(2 * kChunk + 100);
  const Bytes container = encrypt_detailed(plaintext, nullptr);
  const size_t end = header_end(container);
  ASSERT_EQ(container.size(), chunk_at(container, 2) + 5 + 100 + 16);
  const auto changed = [&](size_t at, uint8_t mask) {
    Bytes c = container;
    c[at] ^= mask;
    return c;
  };
  const auto cut = [&](size_t size) { return Bytes(container.begin(), container.begin() + size); };
  Bytes appended = container;
  appended.push_back(0);
  struct Case {
    const char* name;
    Bytes container;
    Outcome want;
  };
  const Case cases[] = {
      {"intact", container, {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"empty", {}, {NEMB_ERR_MALFORMED, NEMB_REASON_HEADER_CUT_SHORT, 0}},
      {"magic", changed(0, 1), {NEMB_ERR_MALFORMED, NEMB_REASON_NOT_A_CONTAINER, 0}},
      {"cut inside the header",
       cut(end - 1),
       {NEMB_ERR_MALFORMED, NEMB_REASON_HEADER_CUT_SHORT, 0}},
      {"header MAC", changed(end - 1, 1), {NEMB_ERR_NO_RECIPIENT, NEMB_REASON_NO_RECIPIENT, 0}},
      {"cut inside the payload salt",
       cut(end + 15),
       {NEMB_ERR_MALFORMED, NEMB_REASON_CUT_SHORT, 0}},
      {"cut after chunk 0",
       cut(chunk_at(container, 1)),
       {NEMB_ERR_MALFORMED, NEMB_REASON_CUT_SHORT, 1}},
      {"cut inside chunk 2",
       cut(container.size() - 1),
       {NEMB_ERR_MALFORMED, NEMB_REASON_CUT_SHORT, 2}},
      {"kind of chunk 1",
       changed(chunk_at(container, 1), 0x02),
       {NEMB_ERR_MALFORMED, NEMB_REASON_BAD_CHUNK, 1}},
      {"ciphertext of chunk 1",
       changed(chunk_at(container, 1) + 5 + 1000, 0x10),
       {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHUNK_CHANGED, 1}},
      {"tag of chunk 2",
       changed(container.size() - 1, 0x10),
       {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHUNK_CHANGED, 2}},
      {"a byte after the final chunk",
       appended,
       {NEMB_ERR_MALFORMED, NEMB_REASON_TRAILING_DATA, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer plain = sentinel();
    NembBuffer sender = sentinel();
    NembDetail detail = kStale;
    const int32_t code =
        nemb_decrypt_detailed(c.container.data(), c.container.size(), alice().key, nullptr, 0,
                              &plain, nullptr, nullptr, &sender, &detail);
    expect_outcome(detail, code, c.want);
    if (code == NEMB_OK) {
      EXPECT_EQ(take(plain), plaintext);
      EXPECT_TRUE(take(sender).empty());
    } else {
      EXPECT_TRUE(is_sentinel(plain) && is_sentinel(sender));
    }
    NembBuffer unused = nemb_buffer_empty();
    EXPECT_EQ(nemb_decrypt(c.container.data(), c.container.size(), alice().key, &unused, nullptr,
                           nullptr),
              c.want.code);
    nemb_buffer_free(&unused);

    MemoryInput in(c.container);
    MemoryOutput out;
    detail = kStale;
    const int32_t streamed =
        nemb_decrypt_stream_detailed(read_memory, &in, alice().key, nullptr, 0, write_memory, &out,
                                     nullptr, nullptr, nullptr, &detail);
    expect_outcome(detail, streamed, c.want);
  }
  // Another recipient's key: no entry opens.
  NembBuffer plain = sentinel();
  NembDetail detail = kStale;
  expect_outcome(detail,
                 nemb_decrypt_detailed(container.data(), container.size(), bob().key, nullptr, 0,
                                       &plain, nullptr, nullptr, nullptr, &detail),
                 {NEMB_ERR_NO_RECIPIENT, NEMB_REASON_NO_RECIPIENT, 0});
  // Without a detail to write, the call still works.
  EXPECT_EQ(nemb_decrypt_detailed(container.data(), container.size(), alice().key, nullptr, 0,
                                  &plain, nullptr, nullptr, nullptr, nullptr),
            NEMB_OK);
  nemb_buffer_free(&plain);
}

// A container refused for its sender names its verified signer (or says it is unsigned) through
// the detailed exports, and gives out no plaintext; the plain exports hand out nothing at all.
TEST(DetailedDecryption, SenderRefusalsNameTheSigner) {
  const Bytes plaintext = pattern(kChunk + 10);
  const Bytes signed_by_bob = encrypt_detailed(plaintext, bob().identity);
  const Bytes unsigned_container = encrypt_detailed(plaintext, nullptr);
  struct Case {
    const char* name;
    const Bytes& container;
    Outcome want;
    const Bytes* signer;
  };
  const Bytes none;
  const Case cases[] = {
      {"signed by another sender",
       signed_by_bob,
       {NEMB_ERR_AUTHENTICATION, NEMB_REASON_SENDER_MISMATCH, 0},
       &bob().signing_public},
      {"unsigned", unsigned_container, {NEMB_ERR_AUTHENTICATION, NEMB_REASON_NOT_SIGNED, 0}, &none},
  };
  const Bytes& expected = alice().signing_public;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer plain = sentinel();
    NembBuffer name = sentinel();
    NembBuffer sender = sentinel();
    NembDetail detail = kStale;
    int32_t code =
        nemb_decrypt_detailed(c.container.data(), c.container.size(), alice().key, expected.data(),
                              expected.size(), &plain, &name, nullptr, &sender, &detail);
    expect_outcome(detail, code, c.want);
    EXPECT_TRUE(is_sentinel(plain) && is_sentinel(name));
    ASSERT_FALSE(is_sentinel(sender));
    EXPECT_EQ(take(sender), *c.signer);

    MemoryInput in(c.container);
    MemoryOutput out;
    sender = sentinel();
    detail = kStale;
    code = nemb_decrypt_stream_detailed(read_memory, &in, alice().key, expected.data(),
                                        expected.size(), write_memory, &out, nullptr, nullptr,
                                        &sender, &detail);
    expect_outcome(detail, code, c.want);
    EXPECT_TRUE(out.bytes.empty());
    ASSERT_FALSE(is_sentinel(sender));
    EXPECT_EQ(take(sender), *c.signer);

    // The plain export gives the same code and leaves out_sender alone.
    sender = sentinel();
    EXPECT_EQ(
        nemb_decrypt_verified(c.container.data(), c.container.size(), alice().key, expected.data(),
                              expected.size(), &plain, nullptr, nullptr, &sender),
        c.want.code);
    EXPECT_TRUE(is_sentinel(plain) && is_sentinel(sender));
  }

  // An expected sender of the right length that is not a key.
  const Bytes not_a_key(NEMB_HYBRID_PUBLIC_KEY_BYTES, 0xFF);
  NembBuffer plain = sentinel();
  NembDetail detail = kStale;
  expect_outcome(detail,
                 nemb_decrypt_detailed(signed_by_bob.data(), signed_by_bob.size(), alice().key,
                                       not_a_key.data(), not_a_key.size(), &plain, nullptr, nullptr,
                                       nullptr, &detail),
                 {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_EXPECTED_SENDER_KEY, 0});
  // With the right sender expected, the signer comes out on success as before.
  NembBuffer sender = sentinel();
  detail = kStale;
  expect_outcome(detail,
                 nemb_decrypt_detailed(signed_by_bob.data(), signed_by_bob.size(), alice().key,
                                       bob().signing_public.data(), bob().signing_public.size(),
                                       &plain, nullptr, nullptr, &sender, &detail),
                 {NEMB_OK, NEMB_REASON_NONE, 0});
  EXPECT_EQ(take(plain), plaintext);
  EXPECT_EQ(take(sender), bob().signing_public);
}

// device_id_of reads the 32 bytes behind the signing fingerprint of a signature public key: its
// 64 hex digits, without the spaces between their groups.
Bytes device_id_of(const Bytes& signature_key) {
  NembBuffer text = nemb_buffer_empty();
  EXPECT_EQ(nemb_public_key_fingerprint(signature_key.data(), signature_key.size(), &text),
            NEMB_OK);
  std::string digits = take_text(text);
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  Bytes id;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    id.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(id.size(), 32u);
  return id;
}

// The detailed decryptions take the expected sender as its 32-byte device id too, with the same
// outcomes as for its key, and the stream gives out nothing of a container it refuses; the plain
// exports still take the key alone.
TEST(DetailedDecryption, ExpectedSenderByDeviceId) {
  const Bytes plaintext = pattern(2 * kChunk + 10);
  const Bytes signed_by_bob = encrypt_detailed(plaintext, bob().identity);
  const Bytes unsigned_container = encrypt_detailed(plaintext, nullptr);
  const Bytes bob_id = device_id_of(bob().signing_public);
  const Bytes alice_id = device_id_of(alice().signing_public);
  const Bytes none;
  struct Case {
    const char* name;
    const Bytes& container;
    Bytes expected;
    Outcome want;
    const Bytes* signer;  // what out_sender receives; null: left alone
  };
  const Case cases[] = {
      {"the signer's id",
       signed_by_bob,
       bob_id,
       {NEMB_OK, NEMB_REASON_NONE, 0},
       &bob().signing_public},
      {"another id",
       signed_by_bob,
       alice_id,
       {NEMB_ERR_AUTHENTICATION, NEMB_REASON_SENDER_MISMATCH, 0},
       &bob().signing_public},
      {"an id, unsigned",
       unsigned_container,
       bob_id,
       {NEMB_ERR_AUTHENTICATION, NEMB_REASON_NOT_SIGNED, 0},
       &none},
      {"31 bytes",
       signed_by_bob,
       Bytes(bob_id.begin(), bob_id.end() - 1),
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0},
       nullptr},
      {"33 bytes",
       signed_by_bob,
       [&] {
         Bytes b = bob_id;
         b.push_back(0);
         return b;
       }(),
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer plain = sentinel();
    NembBuffer sender = sentinel();
    NembDetail detail = kStale;
    int32_t code = nemb_decrypt_detailed(c.container.data(), c.container.size(), alice().key,
                                         c.expected.data(), c.expected.size(), &plain, nullptr,
                                         nullptr, &sender, &detail);
    expect_outcome(detail, code, c.want);
    if (c.want.code == NEMB_OK) {
      EXPECT_EQ(take(plain), plaintext);
    } else {
      EXPECT_TRUE(is_sentinel(plain));
    }
    if (c.signer != nullptr) {
      ASSERT_FALSE(is_sentinel(sender));
      EXPECT_EQ(take(sender), *c.signer);
    } else {
      EXPECT_TRUE(is_sentinel(sender));
    }

    MemoryInput in(c.container);
    MemoryOutput out;
    sender = sentinel();
    detail = kStale;
    code = nemb_decrypt_stream_detailed(read_memory, &in, alice().key, c.expected.data(),
                                        c.expected.size(), write_memory, &out, nullptr, nullptr,
                                        &sender, &detail);
    expect_outcome(detail, code, c.want);
    EXPECT_EQ(out.bytes, c.want.code == NEMB_OK ? plaintext : Bytes());
    if (c.signer != nullptr) {
      ASSERT_FALSE(is_sentinel(sender));
      EXPECT_EQ(take(sender), *c.signer);
    } else {
      EXPECT_TRUE(is_sentinel(sender));
    }
  }

  // The plain exports refuse a device id as an argument, as before.
  NembBuffer plain = sentinel();
  EXPECT_EQ(nemb_decrypt_verified(signed_by_bob.data(), signed_by_bob.size(), alice().key,
                                  bob_id.data(), bob_id.size(), &plain, nullptr, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(plain));
  MemoryInput in(signed_by_bob);
  MemoryOutput out;
  EXPECT_EQ(nemb_decrypt_stream(read_memory, &in, alice().key, bob_id.data(), bob_id.size(),
                                write_memory, &out, nullptr, nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(in.reads, 0u);
}

// Encryption names the recipient key it refused, by index, and which text broke its rules.
TEST(DetailedEncryption, RefusedArguments) {
  Bytes three = alice().recipient_public;
  three.insert(three.end(), bob().recipient_public.begin(), bob().recipient_public.end());
  three.insert(three.end(), alice().recipient_public.begin(), alice().recipient_public.end());
  Bytes third_degenerate = three;
  std::fill(third_degenerate.end() - 32, third_degenerate.end(), 0);  // X25519 u = 0
  const Bytes plaintext = pattern(100);
  struct Case {
    const char* name;
    const Bytes& recipients;
    const char* file_name;
    const char* label;
    Outcome want;
  };
  const Case cases[] = {
      {"all fine", three, "a.txt", "l", {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"third key degenerate",
       third_degenerate,
       "a.txt",
       "l",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_RECIPIENT_KEY_REFUSED, 2}},
      {"reserved file name",
       three,
       "CON",
       "l",
       {NEMB_ERR_MALFORMED, NEMB_REASON_FILE_NAME_REFUSED, 0}},
      {"label with a tab",
       three,
       "a.txt",
       "a\tb",
       {NEMB_ERR_MALFORMED, NEMB_REASON_LABEL_REFUSED, 0}},
      {"both refused", three, "a.", "", {NEMB_ERR_MALFORMED, NEMB_REASON_FILE_NAME_REFUSED, 0}},
      {"file name not UTF-8",
       three,
       "\xff",
       "l",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t count = c.recipients.size() / NEMB_RECIPIENT_PUBLIC_KEY_BYTES;
    NembBuffer out = sentinel();
    NembDetail detail = kStale;
    const int32_t code =
        nemb_encrypt_detailed(plaintext.data(), plaintext.size(), c.recipients.data(), count,
                              c.file_name, c.label, nullptr, &out, &detail);
    expect_outcome(detail, code, c.want);
    if (code == NEMB_OK) {
      nemb_buffer_free(&out);
    } else {
      EXPECT_TRUE(is_sentinel(out));
    }
    NembBuffer plain_out = nemb_buffer_empty();
    EXPECT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), c.recipients.data(), count,
                           c.file_name, c.label, &plain_out),
              c.want.code);
    nemb_buffer_free(&plain_out);
    MemoryInput in(plaintext);
    MemoryOutput written;
    detail = kStale;
    expect_outcome(detail,
                   nemb_encrypt_stream_detailed(read_memory, nullptr, &in, plaintext.size(),
                                                c.recipients.data(), count, c.file_name, c.label,
                                                nullptr, write_memory, &written, &detail),
                   c.want);
  }

  // A count outside 1 to 64 has its reason in every encryption, before the keys are looked at,
  // and the code the plain exports give.
  Bytes sixty_five;
  for (int i = 0; i < 65; ++i) {
    sixty_five.insert(sixty_five.end(), alice().recipient_public.begin(),
                      alice().recipient_public.end());
  }
  for (const size_t count : {size_t{0}, size_t{65}}) {
    SCOPED_TRACE(count);
    const Outcome refused{NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_RECIPIENT_COUNT, count};
    NembBuffer out = sentinel();
    NembDetail detail = kStale;
    expect_outcome(detail,
                   nemb_encrypt_detailed(plaintext.data(), plaintext.size(), sixty_five.data(),
                                         count, nullptr, nullptr, bob().identity, &out, &detail),
                   refused);
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), sixty_five.data(), count, nullptr,
                           nullptr, &out),
              refused.code);
    MemoryInput in(plaintext);
    MemoryOutput written;
    detail = kStale;
    expect_outcome(detail,
                   nemb_encrypt_stream_detailed(read_memory, nullptr, &in, plaintext.size(),
                                                sixty_five.data(), count, nullptr, nullptr, nullptr,
                                                write_memory, &written, &detail),
                   refused);
    EXPECT_EQ(in.reads, 0u);
    EXPECT_TRUE(written.bytes.empty());
  }
  // The size limit still comes first.
  NembBuffer out = sentinel();
  NembDetail detail = kStale;
  expect_outcome(
      detail,
      nemb_encrypt_detailed(plaintext.data(), size_t{NEMB_MAX_OBJECT_BYTES} + 1, sixty_five.data(),
                            0, nullptr, nullptr, nullptr, &out, &detail),
      {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0});
}

// A failing callback is told apart from the library, and from an input that does not match its
// length or changes between the two readings of a signed encryption.
TEST(DetailedStreams, CallbackFailuresAndChangingInputs) {
  const Bytes plaintext = pattern(kChunk + 10);
  const Bytes& key = alice().recipient_public;
  Bytes changed = plaintext;
  changed[5] ^= 1;
  struct Case {
    const char* name;
    size_t fail_read;
    bool rewind_fails;
    const Bytes* second_reading;
    uint64_t length;
    const NembSigningIdentity* sender;
    size_t fail_write;
    Outcome want;
  };
  const Case cases[] = {
      {"read fails",
       1,
       false,
       nullptr,
       plaintext.size(),
       nullptr,
       SIZE_MAX,
       {NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED, 0}},
      {"write fails",
       SIZE_MAX,
       false,
       nullptr,
       plaintext.size(),
       nullptr,
       1,
       {NEMB_ERR_INTERNAL, NEMB_REASON_WRITE_FAILED, 0}},
      {"rewind fails",
       SIZE_MAX,
       true,
       nullptr,
       plaintext.size(),
       bob().identity,
       SIZE_MAX,
       {NEMB_ERR_INTERNAL, NEMB_REASON_REWIND_FAILED, 0}},
      {"one byte short",
       SIZE_MAX,
       false,
       nullptr,
       plaintext.size() + 1,
       nullptr,
       SIZE_MAX,
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LENGTH_MISMATCH, 0}},
      {"signed, one byte short",
       SIZE_MAX,
       false,
       nullptr,
       plaintext.size() + 1,
       bob().identity,
       SIZE_MAX,
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LENGTH_MISMATCH, 0}},
      {"signed, changed on the second reading",
       SIZE_MAX,
       false,
       &changed,
       plaintext.size(),
       bob().identity,
       SIZE_MAX,
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED, 0}},
      {"too long a length",
       SIZE_MAX,
       false,
       nullptr,
       NEMB_MAX_STREAM_PLAINTEXT_BYTES + 1,
       nullptr,
       SIZE_MAX,
       {NEMB_ERR_TOO_LARGE, NEMB_REASON_TOO_MANY_CHUNKS, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool detailed : {true, false}) {
      MemoryInput in(plaintext);
      in.fail_read = c.fail_read;
      in.rewind_fails = c.rewind_fails;
      if (c.second_reading != nullptr) {
        in.after_rewind = *c.second_reading;
      }
      MemoryOutput out;
      out.fail_write = c.fail_write;
      NembDetail detail = kStale;
      const int32_t code =
          detailed ? nemb_encrypt_stream_detailed(read_memory, rewind_memory, &in, c.length,
                                                  key.data(), 1, nullptr, nullptr, c.sender,
                                                  write_memory, &out, &detail)
                   : nemb_encrypt_stream(read_memory, rewind_memory, &in, c.length, key.data(), 1,
                                         nullptr, nullptr, c.sender, write_memory, &out);
      if (detailed) {
        expect_outcome(detail, code, c.want);
      } else {
        EXPECT_EQ(code, c.want.code);
      }
    }
  }

  // Decryption: the read callback failing at its first call and the write callback failing at
  // the first chunk.
  const Bytes container = encrypt_detailed(plaintext, nullptr);
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read fails" : "write fails");
    MemoryInput in(container);
    MemoryOutput out;
    if (reading) {
      in.fail_read = 0;
    } else {
      out.fail_write = 0;
    }
    NembDetail detail = kStale;
    expect_outcome(
        detail,
        nemb_decrypt_stream_detailed(read_memory, &in, alice().key, nullptr, 0, write_memory, &out,
                                     nullptr, nullptr, nullptr, &detail),
        {NEMB_ERR_INTERNAL,
         reading ? uint32_t{NEMB_REASON_READ_FAILED} : uint32_t{NEMB_REASON_WRITE_FAILED}, 0});
  }
}

// Every reason of the two families has a text of its own; values between them have none.
TEST(Reasons, EveryReasonOfObjectsAndKeyFilesHasItsText) {
  const uint32_t reasons[] = {
      NEMB_REASON_NOT_KEY_FILE,
      NEMB_REASON_NOT_KEY_FILE_OR_SEED,
      NEMB_REASON_KEY_FILE_VERSION,
      NEMB_REASON_KEY_FILE_DAMAGED,
      NEMB_REASON_KEY_FILE_COSTS,
      NEMB_REASON_WRONG_PASSPHRASE,
      NEMB_REASON_PASSPHRASE_NEEDED,
      NEMB_REASON_PASSPHRASE_TOO_SHORT,
      NEMB_REASON_PASSPHRASE_NOT_UTF8,
      NEMB_REASON_RECIPIENT_KEY_FILE,
      NEMB_REASON_NOT_A_CONTAINER,
      NEMB_REASON_HEADER_CUT_SHORT,
      NEMB_REASON_HEADER_MALFORMED,
      NEMB_REASON_NO_RECIPIENT,
      NEMB_REASON_METADATA_CHANGED,
      NEMB_REASON_METADATA_MALFORMED,
      NEMB_REASON_CUT_SHORT,
      NEMB_REASON_BAD_CHUNK,
      NEMB_REASON_CHUNK_CHANGED,
      NEMB_REASON_TRAILING_DATA,
      NEMB_REASON_TOO_MANY_CHUNKS,
      NEMB_REASON_SENDER_SIGNATURE_INVALID,
      NEMB_REASON_SENDER_SIGNATURE_TWICE,
      NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED,
      NEMB_REASON_SENDER_SIGNATURE_MISSING,
      NEMB_REASON_SENDER_MISMATCH,
      NEMB_REASON_NOT_SIGNED,
      NEMB_REASON_LENGTH_MISMATCH,
      NEMB_REASON_INPUT_CHANGED,
      NEMB_REASON_FILE_NAME_REFUSED,
      NEMB_REASON_LABEL_REFUSED,
      NEMB_REASON_RECIPIENT_KEY_REFUSED,
      NEMB_REASON_RECIPIENT_COUNT,
      NEMB_REASON_WRAP_FAILED,
      NEMB_REASON_EXPECTED_SENDER_KEY,
  };
  std::set<std::string> texts;
  for (const uint32_t reason : reasons) {
    SCOPED_TRACE(reason);
    const std::string text = nemb_reason_message(reason);
    EXPECT_NE(text, "unknown reason");
    EXPECT_TRUE(texts.insert(text).second) << text;
    EXPECT_FALSE(text.empty() || text.back() == '.' || (text[0] >= 'A' && text[0] <= 'Z'));
  }
  for (const uint32_t other : {110u, 149u, 160u, 199u, 225u, 299u}) {
    EXPECT_STREQ(nemb_reason_message(other), "unknown reason") << other;
  }
}

// The key-file exports: key files made once per suite, then damaged before any derivation.
class DetailedKeyFiles : public testing::Test {
 protected:
  static constexpr const char* kPassphrase = "correct horse battery";

  static void SetUpTestSuite() {
    NembSecretKey* key = nullptr;
    NembBuffer pub = nemb_buffer_empty();
    ASSERT_EQ(nemb_keypair_generate(&key, &pub), NEMB_OK);
    nemb_buffer_free(&pub);
    NembBuffer file = nemb_buffer_empty();
    ASSERT_EQ(nemb_secret_key_protect(key, kPassphrase, &file), NEMB_OK);
    nemb_secret_key_free(key);
    recipient_file_ = new Bytes(take(file));
    ASSERT_EQ(nemb_identity_generate(kPassphrase, &file), NEMB_OK);
    identity_file_ = new Bytes(take(file));
  }
  static void TearDownTestSuite() {
    delete recipient_file_;
    delete identity_file_;
    recipient_file_ = nullptr;
    identity_file_ = nullptr;
  }

  static Bytes with(const Bytes& file, size_t at, uint8_t value) {
    Bytes changed = file;
    changed[at] = value;
    return changed;
  }

  static inline Bytes* recipient_file_ = nullptr;
  static inline Bytes* identity_file_ = nullptr;
};

TEST_F(DetailedKeyFiles, OpeningReasons) {
  const Bytes& recipient = *recipient_file_;
  const Bytes& identity = *identity_file_;
  struct Case {
    const char* name;
    Bytes data;
    const char* passphrase;
    Outcome secret_key;  // nemb_secret_key_open_detailed
    Outcome signing;     // nemb_signing_identity_open_detailed
  };
  const Case cases[] = {
      {"identity file",
       identity,
       kPassphrase,
       {NEMB_OK, NEMB_REASON_NONE, 0},
       {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"raw seed",
       Bytes(32, 5),
       nullptr,
       {NEMB_OK, NEMB_REASON_NONE, 0},
       {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"31 raw bytes",
       Bytes(31, 5),
       nullptr,
       {NEMB_ERR_MALFORMED, NEMB_REASON_NOT_KEY_FILE_OR_SEED, 0},
       {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_NOT_KEY_FILE_OR_SEED, 0}},
      {"no passphrase",
       identity,
       nullptr,
       {NEMB_ERR_BAD_PASSPHRASE, NEMB_REASON_PASSPHRASE_NEEDED, 0},
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NEEDED, 0}},
      {"wrong passphrase",
       identity,
       "correct horse batter",
       {NEMB_ERR_BAD_PASSPHRASE, NEMB_REASON_WRONG_PASSPHRASE, 0},
       {NEMB_ERR_BAD_PASSPHRASE, NEMB_REASON_WRONG_PASSPHRASE, 0}},
      {"recipient file",
       recipient,
       kPassphrase,
       {NEMB_OK, NEMB_REASON_NONE, 0},
       {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_RECIPIENT_KEY_FILE, 0}},
      {"version 3",
       with(identity, 8, 3),
       kPassphrase,
       {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_KEY_FILE_VERSION, 3},
       {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_KEY_FILE_VERSION, 3}},
      {"cut by a byte",
       Bytes(identity.begin(), identity.end() - 1),
       kPassphrase,
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_DAMAGED, 0},
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_DAMAGED, 0}},
      {"kind 3",
       with(identity, 46, 3),
       kPassphrase,
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_DAMAGED, 0},
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_DAMAGED, 0}},
      {"no lanes",
       with(identity, 9, 0),
       kPassphrase,
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_COSTS, 0},
       {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_COSTS, 0}},
      {"4097 bytes",
       Bytes(4097, 0),
       nullptr,
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0},
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0}},
      // A passphrase that is not UTF-8 has the reason nemb_passphrase_check gives, whether the
      // input needs one or not; the other arguments are checked first.
      {"passphrase not UTF-8",
       identity,
       "caf\xff horse battery",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NOT_UTF8, 0},
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NOT_UTF8, 0}},
      {"raw seed, passphrase not UTF-8",
       Bytes(32, 5),
       "\xc3",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NOT_UTF8, 0},
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NOT_UTF8, 0}},
      {"4097 bytes, passphrase not UTF-8",
       Bytes(4097, 0),
       "\xff",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0},
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembSecretKey* key = nullptr;
    NembDetail detail = kStale;
    expect_outcome(
        detail,
        nemb_secret_key_open_detailed(c.data.data(), c.data.size(), c.passphrase, &key, &detail),
        c.secret_key);
    EXPECT_EQ(key != nullptr, c.secret_key.code == NEMB_OK);
    nemb_secret_key_free(key);
    key = nullptr;
    EXPECT_EQ(nemb_secret_key_open(c.data.data(), c.data.size(), c.passphrase, &key),
              c.secret_key.code);
    nemb_secret_key_free(key);

    NembSigningIdentity* identity_handle = nullptr;
    detail = kStale;
    expect_outcome(detail,
                   nemb_signing_identity_open_detailed(c.data.data(), c.data.size(), c.passphrase,
                                                       &identity_handle, &detail),
                   c.signing);
    EXPECT_EQ(identity_handle != nullptr, c.signing.code == NEMB_OK);
    nemb_signing_identity_free(identity_handle);
    identity_handle = nullptr;
    EXPECT_EQ(
        nemb_signing_identity_open(c.data.data(), c.data.size(), c.passphrase, &identity_handle),
        c.signing.code);
    nemb_signing_identity_free(identity_handle);
  }
}

// nemb_passphrase_check applies the sealing rules, which nemb_secret_key_protect agrees with.
TEST_F(DetailedKeyFiles, PassphraseCheck) {
  struct Case {
    const char* name;
    const char* passphrase;
    Outcome want;
  };
  const Case cases[] = {
      {"eight characters", "abcdefgh", {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"seven characters",
       "abcdefg",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_TOO_SHORT, 0}},
      {"e and U+0301 are one character",
       "abcdefe\xcc\x81",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_TOO_SHORT, 0}},
      {"eight with a composed one", "abcdefge\xcc\x81", {NEMB_OK, NEMB_REASON_NONE, 0}},
      {"not UTF-8",
       "abcdefgh\xff",
       {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NOT_UTF8, 0}},
      {"null", nullptr, {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembDetail detail = kStale;
    expect_outcome(detail, nemb_passphrase_check(c.passphrase, &detail), c.want);
  }
  // Sealing refuses what the check refuses, with the same code.
  NembBuffer file = sentinel();
  EXPECT_EQ(nemb_identity_generate("abcdefg", &file), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(file));
  EXPECT_EQ(nemb_passphrase_check("abcdefgh", nullptr), NEMB_OK);
}

}  // namespace
