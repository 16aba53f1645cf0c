// The streamed, signed and verified object exports and key fingerprints, as a C caller sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

// A raw 32-byte identity seed opens as a signing identity and, through its encryption seed, as a
// recipient key: deterministic keys without key files.
struct Person {
  // Both handles are owned by this object. They start null so that a failed open leaves a defined
  // value for the destructor to pass on.
  NembSigningIdentity* identity = nullptr;
  NembSecretKey* key = nullptr;
  Bytes signing_public;
  Bytes recipient_public;

  // The same 32 bytes are opened twice with a null passphrase, once as a signer and once as a
  // recipient, so one fill byte fixes both key pairs. EXPECT is used because the fatal ASSERT
  // macros contain a return statement that a constructor cannot compile.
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
  // A copy would hold the same two handles and its destructor would free them a second time.
  Person(const Person&) = delete;
  Person& operator=(const Person&) = delete;
};

// The function-local static opens the keys at the first call and keeps them until the program
// exits, so references and raw handles taken from it stay valid in any test. The fill byte 7 is
// tied to the known answers in KnownAnswersForBothKinds; another value would change both
// fingerprints.
const Person& alice() {
  static const Person p(7);
  return p;
}
// Fill byte 8 differs from alice's 7, which gives tests a second, unrelated signer and recipient.
const Person& bob() {
  static const Person p(8);
  return p;
}

// MemoryInput and MemoryOutput are the caller's stream contexts; each callback can be made to
// fail at a given call.
struct MemoryInput {
  // This must stay the first member: the tests write MemoryInput{plaintext}, and aggregate
  // initialization gives that single value to the first field and leaves the rest at their
  // defaults.
  Bytes bytes;
  size_t pos = 0;
  // Counts calls from zero and is not reset by rewind_memory, so fail_read indexes the calls of
  // both passes when the input is read twice.
  size_t reads = 0;
  // The default SIZE_MAX is a call number no test reaches, which means "do not fail".
  size_t fail_read = SIZE_MAX;
  bool rewind_fails = false;
  // Makes read_memory report one byte more than the capacity it was given, although it copies no
  // more than fits.
  bool overclaim = false;
};

struct MemoryOutput {
  // Keeps what was accepted before a failing call, so a test can look at partial output.
  Bytes bytes;
  size_t writes = 0;
  size_t fail_write = SIZE_MAX;
};

// Copies the next piece and reports its size through got. A return of 0 means success, and 0
// together with *got == 0 marks the end of the input: 2500 bytes read with a large capacity arrive
// as 1000, 1000, 500 and then 0.
int32_t read_memory(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<MemoryInput*>(ctx);
  // The old count is compared and then raised, so fail_read = 0 fails the first call and fail_read
  // = 5 the sixth. A failed call leaves pos and *got alone.
  if (in->reads++ == in->fail_read) {
    return -1;
  }
  // Short reads of 1000 bytes at most, as from a pipe.
  const size_t n = std::min({capacity, in->bytes.size() - in->pos, size_t{1000}});
  std::copy_n(in->bytes.begin() + static_cast<std::ptrdiff_t>(in->pos), n, buf);
  in->pos += n;
  *got = in->overclaim ? capacity + 1 : n;
  return 0;
}

// The position goes back to the start even when a failure is reported, so a caller that ignored
// the return code would read correct data and the "rewind fails" case would notice.
int32_t rewind_memory(void* ctx) {
  auto* in = static_cast<MemoryInput*>(ctx);
  in->pos = 0;
  return in->rewind_fails ? 1 : 0;
}

// Appends one piece to the output. The callbacks here fail with -1, 1 and 7, and
// FailuresAndTheirCodes expects NEMB_ERR_INTERNAL for each, so the callback's own number is not
// what the caller of the export sees.
int32_t write_memory(void* ctx, const uint8_t* data, size_t len) {
  auto* out = static_cast<MemoryOutput*>(ctx);
  if (out->writes++ == out->fail_write) {
    return 7;
  }
  out->bytes.insert(out->bytes.end(), data, data + len);
  return 0;
}

// recipients holds public keys laid end to end, and the count comes from the division: two keys of
// 1216 bytes give 2432 / 1216 = 2. The name "f.bin" and label "lbl" are fixed because the
// decryption helpers and tests compare against them.
int32_t encrypt_stream(MemoryInput& in, uint64_t length, const Bytes& recipients,
                       const NembSigningIdentity* sender, MemoryOutput& out) {
  return nemb_encrypt_stream(read_memory, rewind_memory, &in, length, recipients.data(),
                             recipients.size() / NEMB_RECIPIENT_PUBLIC_KEY_BYTES, "f.bin", "lbl",
                             sender, write_memory, &out);
}

// The one-call counterpart of encrypt_stream, with the same name, label and way of counting
// recipients. The sender must not be null; SenderChecks shows that a null one is refused, which
// would fail the expectation here.
Bytes encrypt_signed(const Bytes& plaintext, const Bytes& recipients,
                     const NembSigningIdentity* sender) {
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_encrypt_signed(plaintext.data(), plaintext.size(), recipients.data(),
                                recipients.size() / NEMB_RECIPIENT_PUBLIC_KEY_BYTES, "f.bin", "lbl",
                                sender, &out),
            NEMB_OK);
  return take(out);
}

// Opened is what one decryption export gave: its code and, on success, its outputs.
struct Opened {
  int32_t code = NEMB_OK;
  Bytes plaintext;
  std::string file_name;
  // Holds the signer's public key as reported by the export, and stays empty for an unsigned
  // container.
  Bytes sender;
};

// decrypt_verified and decrypt_streamed check that a failure leaves the out-parameters alone.
Opened decrypt_verified(const Bytes& container, const NembSecretKey* key, const Bytes& expected) {
  // The out-parameters start as recognizable sentinels, not as empty buffers, so that a failing
  // call which cleared them would be caught as well as one which filled them.
  NembBuffer plaintext = sentinel();
  NembBuffer file_name = sentinel();
  NembBuffer label = sentinel();
  NembBuffer sender = sentinel();
  Opened opened;
  // An expected key of length zero means any sender is accepted, including none. A non-empty one
  // must match the signer.
  opened.code = nemb_decrypt_verified(container.data(), container.size(), key, expected.data(),
                                      expected.size(), &plaintext, &file_name, &label, &sender);
  if (opened.code != NEMB_OK) {
    EXPECT_TRUE(is_sentinel(plaintext) && is_sentinel(file_name) && is_sentinel(label) &&
                is_sentinel(sender));
    return opened;
  }
  opened.plaintext = take(plaintext);
  opened.file_name = take_text(file_name);
  // The label is compared here and not returned, so a container that is meant to open through this
  // helper has to be made with the label "lbl".
  EXPECT_EQ(take_text(label), "lbl");
  opened.sender = take(sender);
  return opened;
}

// Feeds the container through read_memory in short pieces and collects plaintext through
// write_memory. Unlike the name, label and sender, plaintext may already have been delivered when
// the call fails; a test that cares passes its own output and looks at it afterwards.
Opened decrypt_streamed(const Bytes& container, const NembSecretKey* key, const Bytes& expected,
                        MemoryOutput* output = nullptr) {
  MemoryInput in{container};
  MemoryOutput local;
  MemoryOutput& out = output != nullptr ? *output : local;
  NembBuffer file_name = sentinel();
  NembBuffer label = sentinel();
  NembBuffer sender = sentinel();
  Opened opened;
  opened.code = nemb_decrypt_stream(read_memory, &in, key, expected.data(), expected.size(),
                                    write_memory, &out, &file_name, &label, &sender);
  if (opened.code != NEMB_OK) {
    EXPECT_TRUE(is_sentinel(file_name) && is_sentinel(label) && is_sentinel(sender));
    return opened;
  }
  // Takes the whole content of the output, so an output passed in by the caller has to start empty
  // for this to equal the plaintext of this container.
  opened.plaintext = out.bytes;
  opened.file_name = take_text(file_name);
  EXPECT_EQ(take_text(label), "lbl");
  opened.sender = take(sender);
  return opened;
}

// One export serves both kinds of key and is told nothing but bytes and length. The two hashes use
// different prefixes, so the fingerprint depends on the kind of key as well as on its bytes.
TEST(Fingerprints, KnownAnswersForBothKinds) {
  // SHA-256("NEMB/0.6 device id" || key) and SHA-256("NEMB/1.0 recipient fingerprint" || key),
  // computed with sha256sum over the keys of the identity seed 07 07 ... 07.
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_public_key_fingerprint(alice().signing_public.data(),
                                        alice().signing_public.size(), &out),
            NEMB_OK);
  EXPECT_EQ(take_text(out),
            "3fcf 6272 98ba f372 b0ba 715a 8078 2761 d4e7 e1de 0918 f831 af72 6f55 9f3e 3e5c");
  ASSERT_EQ(nemb_public_key_fingerprint(alice().recipient_public.data(),
                                        alice().recipient_public.size(), &out),
            NEMB_OK);
  const std::string text = take_text(out);
  EXPECT_EQ(text,
            "774e 340f ad39 d602 ccbd af0a 372c 4ec5 2df8 8299 8f62 331a 544f c88b 3e40 3e9e");
  // The 32 hash bytes are shown as 16 groups of four hex digits with 15 spaces between them: 64 +
  // 15 = 79 characters, with no terminator counted.
  EXPECT_EQ(text.size(), size_t{NEMB_FINGERPRINT_TEXT_BYTES});
}

// Separates the refusals by code: a wrong length is an argument error, a signature key of the
// right length that does not parse is NEMB_ERR_NOT_KEY_FILE, and a recipient key with a zero
// X25519 part is again an argument error.
TEST(Fingerprints, RefuseWhatIsNotAKey) {
  Bytes bad_point = alice().signing_public;
  std::fill(bad_point.begin(), bad_point.begin() + 32, 0xFF);  // y >= p: not an Ed25519 point
  Bytes zero_x25519 = alice().recipient_public;
  // The X25519 part is the last 32 bytes of a recipient key. A zero coordinate yields an all-zero
  // shared secret with any private key, so it cannot serve as a recipient.
  std::fill(zero_x25519.end() - 32, zero_x25519.end(), 0);
  const Bytes short_key(alice().recipient_public.begin(), alice().recipient_public.end() - 1);
  struct Case {
    const char* name;
    Bytes key;
    int32_t code;
  };
  const Case cases[] = {
      {"1983 bytes", Bytes(alice().signing_public.begin(), alice().signing_public.end() - 1),
       NEMB_ERR_INVALID_ARGUMENT},
      {"1215 bytes", short_key, NEMB_ERR_INVALID_ARGUMENT},
      {"empty", Bytes(), NEMB_ERR_INVALID_ARGUMENT},
      {"signature key that does not parse", bad_point, NEMB_ERR_NOT_KEY_FILE},
      {"recipient key with an all-zero X25519 part", zero_x25519, NEMB_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel();
    EXPECT_EQ(nemb_public_key_fingerprint(c.key.data(), c.key.size(), &out), c.code);
    EXPECT_TRUE(is_sentinel(out));
  }
  EXPECT_EQ(nemb_public_key_fingerprint(alice().recipient_public.data(),
                                        alice().recipient_public.size(), nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
}

// One container for two recipients is opened by the second, bob, so a decryptor that tried just
// the first recipient would fail. The 100000 bytes exceed one chunk of 65536, so more than one
// chunk is opened too.
TEST(SignedObjects, OpenWithEveryDecryptionExport) {
  const Bytes plaintext = pattern(100000);
  Bytes recipients = alice().recipient_public;
  recipients.insert(recipients.end(), bob().recipient_public.begin(), bob().recipient_public.end());
  const Bytes container = encrypt_signed(plaintext, recipients, alice().identity);
  EXPECT_EQ(container[11], 1);

  // nemb_decrypt checks the signature and says nothing of it.
  NembBuffer out = nemb_buffer_empty();
  // The file name and label outputs are null here, which the call must accept as "not wanted".
  ASSERT_EQ(nemb_decrypt(container.data(), container.size(), bob().key, &out, nullptr, nullptr),
            NEMB_OK);
  EXPECT_EQ(take(out), plaintext);

  // Runs with any sender allowed and then with alice required. The reported sender must be alice
  // in both rounds, so leaving the expectation open does not hide who signed.
  for (const Bytes& expected : {Bytes(), alice().signing_public}) {
    for (const Opened& opened : {decrypt_verified(container, bob().key, expected),
                                 decrypt_streamed(container, bob().key, expected)}) {
      ASSERT_EQ(opened.code, NEMB_OK);
      EXPECT_EQ(opened.plaintext, plaintext);
      EXPECT_EQ(opened.file_name, "f.bin");
      EXPECT_EQ(opened.sender, alice().signing_public);
    }
  }
}

// Checks how the expected sender is enforced. A mismatch between valid inputs is an authentication
// error, while an expected key that is itself unusable gets its own code whatever the container
// holds.
TEST(SignedObjects, SenderChecks) {
  const Bytes plaintext = pattern(1000);
  const Bytes signed_by_alice = encrypt_signed(plaintext, bob().recipient_public, alice().identity);
  NembBuffer buffer = nemb_buffer_empty();
  ASSERT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), bob().recipient_public.data(), 1,
                         "f.bin", "lbl", &buffer),
            NEMB_OK);
  const Bytes unsigned_container = take(buffer);
  Bytes unparsable = alice().signing_public;
  std::fill(unparsable.begin(), unparsable.begin() + 32, 0xFF);
  struct Case {
    const char* name;
    // A reference, so the containers must outlive the table; the expected key is stored by value
    // because some cases build it in place.
    const Bytes& container;
    Bytes expected;
    int32_t code;
  };
  const Case cases[] = {
      {"signed by another sender", signed_by_alice, bob().signing_public, NEMB_ERR_AUTHENTICATION},
      {"unsigned, a sender expected", unsigned_container, alice().signing_public,
       NEMB_ERR_AUTHENTICATION},
      {"expected sender of 1983 bytes", signed_by_alice,
       Bytes(alice().signing_public.begin(), alice().signing_public.end() - 1),
       NEMB_ERR_INVALID_ARGUMENT},
      {"expected sender that does not parse", signed_by_alice, unparsable, NEMB_ERR_NOT_KEY_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decrypt_verified(c.container, bob().key, c.expected).code, c.code);
    MemoryOutput output;
    EXPECT_EQ(decrypt_streamed(c.container, bob().key, c.expected, &output).code, c.code);
    // Each of these refusals has to come before the first plaintext byte reaches the write
    // callback, since the caller cannot take a written byte back.
    EXPECT_TRUE(output.bytes.empty());
  }
  // An unsigned container with any sender allowed: an empty out_sender.
  const Opened opened = decrypt_verified(unsigned_container, bob().key, Bytes());
  ASSERT_EQ(opened.code, NEMB_OK);
  EXPECT_TRUE(opened.sender.empty());

  // A null sender, and a null pointer with a length.
  NembBuffer out = sentinel();
  EXPECT_EQ(nemb_encrypt_signed(plaintext.data(), plaintext.size(), bob().recipient_public.data(),
                                1, nullptr, nullptr, nullptr, &out),
            NEMB_ERR_INVALID_ARGUMENT);
  NembBuffer plain = sentinel();
  // A null pointer with a non-zero length is an argument error, unlike a null pointer with length
  // 0, which stands for "any sender".
  EXPECT_EQ(
      nemb_decrypt_verified(signed_by_alice.data(), signed_by_alice.size(), bob().key, nullptr,
                            NEMB_HYBRID_PUBLIC_KEY_BYTES, &plain, nullptr, nullptr, nullptr),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(out) && is_sentinel(plain));
}

// Crosses five sizes, two senders, three ways to encrypt and two ways to decrypt: 60 openings. The
// sizes sit on the chunk borders: empty, one byte, exactly one chunk, one byte into the second,
// and one byte into the fourth (3 * 65536 + 1 = 196609).
TEST(Streams, EveryPathOpensEveryContainer) {
  for (const size_t size : {0u, 1u, 65536u, 65537u, 3u * 65536u + 1u}) {
    // The cast gives both list elements the same pointer type; with a bare nullptr the type of the
    // list could not be deduced.
    for (const NembSigningIdentity* sender :
         {static_cast<NembSigningIdentity*>(nullptr), alice().identity}) {
      SCOPED_TRACE(std::to_string(size) + (sender != nullptr ? " signed" : " unsigned"));
      const Bytes plaintext = pattern(size);
      const Bytes expected = sender != nullptr ? alice().signing_public : Bytes();
      MemoryInput known{plaintext};
      MemoryOutput streamed;
      ASSERT_EQ(encrypt_stream(known, size, bob().recipient_public, sender, streamed), NEMB_OK);
      // A second input is needed because the first encryption left its position at the end.
      MemoryInput unknown{plaintext};
      MemoryOutput streamed_unknown;
      ASSERT_EQ(encrypt_stream(unknown, NEMB_LENGTH_UNKNOWN, bob().recipient_public, sender,
                               streamed_unknown),
                NEMB_OK);
      NembBuffer buffer = nemb_buffer_empty();
      // The third container comes from the one-call exports, signed or unsigned to match the
      // round, so the streamed ones can be held against it.
      ASSERT_EQ(sender != nullptr
                    ? nemb_encrypt_signed(plaintext.data(), plaintext.size(),
                                          bob().recipient_public.data(), 1, "f.bin", "lbl", sender,
                                          &buffer)
                    : nemb_encrypt(plaintext.data(), plaintext.size(),
                                   bob().recipient_public.data(), 1, "f.bin", "lbl", &buffer),
                NEMB_OK);
      const Bytes whole = take(buffer);
      // Only the sizes are compared: announcing the length to the streaming call must give a
      // container as long as the one-call export does. The contents are compared after decryption.
      EXPECT_EQ(streamed.bytes.size(), whole.size());
      for (const Bytes& container : {streamed.bytes, streamed_unknown.bytes, whole}) {
        for (const Opened& opened : {decrypt_verified(container, bob().key, expected),
                                     decrypt_streamed(container, bob().key, expected)}) {
          ASSERT_EQ(opened.code, NEMB_OK);
          EXPECT_EQ(opened.plaintext, plaintext);
          EXPECT_EQ(opened.sender, expected);
        }
      }
    }
  }
}

// Runs each way the streaming calls can be refused or broken off and pins the code: callback
// trouble is NEMB_ERR_INTERNAL, wrong arguments or a wrong announced length are
// NEMB_ERR_INVALID_ARGUMENT. The plaintext is exactly three chunks, which the cut at the end
// relies on.
TEST(Streams, FailuresAndTheirCodes) {
  const Bytes plaintext = pattern(3 * 65536);
  const Bytes& to_bob = bob().recipient_public;
  struct Case {
    const char* name;
    int32_t code;
    std::function<int32_t(MemoryInput&, MemoryOutput&)> call;
  };
  // Returns a callable for the table. Length and sender are captured by value because the returned
  // lambda outlives this call; to_bob refers to the static person and may be captured by
  // reference.
  const auto encrypt_with = [&](uint64_t length, const NembSigningIdentity* sender) {
    return [&to_bob, length, sender](MemoryInput& in, MemoryOutput& out) {
      return encrypt_stream(in, length, to_bob, sender, out);
    };
  };
  const std::vector<Case> cases = {
      {"read fails", NEMB_ERR_INTERNAL,
       [&](MemoryInput& in, MemoryOutput& out) {
         in.fail_read = 5;
         return encrypt_with(NEMB_LENGTH_UNKNOWN, nullptr)(in, out);
       }},
      {"read claims more than it was given room for", NEMB_ERR_INTERNAL,
       [&](MemoryInput& in, MemoryOutput& out) {
         // The export must compare the reported count with the room it gave; using it as a length
         // would reach past its own buffer.
         in.overclaim = true;
         return encrypt_with(NEMB_LENGTH_UNKNOWN, nullptr)(in, out);
       }},
      {"write fails", NEMB_ERR_INTERNAL,
       [&](MemoryInput& in, MemoryOutput& out) {
         // Two writes succeed and the third fails, so out holds the beginning of a container when
         // the loop below tries to open it.
         out.fail_write = 2;
         return encrypt_with(NEMB_LENGTH_UNKNOWN, alice().identity)(in, out);
       }},
      {"rewind fails", NEMB_ERR_INTERNAL,
       [&](MemoryInput& in, MemoryOutput& out) {
         // A sender is required in this case, because signing is what makes the export call
         // rewind; without one the failure might not be met.
         in.rewind_fails = true;
         return encrypt_with(NEMB_LENGTH_UNKNOWN, alice().identity)(in, out);
       }},
      {"input shorter than announced", NEMB_ERR_INVALID_ARGUMENT,
       encrypt_with(3 * 65536 + 1, nullptr)},
      {"input longer than announced", NEMB_ERR_INVALID_ARGUMENT,
       encrypt_with(3 * 65536 - 1, alice().identity)},
      {"announced above the stream limit", NEMB_ERR_TOO_LARGE,
       encrypt_with(NEMB_MAX_STREAM_PLAINTEXT_BYTES + 1, nullptr)},
      {"a sender without a rewind callback", NEMB_ERR_INVALID_ARGUMENT,
       [&](MemoryInput& in, MemoryOutput& out) {
         // The rewind callback is null here and a sender is given. The next cases also pass a null
         // rewind but no sender, and fail for another reason.
         return nemb_encrypt_stream(read_memory, nullptr, &in, NEMB_LENGTH_UNKNOWN, to_bob.data(),
                                    1, nullptr, nullptr, alice().identity, write_memory, &out);
       }},
      {"no read callback", NEMB_ERR_INVALID_ARGUMENT,
       [&](MemoryInput& in, MemoryOutput& out) {
         return nemb_encrypt_stream(nullptr, nullptr, &in, NEMB_LENGTH_UNKNOWN, to_bob.data(), 1,
                                    nullptr, nullptr, nullptr, write_memory, &out);
       }},
      {"no write callback", NEMB_ERR_INVALID_ARGUMENT,
       [&](MemoryInput& in, MemoryOutput&) {
         return nemb_encrypt_stream(read_memory, nullptr, &in, NEMB_LENGTH_UNKNOWN, to_bob.data(),
                                    1, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"65 recipients", NEMB_ERR_INVALID_ARGUMENT,
       [&](MemoryInput& in, MemoryOutput& out) {
         // Just one key lies behind the pointer, so the count of 65 has to be refused before a
         // second key is read.
         return nemb_encrypt_stream(read_memory, nullptr, &in, NEMB_LENGTH_UNKNOWN, to_bob.data(),
                                    NEMB_MAX_RECIPIENTS + 1, nullptr, nullptr, nullptr,
                                    write_memory, &out);
       }},
      {"decryption with no key", NEMB_ERR_INVALID_ARGUMENT,
       [&](MemoryInput& in, MemoryOutput& out) {
         return nemb_decrypt_stream(read_memory, &in, nullptr, nullptr, 0, write_memory, &out,
                                    nullptr, nullptr, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInput in{plaintext};
    MemoryOutput out;
    EXPECT_EQ(c.call(in, out), c.code);
    // Nothing written before a failure ever opens.
    EXPECT_NE(decrypt_verified(out.bytes, bob().key, Bytes()).code, NEMB_OK);
  }

  // Decryption: a failed read, a failed write, and a cut stream.
  MemoryInput in{plaintext};
  MemoryOutput container;
  ASSERT_EQ(encrypt_with(NEMB_LENGTH_UNKNOWN, nullptr)(in, container), NEMB_OK);
  // Hits the first read, an early one and a late one. The container is longer than 196608 bytes
  // and a read returns at most 1000, so at least 197 reads are needed and call 150 is reached.
  for (const size_t fail_read : {size_t{0}, size_t{3}, size_t{150}}) {
    MemoryInput input{container.bytes};
    input.fail_read = fail_read;
    MemoryOutput out;
    EXPECT_EQ(nemb_decrypt_stream(read_memory, &input, bob().key, nullptr, 0, write_memory, &out,
                                  nullptr, nullptr, nullptr),
              NEMB_ERR_INTERNAL);
  }
  MemoryOutput failing;
  // The first write succeeds and the second fails, so the error arises when some plaintext is
  // already out.
  failing.fail_write = 1;
  EXPECT_EQ(decrypt_streamed(container.bytes, bob().key, Bytes(), &failing).code,
            NEMB_ERR_INTERNAL);
  // A full chunk takes 65536 + 21 = 65557 bytes in the container, so this removes exactly the last
  // one and leaves a stream that ends on a chunk border.
  const Bytes cut(container.bytes.begin(), container.bytes.end() - 65557);
  MemoryOutput partial;
  EXPECT_EQ(decrypt_streamed(cut, bob().key, Bytes(), &partial).code, NEMB_ERR_MALFORMED);
  // The two chunks before the cut were delivered although the call failed. A streaming caller must
  // therefore not treat its output as complete until the call returns NEMB_OK.
  EXPECT_EQ(partial.bytes, Bytes(plaintext.begin(), plaintext.begin() + 2 * 65536));
}

// inspect returns the description of a container, or the code when there is none.
struct Inspected {
  int32_t code = NEMB_OK;
  NembContainerInfo info{};
};

// Returns the code unchecked, so the same helper serves containers that are refused; info then
// keeps its zeros unless the export writes to it.
Inspected inspect(const Bytes& container) {
  Inspected out;
  out.code = nemb_inspect_container(container.data(), container.size(), &out.info);
  return out;
}

TEST(Inspection, DescribesContainersWithoutAKey) {
  // Two full chunks and 7 bytes more, so the last chunk is a short one and the count must be 3.
  const Bytes plaintext = pattern(2 * 65536 + 7);
  const Bytes signed_container =
      encrypt_signed(plaintext, bob().recipient_public, alice().identity);
  Bytes two = alice().recipient_public;
  two.insert(two.end(), bob().recipient_public.begin(), bob().recipient_public.end());
  NembBuffer buffer = nemb_buffer_empty();
  // A null plaintext with length 0 is a valid empty message, and null is accepted for the name and
  // label.
  ASSERT_EQ(nemb_encrypt(nullptr, 0, two.data(), 2, nullptr, nullptr, &buffer), NEMB_OK);
  const Bytes empty_container = take(buffer);

  const Inspected s = inspect(signed_container);
  ASSERT_EQ(s.code, NEMB_OK);
  EXPECT_EQ(s.info.version_byte, 1u);
  EXPECT_EQ(s.info.is_signed, 1u);
  EXPECT_EQ(s.info.recipient_count, 1u);
  EXPECT_EQ(s.info.chunk_count, 3u);
  EXPECT_EQ(s.info.plaintext_len, plaintext.size());
  EXPECT_EQ(s.info.header_len + s.info.payload_len, signed_container.size());
  // The payload is a 16-byte salt, the plaintext, and 21 bytes for each of the three chunks: 16 +
  // 131079 + 63 = 131158.
  EXPECT_EQ(s.info.payload_len, 16 + plaintext.size() + 3 * 21);
  EXPECT_EQ(s.info.payload_state, uint32_t{NEMB_PAYLOAD_COMPLETE});

  const Inspected e = inspect(empty_container);
  ASSERT_EQ(e.code, NEMB_OK);
  EXPECT_EQ(e.info.is_signed, 0u);
  EXPECT_EQ(e.info.recipient_count, 2u);
  // Even an empty message has one chunk, so a container with none is incomplete.
  EXPECT_EQ(e.info.chunk_count, 1u);
  EXPECT_EQ(e.info.plaintext_len, 0u);
  EXPECT_EQ(e.info.payload_state, uint32_t{NEMB_PAYLOAD_COMPLETE});

  // The cut positions below are built from the reported header length, so they follow the header
  // if its size changes.
  const size_t header_len = static_cast<size_t>(s.info.header_len);
  const auto cut = [&](size_t size) {
    return Bytes(signed_container.begin(), signed_container.begin() + static_cast<long>(size));
  };
  Bytes appended = signed_container;
  appended.push_back(0);
  Bytes bad_kind = signed_container;
  // The byte after the 16-byte salt is the kind of the first chunk. Spoiling it makes the walk
  // stop there, with no chunk counted.
  bad_kind[header_len + 16] = 3;
  Bytes bad_magic = signed_container;
  bad_magic[0] ^= 1;
  struct Case {
    const char* name;
    Bytes container;
    int32_t code;
    // State and chunk count are compared only when the code is NEMB_OK; the refused cases carry
    // zeros as fillers.
    uint32_t state;
    uint64_t chunks;
  };
  // Damage in the payload is described, not refused: the call succeeds and the state tells a
  // missing end from wrong bytes, while the chunk count gives the whole chunks before that point.
  // With 100 bytes of the second chunk present the count is 1; with a byte appended after the last
  // chunk it is 3. A container needs enough of its start to be recognized, so 15 bytes are
  // refused.
  const Case cases[] = {
      {"cut inside the header", cut(header_len - 1), NEMB_OK, NEMB_PAYLOAD_CUT_SHORT, 0},
      {"cut inside the payload salt", cut(header_len + 15), NEMB_OK, NEMB_PAYLOAD_CUT_SHORT, 0},
      {"cut inside the second chunk", cut(header_len + 16 + 65557 + 100), NEMB_OK,
       NEMB_PAYLOAD_CUT_SHORT, 1},
      {"last chunk removed", cut(header_len + 16 + 2 * 65557), NEMB_OK, NEMB_PAYLOAD_CUT_SHORT, 2},
      {"a byte appended", appended, NEMB_OK, NEMB_PAYLOAD_MALFORMED, 3},
      {"a bad chunk kind", bad_kind, NEMB_OK, NEMB_PAYLOAD_MALFORMED, 0},
      {"a wrong magic", bad_magic, NEMB_ERR_MALFORMED, 0, 0},
      {"15 bytes", cut(15), NEMB_ERR_MALFORMED, 0, 0},
      {"empty", Bytes(), NEMB_ERR_MALFORMED, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inspected i = inspect(c.container);
    ASSERT_EQ(i.code, c.code);
    if (c.code == NEMB_OK) {
      EXPECT_EQ(i.info.payload_state, c.state);
      EXPECT_EQ(i.info.chunk_count, c.chunks);
      // The signed flag is readable in each accepted case, even when the header lacks its last
      // byte.
      EXPECT_EQ(i.info.is_signed, 1u);
    }
  }
  NembContainerInfo untouched{};
  // The value 77 is a marker: if a refused call cleared or filled the struct, it would be gone.
  untouched.chunk_count = 77;
  EXPECT_EQ(nemb_inspect_container(bad_magic.data(), bad_magic.size(), &untouched),
            NEMB_ERR_MALFORMED);
  EXPECT_EQ(untouched.chunk_count, 77u);
  EXPECT_EQ(nemb_inspect_container(signed_container.data(), signed_container.size(), nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
}

// PositionedInput is the context of read_positioned: a container in memory, read where asked,
// counting the calls and the bytes given; a read can be made to fail, to end early, to claim more
// than it was given room for, or to give at most `piece` bytes at a time.
struct PositionedInput {
  Bytes bytes;
  size_t calls = 0;
  uint64_t given = 0;
  size_t fail_call = SIZE_MAX;
  bool overclaim = false;
  size_t piece = SIZE_MAX;
};

int32_t read_positioned(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<PositionedInput*>(ctx);
  if (in->calls++ == in->fail_call) {
    return 1;
  }
  const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, in->bytes.size()));
  const size_t n = std::min({capacity, in->bytes.size() - from, in->piece});
  std::copy_n(in->bytes.begin() + static_cast<std::ptrdiff_t>(from), n, buf);
  in->given += n;
  *got = in->overclaim ? capacity + 1 : n;
  return 0;
}

// InspectedAt is what nemb_inspect_container_at gave, with its detail.
struct InspectedAt {
  int32_t code = NEMB_OK;
  NembContainerInfo info{};
  NembDetail detail{};
};

// The value out_info carries into a call that must leave it alone.
NembContainerInfo info_sentinel() {
  NembContainerInfo info{};
  info.chunk_count = 77;
  info.payload_state = 99;
  return info;
}

InspectedAt inspect_at(PositionedInput& in, uint64_t length) {
  InspectedAt out;
  out.info = info_sentinel();
  out.detail = {12345, 6789};
  out.code = nemb_inspect_container_at(read_positioned, &in, length, &out.info, &out.detail);
  return out;
}

void expect_same_info(const NembContainerInfo& a, const NembContainerInfo& b) {
  EXPECT_EQ(a.version_byte, b.version_byte);
  EXPECT_EQ(a.is_signed, b.is_signed);
  EXPECT_EQ(a.recipient_count, b.recipient_count);
  EXPECT_EQ(a.header_len, b.header_len);
  EXPECT_EQ(a.payload_len, b.payload_len);
  EXPECT_EQ(a.chunk_count, b.chunk_count);
  EXPECT_EQ(a.plaintext_len, b.plaintext_len);
  EXPECT_EQ(a.payload_state, b.payload_state);
}

TEST(Inspection, InPlaceAgreesWithTheWholeBuffer) {
  const Bytes plaintext = pattern(2 * 65536 + 7);
  const Bytes whole = encrypt_signed(plaintext, bob().recipient_public, alice().identity);
  NembContainerInfo info{};
  ASSERT_EQ(nemb_inspect_container(whole.data(), whole.size(), &info), NEMB_OK);
  const size_t header = static_cast<size_t>(info.header_len);
  const size_t chunks = header + 16;  // the first chunk's head
  const size_t record = 65557;        // a full chunk: head, 65536 bytes and the tag

  const auto cut = [&](size_t size) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const auto changed = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
    Bytes out = whole;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
  };
  const auto appended = [&](const Bytes& more) {
    Bytes out = whole;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes container;
  };
  const Case cases[] = {
      {"complete", whole},
      {"empty", Bytes()},
      {"one byte", cut(1)},
      {"cut inside the prefix", cut(15)},
      {"the prefix alone", cut(16)},
      {"cut inside the header", cut(header - 1)},
      {"the header alone", cut(header)},
      {"cut inside the payload salt", cut(header + 15)},
      {"the payload salt, no chunk", cut(chunks)},
      {"cut inside the first chunk head", cut(chunks + 3)},
      {"the first chunk head alone", cut(chunks + 5)},
      {"cut inside the first chunk", cut(chunks + 100)},
      {"after a chunk that is not final", cut(chunks + record)},
      {"cut inside the second chunk head", cut(chunks + record + 1)},
      {"cut one byte short", cut(whole.size() - 1)},
      {"a byte appended", appended({0})},
      {"a chunk head appended", appended({2, 0, 0, 0, 17})},
      {"the final chunk twice", appended(Bytes(whole.end() - 28, whole.end()))},
      {"a chunk of kind 0", changed(chunks, {0})},
      {"a chunk of kind 3", changed(chunks + record, {3})},
      {"a full chunk one byte short", changed(chunks, {1, 0, 1, 0, 0x0f})},
      {"a final chunk in place of a full one", changed(chunks, {2, 0, 1, 0, 0x10})},
      {"a final chunk longer than a full one", changed(chunks + 2 * record, {2, 0, 1, 0, 0x11})},
      {"an empty final chunk after the first", changed(chunks + 2 * record, {2, 0, 0, 0, 0x10})},
      {"a wrong magic", changed(0, {'X'})},
      {"a reserved prefix byte", changed(8, {1})},
      {"a header that does not decode", changed(16, {0xff})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembContainerInfo expected{};
    const int32_t expected_code =
        nemb_inspect_container(c.container.data(), c.container.size(), &expected);
    for (const size_t piece : {SIZE_MAX, size_t{1}, size_t{4096}}) {
      SCOPED_TRACE(piece);
      PositionedInput in{c.container};
      in.piece = piece;
      const InspectedAt at = inspect_at(in, c.container.size());
      ASSERT_EQ(at.code, expected_code);
      if (at.code == NEMB_OK) {
        expect_same_info(at.info, expected);
        EXPECT_EQ(at.detail.reason, uint32_t{NEMB_REASON_NONE});
        // The prefix, the header and the chunk heads are read, and nothing else.
        if (expected.header_len <= c.container.size()) {
          EXPECT_LE(in.given, expected.header_len + 5 * (expected.chunk_count + 1));
        }
      } else {
        expect_same_info(at.info, info_sentinel());
        EXPECT_EQ(at.code, NEMB_ERR_MALFORMED);
        EXPECT_TRUE(at.detail.reason == NEMB_REASON_HEADER_CUT_SHORT ||
                    at.detail.reason == NEMB_REASON_NOT_A_CONTAINER ||
                    at.detail.reason == NEMB_REASON_HEADER_MALFORMED)
            << at.detail.reason;
      }
    }
  }

  // A complete container is read exactly where the description needs it.
  PositionedInput in{whole};
  ASSERT_EQ(inspect_at(in, whole.size()).code, NEMB_OK);
  EXPECT_EQ(in.given, info.header_len + 5 * info.chunk_count);
  EXPECT_EQ(in.calls, 2 + info.chunk_count);
}

TEST(Inspection, InPlaceReadFailures) {
  const Bytes whole =
      encrypt_signed(pattern(2 * 65536 + 7), bob().recipient_public, alice().identity);
  NembContainerInfo info{};
  ASSERT_EQ(nemb_inspect_container(whole.data(), whole.size(), &info), NEMB_OK);
  const size_t second_head = static_cast<size_t>(info.header_len) + 16 + 65557;
  const auto cut = [&](size_t size) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  };
  struct Case {
    const char* name;
    PositionedInput in;
    uint64_t length;
    int32_t code;
    uint32_t reason;
  };
  const Case cases[] = {
      {"the prefix fails",
       {whole, 0, 0, 0},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"the header fails",
       {whole, 0, 0, 1},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"a chunk head fails",
       {whole, 0, 0, 3},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"a claim past the room",
       {whole, 0, 0, SIZE_MAX, true},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"an input that ends inside the header",
       {Bytes(whole.begin(), whole.begin() + 100)},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"an input that ends inside a chunk head",
       {cut(second_head + 2)},
       whole.size(),
       NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"a length above the limit",
       {whole},
       NEMB_MAX_STREAM_CONTAINER_BYTES + 1,
       NEMB_ERR_INVALID_ARGUMENT,
       NEMB_REASON_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PositionedInput in = c.in;
    const InspectedAt at = inspect_at(in, c.length);
    EXPECT_EQ(at.code, c.code);
    EXPECT_EQ(at.detail.reason, c.reason);
    expect_same_info(at.info, info_sentinel());
  }

  // The arguments are checked before anything is read.
  PositionedInput in{whole};
  info = info_sentinel();
  NembDetail detail{};
  EXPECT_EQ(nemb_inspect_container_at(nullptr, &in, whole.size(), &info, &detail),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_ARGUMENT});
  EXPECT_EQ(nemb_inspect_container_at(read_positioned, &in, whole.size(), nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(in.calls, 0u);
  expect_same_info(info, info_sentinel());
}

}  // namespace
