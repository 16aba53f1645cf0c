// The signature family through the C interface: signing identities, message signatures and
// challenge-response.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

// 1984 bytes: 32 for the Ed25519 key, which comes first, and 1952 for the ML-DSA-65 key. The cases
// named 1983 and 1985 below are one byte off this size.
constexpr size_t kPublicKeySize = NEMB_HYBRID_PUBLIC_KEY_BYTES;
// 3373 bytes: the 64-byte Ed25519 signature followed by 3309 bytes of ML-DSA-65.
constexpr size_t kSignatureSize = NEMB_HYBRID_SIGNATURE_BYTES;
// The largest time value, used to drive issue time plus lifetime over the end of 64 bits.
constexpr uint64_t kMax = UINT64_MAX;

// Takes the characters without a terminator. A string literal passed here ends at its first zero
// byte.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes seed_of(uint8_t fill) { return Bytes(32, fill); }

// The caller owns the returned handle and must free it. If the open fails the expectation is
// recorded and the null from the line below is returned.
NembSigningIdentity* open_seed(const Bytes& seed, const char* passphrase = nullptr) {
  NembSigningIdentity* identity = nullptr;
  EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), passphrase, &identity), NEMB_OK);
  return identity;
}

Bytes public_key_of(const NembSigningIdentity* identity) {
  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_signing_identity_public(identity, &buffer), NEMB_OK);
  EXPECT_EQ(buffer.len, kPublicKeySize);
  // The export hands out a buffer with no spare room, so capacity and length must agree.
  // sign_message, new_challenge and answer check the same.
  EXPECT_EQ(buffer.capacity, buffer.len);
  return take(buffer);
}

// Signs and checks that the result has the one fixed size. Success is expected, so contexts that
// start with "NEMB/" and oversized ones must go to the export directly. An empty context or
// message is fine, even if its data pointer is null.
Bytes sign_message(const NembSigningIdentity* identity, const Bytes& context,
                   const Bytes& message) {
  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_sign_message(identity, context.data(), context.size(), message.data(),
                              message.size(), &buffer),
            NEMB_OK);
  EXPECT_EQ(buffer.len, kSignatureSize);
  EXPECT_EQ(buffer.capacity, buffer.len);
  return take(buffer);
}

// Hands back the code without an expectation, because many tests want a particular refusal.
int32_t verify_message(const Bytes& key, const Bytes& context, const Bytes& message,
                       const Bytes& signature) {
  return nemb_verify_message(key.data(), key.size(), context.data(), context.size(), message.data(),
                             message.size(), signature.data(), signature.size());
}

// A fixture with one identity opened from a raw seed.
class SignAbi : public testing::Test {
 protected:
  // Runs once for the whole suite, not before each test. The tests share this identity, so none of
  // them may free it or write to the public key; those that need a damaged key copy it first.
  static void SetUpTestSuite() {
    identity_ = open_seed(seed_of(0x17));
    // The key is read from the identity just opened, so the order of these two lines matters.
    public_key_ = new Bytes(public_key_of(identity_));
  }
  static void TearDownTestSuite() {
    nemb_signing_identity_free(identity_);
    delete public_key_;
  }

  static NembSigningIdentity* identity_;
  static Bytes* public_key_;
};

// The static members are only declared in the class; these definitions give them storage.
NembSigningIdentity* SignAbi::identity_ = nullptr;
Bytes* SignAbi::public_key_ = nullptr;

// ---- Signing identities ----

TEST(SigningIdentityAbi, RawSeedGivesTheSameKeyEveryTime) {
  // Two separate handles from the same seed must agree, which shows that the key depends on the
  // seed and on nothing drawn at opening time.
  NembSigningIdentity* first = open_seed(seed_of(1));
  NembSigningIdentity* again = open_seed(seed_of(1));
  // A passphrase is ignored for a raw seed.
  NembSigningIdentity* with_passphrase = open_seed(seed_of(1), "unused passphrase");
  // A different seed must give a different key; otherwise a constant answer would satisfy the
  // comparisons below.
  NembSigningIdentity* other = open_seed(seed_of(2));
  const Bytes key = public_key_of(first);
  // Reading the public key a second time from the same handle shows that the call does not use the
  // identity up.
  EXPECT_EQ(public_key_of(first), key);
  EXPECT_EQ(public_key_of(again), key);
  EXPECT_EQ(public_key_of(with_passphrase), key);
  EXPECT_NE(public_key_of(other), key);
  for (NembSigningIdentity* identity : {first, again, with_passphrase, other}) {
    nemb_signing_identity_free(identity);
  }
  // Freeing null must do nothing.
  nemb_signing_identity_free(nullptr);
}

// Pins which code wins for unusable input. Up to 4096 bytes that are neither a 32-byte seed nor a
// key file give NEMB_ERR_NOT_KEY_FILE; 4097 bytes, a null pointer with a length, and a passphrase
// that is not UTF-8 are argument errors.
TEST(SigningIdentityAbi, OpenFailures) {
  const Bytes seed = seed_of(3);
  const Bytes short_seed(31, 3);
  const Bytes long_seed(33, 3);
  const Bytes too_long(4097, 3);
  const Bytes at_limit(4096, 3);
  Bytes key_file_prefix = seed;
  // Only the eight characters are copied, without the terminator. The result has the length of a
  // raw seed but starts like a key file, and the missing passphrase error in the table shows that
  // the prefix decides over the length.
  std::memcpy(key_file_prefix.data(), "NEMB-KEY", 8);
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t len;
    const char* passphrase;
    int32_t code;
  };
  // The passphrase is checked even beside a raw seed, where its content is not used. The bytes ED
  // A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow. Null data with length 0
  // counts as empty input, so it is "not a key file" and not an argument error.
  const Case cases[] = {
      {"31 bytes", short_seed.data(), 31, nullptr, NEMB_ERR_NOT_KEY_FILE},
      {"33 bytes", long_seed.data(), 33, nullptr, NEMB_ERR_NOT_KEY_FILE},
      {"33 bytes with a passphrase", long_seed.data(), 33, "pass", NEMB_ERR_NOT_KEY_FILE},
      {"empty with null data", nullptr, 0, nullptr, NEMB_ERR_NOT_KEY_FILE},
      {"4096 bytes", at_limit.data(), 4096, nullptr, NEMB_ERR_NOT_KEY_FILE},
      {"4097 bytes", too_long.data(), 4097, nullptr, NEMB_ERR_INVALID_ARGUMENT},
      {"null data with a length", nullptr, 32, nullptr, NEMB_ERR_INVALID_ARGUMENT},
      {"passphrase 0xFF with a raw seed", seed.data(), 32, "ab\xff", NEMB_ERR_INVALID_ARGUMENT},
      {"passphrase with a surrogate", seed.data(), 32, "\xed\xa0\x80", NEMB_ERR_INVALID_ARGUMENT},
      {"key file prefix without a passphrase", key_file_prefix.data(), 32, nullptr,
       NEMB_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A made-up non-null address that is compared and never dereferenced. It shows that a failed
    // open neither stores a handle nor resets the caller's pointer to null.
    NembSigningIdentity* sentinel = reinterpret_cast<NembSigningIdentity*>(uintptr_t{0x5a5a});
    NembSigningIdentity* identity = sentinel;
    EXPECT_EQ(nemb_signing_identity_open(c.data, c.len, c.passphrase, &identity), c.code);
    EXPECT_EQ(identity, sentinel);
  }
  EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
}

// Follows a generated identity file through opening and use, then shows how the same call treats a
// recipient file and damaged copies.
TEST(SigningIdentityAbi, KeyFiles) {
  const char* passphrase = "correct horse battery";
  NembBuffer file_buffer = nemb_buffer_empty();
  ASSERT_EQ(nemb_identity_generate(passphrase, &file_buffer), NEMB_OK);
  const Bytes identity_file = take(file_buffer);

  NembSigningIdentity* first = nullptr;
  NembSigningIdentity* second = nullptr;
  ASSERT_EQ(
      nemb_signing_identity_open(identity_file.data(), identity_file.size(), passphrase, &first),
      NEMB_OK);
  ASSERT_EQ(
      nemb_signing_identity_open(identity_file.data(), identity_file.size(), passphrase, &second),
      NEMB_OK);
  const Bytes key = public_key_of(first);
  EXPECT_EQ(public_key_of(second), key);
  // Signs with the second handle and verifies under the key read from the first, so the two
  // openings are shown to hold the same secret as well as the same public key.
  const Bytes signature = sign_message(second, text_bytes("ctx"), text_bytes("m"));
  EXPECT_EQ(verify_message(key, text_bytes("ctx"), text_bytes("m"), signature), NEMB_OK);
  nemb_signing_identity_free(first);
  nemb_signing_identity_free(second);

  // A recipient key file opens with nemb_secret_key_open but is not a signing identity.
  NembSecretKey* secret = nullptr;
  NembBuffer unused = nemb_buffer_empty();
  ASSERT_EQ(nemb_keypair_generate(&secret, &unused), NEMB_OK);
  // The public half of the recipient key is not needed, but the buffer still belongs to the caller
  // and has to be freed.
  nemb_buffer_free(&unused);
  ASSERT_EQ(nemb_secret_key_protect(secret, passphrase, &file_buffer), NEMB_OK);
  // The handle is released before the variable is reused for the reopened key two steps below;
  // otherwise the first key would leak.
  nemb_secret_key_free(secret);
  const Bytes recipient_file = take(file_buffer);
  // Opening the file as a secret key proves that it is intact, so the later refusal as a signing
  // identity comes from its kind.
  ASSERT_EQ(nemb_secret_key_open(recipient_file.data(), recipient_file.size(), passphrase, &secret),
            NEMB_OK);
  nemb_secret_key_free(secret);

  Bytes truncated = identity_file;
  // The file has 95 bytes; with one gone it no longer has the size its version calls for.
  truncated.pop_back();
  Bytes wrong_kind = identity_file;
  // Byte 46 holds the kind of key. The value 3 is refused as malformed, while the intact recipient
  // file is well formed and merely the wrong kind for this call.
  wrong_kind[46] = 3;
  Bytes future_version = identity_file;
  // Byte 8, right after the eight-byte magic, is the version. An unknown version gives
  // NEMB_ERR_NOT_KEY_FILE, a known one with a bad body NEMB_ERR_MALFORMED.
  future_version[8] = 3;
  // These inputs are as long as a raw seed and carry the magic, so they must be judged as key
  // files: versions 1 and 2 are known and the rest is too short, version 7 is unknown. Taking them
  // as seeds would silently open an unrelated identity.
  Bytes magic_32(32, 0);
  std::memcpy(magic_32.data(), "NEMB-KEY", 8);
  Bytes magic_32_v1 = magic_32;
  magic_32_v1[8] = 1;
  Bytes magic_32_v2 = magic_32;
  magic_32_v2[8] = 2;
  Bytes magic_32_v7 = magic_32;
  magic_32_v7[8] = 7;
  struct Case {
    const char* name;
    const Bytes* data;
    const char* passphrase;
    int32_t code;
  };
  // Except for the recipient file and the wrong passphrase, each entry fails on form alone. A
  // missing passphrase is reported before the body is judged: the 32 bytes of version 2 give an
  // argument error without one and NEMB_ERR_MALFORMED with one.
  const Case cases[] = {
      {"recipient file", &recipient_file, passphrase, NEMB_ERR_NOT_KEY_FILE},
      {"wrong passphrase", &identity_file, "correct horse battery!", NEMB_ERR_BAD_PASSPHRASE},
      {"null passphrase", &identity_file, nullptr, NEMB_ERR_INVALID_ARGUMENT},
      {"passphrase 0xFF", &identity_file, "correct\xff", NEMB_ERR_INVALID_ARGUMENT},
      {"94 bytes of a version-2 file", &truncated, passphrase, NEMB_ERR_MALFORMED},
      {"kind byte 3", &wrong_kind, passphrase, NEMB_ERR_MALFORMED},
      {"version 3", &future_version, passphrase, NEMB_ERR_NOT_KEY_FILE},
      {"32 bytes with the magic, version 1", &magic_32_v1, passphrase, NEMB_ERR_MALFORMED},
      {"32 bytes with the magic, version 2", &magic_32_v2, passphrase, NEMB_ERR_MALFORMED},
      {"32 bytes with the magic, version 7", &magic_32_v7, passphrase, NEMB_ERR_NOT_KEY_FILE},
      {"32 bytes with the magic, no passphrase", &magic_32_v2, nullptr, NEMB_ERR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembSigningIdentity* sentinel = reinterpret_cast<NembSigningIdentity*>(uintptr_t{0x5a5a});
    NembSigningIdentity* identity = sentinel;
    EXPECT_EQ(nemb_signing_identity_open(c.data->data(), c.data->size(), c.passphrase, &identity),
              c.code);
    EXPECT_EQ(identity, sentinel);
  }
}

// Both pointers are required. With a null identity the buffer must stay empty.
TEST_F(SignAbi, PublicKeyArguments) {
  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_signing_identity_public(nullptr, &buffer), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(nemb_signing_identity_public(identity_, nullptr), NEMB_ERR_INVALID_ARGUMENT);
}

// ---- Message signatures ----

TEST_F(SignAbi, EmptyContextAndMessageRoundTrip) {
  NembBuffer buffer = nemb_buffer_empty();
  ASSERT_EQ(nemb_sign_message(identity_, nullptr, 0, nullptr, 0, &buffer), NEMB_OK);
  const Bytes signature = take(buffer);
  ASSERT_EQ(signature.size(), kSignatureSize);
  EXPECT_EQ(nemb_verify_message(public_key_->data(), public_key_->size(), nullptr, 0, nullptr, 0,
                                signature.data(), signature.size()),
            NEMB_OK);
}

// The same identity, context and message must give identical bytes, so neither half of the
// signature may mix in fresh randomness.
TEST_F(SignAbi, DeterministicSignatures) {
  const Bytes context = text_bytes("app v1");
  const Bytes message = text_bytes("hello");
  EXPECT_EQ(sign_message(identity_, context, message), sign_message(identity_, context, message));
}

// Both halves have to verify, so damage in either one must be enough to refuse the whole
// signature, and with the same code.
TEST_F(SignAbi, AnySingleByteChangeOrSwapFails) {
  const Bytes context = text_bytes("app v1");
  const Bytes message = text_bytes("the message");
  const Bytes signature = sign_message(identity_, context, message);
  ASSERT_EQ(verify_message(*public_key_, context, message, signature), NEMB_OK);

  // Every byte of the Ed25519 half (R and S), then positions across the ML-DSA-65 half (c̃, z
  // and the hint), ending with its last bytes.
  std::vector<size_t> positions;
  // The first 64 bytes are covered without gaps.
  for (size_t i = 0; i < 64; ++i) {
    positions.push_back(i);
  }
  // Steps of 41 through the remaining 3309 bytes give 81 positions, from 64 to 3344, which keeps
  // the number of verifications low.
  for (size_t i = 64; i < kSignatureSize; i += 41) {
    positions.push_back(i);
  }
  // The stepping stops at 3344, so the last eight bytes, 3365 to 3372, are added by hand.
  for (size_t i = kSignatureSize - 8; i < kSignatureSize; ++i) {
    positions.push_back(i);
  }
  for (const size_t pos : positions) {
    SCOPED_TRACE(pos);
    Bytes bad = signature;
    // Flips one bit and keeps the length, so the refusal comes from verification and not from the
    // size check.
    bad[pos] ^= 0x04;
    EXPECT_EQ(verify_message(*public_key_, context, message, bad), NEMB_ERR_AUTHENTICATION);
  }

  // Exchanging the halves keeps both the length and the set of bytes; what fails is that each half
  // is checked by its position.
  Bytes swapped(signature.begin() + 64, signature.end());
  swapped.insert(swapped.end(), signature.begin(), signature.begin() + 64);
  EXPECT_EQ(verify_message(*public_key_, context, message, swapped), NEMB_ERR_AUTHENTICATION);
}

// Changes one input at a time against a valid signature: the context, the message and the key. The
// replacements for context and message keep their lengths, so content must matter and not just
// size.
TEST_F(SignAbi, VerifyRefusesOtherInputs) {
  const Bytes context = text_bytes("ctx");
  const Bytes message = text_bytes("message");
  const Bytes signature = sign_message(identity_, context, message);
  NembSigningIdentity* other = open_seed(seed_of(0x18));
  // The key is copied out before the identity is freed, so it may be used afterwards.
  const Bytes other_key = public_key_of(other);
  nemb_signing_identity_free(other);

  EXPECT_EQ(verify_message(*public_key_, text_bytes("ctX"), message, signature),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(verify_message(*public_key_, context, text_bytes("messagf"), signature),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(verify_message(other_key, context, message, signature), NEMB_ERR_AUTHENTICATION);
  // The two-byte context "ct" with a message starting with "x" frames differently.
  EXPECT_EQ(verify_message(*public_key_, text_bytes("ct"), text_bytes("xmessage"), signature),
            NEMB_ERR_AUTHENTICATION);
}

// Contexts that begin with the five bytes "NEMB/" are kept for the library's own signatures, such
// as challenge answers; a caller who could use them might produce one by signing a plain message.
TEST_F(SignAbi, ReservedContexts) {
  const Bytes message = text_bytes("m");
  struct Case {
    std::string context;
    int32_t code;
  };
  // The comparison is by exact bytes and at the start only: without the slash, in another case, or
  // after a leading "x" the context is an ordinary one. "NEMB/" alone is already reserved.
  const Case cases[] = {
      {"NEMB/", NEMB_ERR_INVALID_ARGUMENT},
      {"NEMB/0.5 challenge", NEMB_ERR_INVALID_ARGUMENT},
      {"NEMB/1.0 checkpoint", NEMB_ERR_INVALID_ARGUMENT},
      {"NEMB", NEMB_OK},
      {"nemb/", NEMB_OK},
      {"NEMb/0.5 challenge", NEMB_OK},
      {"xNEMB/", NEMB_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    NembBuffer buffer = nemb_buffer_empty();
    EXPECT_EQ(nemb_sign_message(identity_, reinterpret_cast<const uint8_t*>(c.context.data()),
                                c.context.size(), message.data(), message.size(), &buffer),
              c.code);
    if (c.code == NEMB_OK) {
      // The buffer is taken only on success, when it holds a signature; in the other branch it
      // must still be empty.
      EXPECT_EQ(verify_message(*public_key_, text_bytes(c.context), message, take(buffer)),
                NEMB_OK);
    } else {
      EXPECT_EQ(buffer.data, nullptr);
    }
  }
}

// Tells apart a key that cannot be parsed and one that parses but cannot verify. Both keys replace
// just the first 32 bytes, so the ML-DSA-65 part stays valid.
TEST_F(SignAbi, NonCanonicalEd25519KeyIsNotAKey) {
  const Bytes signature = sign_message(identity_, {}, text_bytes("m"));
  Bytes key = *public_key_;
  // y = 2^255 − 18, not below p.
  key[0] = 0xee;
  std::memset(key.data() + 1, 0xff, 30);
  // The top bit of the last byte is the sign of x and not part of y, so 7f and not ff is the
  // largest value here.
  key[31] = 0x7f;
  EXPECT_EQ(verify_message(key, {}, text_bytes("m"), signature), NEMB_ERR_NOT_KEY_FILE);
  // The neutral element parses (small order) and then fails verification.
  std::memset(key.data(), 0, 32);
  key[0] = 1;
  EXPECT_EQ(verify_message(key, {}, text_bytes("m"), signature), NEMB_ERR_AUTHENTICATION);
}

// A context may have 4096 bytes and a message 1 GiB. Signing and verifying must draw the line at
// the same place, or a signature could be made that cannot be checked.
TEST_F(SignAbi, SizeLimits) {
  const Bytes ctx_at_limit(4096, 'c');
  const Bytes ctx_over(4097, 'c');
  const Bytes message = text_bytes("m");
  const Bytes signature = sign_message(identity_, ctx_at_limit, message);
  EXPECT_EQ(verify_message(*public_key_, ctx_at_limit, message, signature), NEMB_OK);

  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_sign_message(identity_, ctx_over.data(), ctx_over.size(), message.data(),
                              message.size(), &buffer),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(verify_message(*public_key_, ctx_over, message, signature), NEMB_ERR_INVALID_ARGUMENT);
  // One byte above 1 GiB is refused before the message is read.
  const size_t over = (size_t{1} << 30) + 1;
  EXPECT_EQ(nemb_sign_message(identity_, nullptr, 0, message.data(), over, &buffer),
            NEMB_ERR_INVALID_ARGUMENT);
  // Just one byte lies behind the pointer, so the length has to be refused before the message is
  // touched here as well.
  EXPECT_EQ(nemb_verify_message(public_key_->data(), public_key_->size(), nullptr, 0,
                                message.data(), over, signature.data(), signature.size()),
            NEMB_ERR_INVALID_ARGUMENT);
  // Neither refused signing call may have written to the buffer.
  EXPECT_EQ(buffer.data, nullptr);
}

TEST_F(SignAbi, MessageOfExactlyOneGibibyteIsAnArgument) {
  // A key that does not parse gives 3 after the argument checks and before the message is read,
  // so the pointer may front a much shorter buffer here.
  const Bytes signature = sign_message(identity_, {}, text_bytes("m"));
  Bytes bad_key = *public_key_;
  bad_key[0] = 2;  // y = 2 is not on the curve
  std::memset(bad_key.data() + 1, 0, 31);
  const uint8_t byte = 0;
  // The size is exactly the limit. The answer NEMB_ERR_NOT_KEY_FILE shows that the length passed
  // the argument checks; one byte more gives an argument error in SizeLimits.
  EXPECT_EQ(nemb_verify_message(bad_key.data(), bad_key.size(), nullptr, 0, &byte, size_t{1} << 30,
                                signature.data(), signature.size()),
            NEMB_ERR_NOT_KEY_FILE);
}

// Wrong sizes and null pointers must be argument errors, so that NEMB_ERR_AUTHENTICATION keeps
// meaning that well-formed inputs did not match.
TEST_F(SignAbi, VerifyArgumentErrors) {
  const Bytes message = text_bytes("m");
  const Bytes signature = sign_message(identity_, {}, message);
  const Bytes& key = *public_key_;
  const Bytes short_key(key.begin(), key.end() - 1);
  Bytes long_key = key;
  long_key.push_back(0);
  // Longer than any input limit used for keys or contexts here, to go with the sizes that are off
  // by one.
  const Bytes huge_key(4097, 1);
  const Bytes short_sig(signature.begin(), signature.end() - 1);
  Bytes long_sig = signature;
  long_sig.push_back(0);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
  };
  // Each entry spoils one argument and keeps the rest valid, so a pass cannot come from another
  // check. A null signature is refused even with length 0: unlike context and message, a signature
  // has one fixed size and can never be empty.
  const Case cases[] = {
      {"key 1983", [&] { return verify_message(short_key, {}, message, signature); }},
      {"key 1985", [&] { return verify_message(long_key, {}, message, signature); }},
      {"key 4097", [&] { return verify_message(huge_key, {}, message, signature); }},
      {"signature 3372", [&] { return verify_message(key, {}, message, short_sig); }},
      {"signature 3374", [&] { return verify_message(key, {}, message, long_sig); }},
      {"null key with its length",
       [&] {
         return nemb_verify_message(nullptr, kPublicKeySize, nullptr, 0, message.data(), 1,
                                    signature.data(), signature.size());
       }},
      {"null context with a length",
       [&] {
         return nemb_verify_message(key.data(), key.size(), nullptr, 1, message.data(), 1,
                                    signature.data(), signature.size());
       }},
      {"null message with a length",
       [&] {
         return nemb_verify_message(key.data(), key.size(), nullptr, 0, nullptr, 1,
                                    signature.data(), signature.size());
       }},
      {"null signature with length 0",
       [&] {
         return nemb_verify_message(key.data(), key.size(), nullptr, 0, message.data(), 1, nullptr,
                                    0);
       }},
      {"null signature with its length",
       [&] {
         return nemb_verify_message(key.data(), key.size(), nullptr, 0, message.data(), 1, nullptr,
                                    kSignatureSize);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), NEMB_ERR_INVALID_ARGUMENT);
  }
}

// Covers the exports that fill a buffer: on an argument error the caller's buffer must keep its
// pointer, length and capacity.
TEST_F(SignAbi, SignArgumentErrorsLeaveTheOutputUntouched) {
  const Bytes message = text_bytes("m");
  uint8_t placeholder = 0;
  // Points at a local byte, so it must not be freed. A call that released or cleared the old
  // content before checking its arguments would be noticed.
  const NembBuffer sentinel = {&placeholder, 1, 1};
  struct Case {
    const char* name;
    std::function<int32_t(NembBuffer*)> call;
  };
  // Lengths are chosen so that one fault stands alone: 56 is the size of the shortest challenge,
  // so only the null pointer is wrong there. The 4097 is claimed over a one-byte message and must
  // be refused before reading. The bytes C0 AF are a two-byte form of "/", which UTF-8 forbids
  // because one byte would do.
  const Case cases[] = {
      {"null identity",
       [&](NembBuffer* out) {
         return nemb_sign_message(nullptr, nullptr, 0, message.data(), 1, out);
       }},
      {"null context with a length",
       [&](NembBuffer* out) {
         return nemb_sign_message(identity_, nullptr, 2, message.data(), 1, out);
       }},
      {"null message with a length",
       [&](NembBuffer* out) { return nemb_sign_message(identity_, nullptr, 0, nullptr, 1, out); }},
      {"reserved context",
       [&](NembBuffer* out) {
         return nemb_sign_message(identity_, reinterpret_cast<const uint8_t*>("NEMB/x"), 6,
                                  message.data(), 1, out);
       }},
      {"answer: null identity",
       [&](NembBuffer* out) { return nemb_challenge_answer(nullptr, message.data(), 1, out); }},
      {"answer: null challenge with a length",
       [&](NembBuffer* out) { return nemb_challenge_answer(identity_, nullptr, 56, out); }},
      {"answer: 4097 bytes",
       [&](NembBuffer* out) {
         return nemb_challenge_answer(identity_, message.data(), 4097, out);
       }},
      {"new: null purpose",
       [&](NembBuffer* out) { return nemb_challenge_new(nullptr, 0, 0, out); }},
      {"new: purpose 0xFF", [&](NembBuffer* out) { return nemb_challenge_new("\xff", 0, 0, out); }},
      {"new: overlong purpose",
       [&](NembBuffer* out) { return nemb_challenge_new("\xc0\xaf", 0, 0, out); }},
      {"public: null identity",
       [&](NembBuffer* out) { return nemb_signing_identity_public(nullptr, out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel;
    EXPECT_EQ(c.call(&out), NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(out.data, sentinel.data);
    EXPECT_EQ(out.len, sentinel.len);
    EXPECT_EQ(out.capacity, sentinel.capacity);
  }
  // Apart from the null output these arguments would succeed, as EmptyContextAndMessageRoundTrip
  // shows.
  EXPECT_EQ(nemb_sign_message(identity_, nullptr, 0, nullptr, 0, nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(nemb_challenge_new("p", 0, 0, nullptr), NEMB_ERR_INVALID_ARGUMENT);
  // An empty challenge with a valid output is NEMB_ERR_MALFORMED in MalformedChallenges; here the
  // missing output is reported first.
  EXPECT_EQ(nemb_challenge_answer(identity_, nullptr, 0, nullptr), NEMB_ERR_INVALID_ARGUMENT);
}

// ---- Challenge-response ----

Bytes new_challenge(const char* purpose, uint64_t issued_at, uint64_t lifetime) {
  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_challenge_new(purpose, issued_at, lifetime, &buffer), NEMB_OK);
  EXPECT_EQ(buffer.capacity, buffer.len);
  return take(buffer);
}

// Signs the whole encoded challenge and expects success, so damaged or oversized challenges must
// be passed to the export directly.
Bytes answer(const NembSigningIdentity* identity, const Bytes& challenge) {
  NembBuffer buffer = nemb_buffer_empty();
  EXPECT_EQ(nemb_challenge_answer(identity, challenge.data(), challenge.size(), &buffer), NEMB_OK);
  EXPECT_EQ(buffer.len, kSignatureSize);
  EXPECT_EQ(buffer.capacity, buffer.len);
  return take(buffer);
}

// Returns the code as it is. A successful call changes the set by recording the nonce, so the
// order of calls within a test matters.
int32_t accept(NembSpentNonces* spent, const Bytes& challenge, const Bytes& signature,
               const Bytes& key, uint64_t now) {
  return nemb_challenge_accept(spent, challenge.data(), challenge.size(), signature.data(),
                               signature.size(), key.data(), key.size(), now);
}

// Pins the encoding byte by byte: a 32-byte nonce, the purpose length in 8 bytes, the purpose, the
// issue time and the lifetime in 8 bytes each. That is 56 bytes plus the purpose, so "abc" gives
// 59.
TEST(ChallengeAbi, EncodingShape) {
  const Bytes empty = new_challenge("", 1, 2);
  EXPECT_EQ(empty.size(), 56u);
  const Bytes abc = new_challenge("abc", 0x0102030405060708, 60);
  ASSERT_EQ(abc.size(), 59u);
  // Numbers are stored with the highest byte first; the distinct bytes 1 to 8 of the issue time
  // would show a reversed order.
  EXPECT_EQ(Bytes(abc.begin() + 32, abc.end()),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 1, 2, 3,
                   4, 5, 6, 7, 8, 0, 0, 0, 0,   0,   0,   0, 60}));
  const Bytes again = new_challenge("abc", 0x0102030405060708, 60);
  // With equal arguments only the nonce may differ. Were it to repeat, a fresh challenge could be
  // refused as a replay of an earlier one.
  EXPECT_NE(Bytes(abc.begin(), abc.begin() + 32), Bytes(again.begin(), again.begin() + 32));
  EXPECT_EQ(Bytes(abc.begin() + 32, abc.end()), Bytes(again.begin() + 32, again.end()));
}

// Takes one answer through acceptance, replay and expiry with the same set.
TEST_F(SignAbi, ChallengeFullCycle) {
  NembSpentNonces* spent = nemb_spent_nonces_new();
  ASSERT_NE(spent, nullptr);
  const Bytes challenge = new_challenge("log in", 1000, 60);
  const Bytes signature = answer(identity_, challenge);
  EXPECT_EQ(accept(spent, challenge, signature, *public_key_, 1030), NEMB_OK);
  // 1060 = 1000 + 60 is the last valid second, so the challenge is still open and the spent nonce
  // is what refuses it.
  EXPECT_EQ(accept(spent, challenge, signature, *public_key_, 1060), NEMB_ERR_CHALLENGE_REPLAYED);
  // One second later the same call reports expiry, although the nonce was spent: time is judged
  // before replay.
  EXPECT_EQ(accept(spent, challenge, signature, *public_key_, 1061), NEMB_ERR_CHALLENGE_EXPIRED);

  // The answer is an ordinary hybrid signature under the reserved context.
  EXPECT_EQ(verify_message(*public_key_, text_bytes("NEMB/0.5 challenge"), challenge, signature),
            NEMB_OK);
  nemb_spent_nonces_free(spent);
  nemb_spent_nonces_free(nullptr);
}

// Fixes the end of the window and the arithmetic behind it. The last second counts, and a clock
// before the issue time is accepted: 1000 + 60 at time 0 passes.
TEST_F(SignAbi, ChallengeWindow) {
  struct Case {
    uint64_t issued_at, lifetime, now;
    int32_t code;
  };
  // Issue time plus lifetime must not wrap around. With kMax - 5 and 10 a plain 64-bit sum would
  // be 4, and the challenge would look expired at kMax; the sum has to stop at the largest value
  // instead.
  const Case cases[] = {
      {1000, 60, 1060, NEMB_OK},
      {1000, 60, 1061, NEMB_ERR_CHALLENGE_EXPIRED},
      {1000, 60, 0, NEMB_OK},
      {kMax, 0, kMax, NEMB_OK},
      {kMax, kMax, kMax, NEMB_OK},
      {kMax - 5, 10, kMax, NEMB_OK},
      {0, 0, 1, NEMB_ERR_CHALLENGE_EXPIRED},
  };
  NembSpentNonces* spent = nemb_spent_nonces_new();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.issued_at << " + " << c.lifetime << " at " << c.now);
    // A new challenge per case brings a new nonce, so sharing one set cannot turn a case into a
    // replay.
    const Bytes challenge = new_challenge("window", c.issued_at, c.lifetime);
    EXPECT_EQ(accept(spent, challenge, answer(identity_, challenge), *public_key_, c.now), c.code);
  }
  nemb_spent_nonces_free(spent);
}

// Each refused answer is tried against the same set, and the right answer is tried last, to show
// that a refusal does not spend the nonce.
TEST_F(SignAbi, ChallengeRefusedAnswers) {
  NembSpentNonces* spent = nemb_spent_nonces_new();
  const Bytes challenge = new_challenge("pay", 100, 50);
  const Bytes good = answer(identity_, challenge);

  NembSigningIdentity* other = open_seed(seed_of(0x99));
  const Bytes by_other = answer(other, challenge);
  nemb_signing_identity_free(other);
  Bytes changed_purpose = challenge;
  // Byte 40 is the first letter of the purpose: "pay" becomes "qay". The challenge still decodes,
  // so the signature has to catch the change.
  changed_purpose[40] ^= 1;
  Bytes changed_time = challenge;
  // The last byte is the low end of the lifetime, so 50 becomes 51. The time 120 lies within
  // either window, which leaves the signature as the reason for refusal.
  changed_time.back() ^= 1;
  const Bytes garbage(kSignatureSize, 0x33);

  EXPECT_EQ(accept(spent, challenge, by_other, *public_key_, 120), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(accept(spent, changed_purpose, good, *public_key_, 120), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(accept(spent, changed_time, good, *public_key_, 120), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(accept(spent, challenge, garbage, *public_key_, 120), NEMB_ERR_AUTHENTICATION);
  // A signature made over the challenge bytes under an ordinary context must not pass as an
  // answer. The lower-case spelling is allowed for callers and differs from the reserved one in
  // case alone.
  for (const char* context : {"", "NEMB", "app", "nemb/0.5 challenge"}) {
    SCOPED_TRACE(context);
    const Bytes message_signature = sign_message(identity_, text_bytes(context), challenge);
    EXPECT_EQ(accept(spent, challenge, message_signature, *public_key_, 120),
              NEMB_ERR_AUTHENTICATION);
  }
  // Expiry comes first, even for garbage.
  EXPECT_EQ(accept(spent, challenge, garbage, *public_key_, 151), NEMB_ERR_CHALLENGE_EXPIRED);
  // None of these was recorded: the correct answer still passes once.
  EXPECT_EQ(accept(spent, challenge, good, *public_key_, 150), NEMB_OK);
  // The same second as the accepted call, and still inside the window that ends at 100 + 50 = 150,
  // so the result can only be a replay.
  EXPECT_EQ(accept(spent, challenge, good, *public_key_, 150), NEMB_ERR_CHALLENGE_REPLAYED);
  nemb_spent_nonces_free(spent);
}

// The set keeps a nonce only as long as it can matter and drops expired ones when another answer
// is accepted. Replay protection therefore relies on the caller's clock not running backwards.
TEST_F(SignAbi, ChallengePurgeForgetsExpiredNonces) {
  NembSpentNonces* spent = nemb_spent_nonces_new();
  const Bytes first = new_challenge("first", 100, 10);
  const Bytes first_answer = answer(identity_, first);
  const Bytes second = new_challenge("second", 500, 10);
  EXPECT_EQ(accept(spent, first, first_answer, *public_key_, 105), NEMB_OK);
  // 110 is the last second of the first challenge, so its nonce must still be held then.
  EXPECT_EQ(accept(spent, first, first_answer, *public_key_, 110), NEMB_ERR_CHALLENGE_REPLAYED);
  // An accepted call at 505 purges the first nonce (expired at 110 < 505)...
  EXPECT_EQ(accept(spent, second, answer(identity_, second), *public_key_, 505), NEMB_OK);
  // ...so a caller whose clock goes back can accept the first answer again.
  EXPECT_EQ(accept(spent, first, first_answer, *public_key_, 105), NEMB_OK);
  nemb_spent_nonces_free(spent);
}

// Spoils the encoding in six ways and expects the same code from answering and from accepting, so
// nothing that fails to decode is ever signed.
TEST_F(SignAbi, MalformedChallenges) {
  const Bytes good = new_challenge("abc", 1, 2);
  const Bytes signature = answer(identity_, good);
  Bytes appended = good;
  appended.push_back(0);
  const Bytes removed(good.begin(), good.end() - 1);
  Bytes length_too_big = good;
  // Byte 39 is the low end of the purpose length. Raising it from 3 to 4 claims one byte more than
  // the input has room for: 56 + 4 = 60 against 59.
  length_too_big[39] = 4;
  // Keeps only the nonce and the length field, 40 bytes. With the length 2^64 − 16 an unchecked
  // sum of 56 plus the length wraps to exactly 40 and would match the input size, so the decoder
  // must compare without overflow.
  Bytes wrapping_length(good.begin(), good.begin() + 40);
  std::memset(wrapping_length.data() + 32, 0xff, 8);
  wrapping_length[39] = 0xf0;  // 2^64 − 16
  // 39 bytes end inside the length field, so even that number cannot be read.
  const Bytes short_input(good.begin(), good.begin() + 39);
  Bytes bad_utf8 = good;
  // Byte 41 is the "b" of "abc". FF never occurs in UTF-8, so the sizes are right and only the
  // text is wrong.
  bad_utf8[41] = 0xff;
  Bytes bad_key = *public_key_;
  // The same non-canonical Ed25519 key as in NonCanonicalEd25519KeyIsNotAKey: it has the right
  // length and does not parse.
  bad_key[0] = 0xee;
  std::memset(bad_key.data() + 1, 0xff, 30);
  bad_key[31] = 0x7f;

  NembSpentNonces* spent = nemb_spent_nonces_new();
  const std::vector<const Bytes*> malformed = {&appended,        &removed,     &length_too_big,
                                               &wrapping_length, &short_input, &bad_utf8};
  for (const Bytes* bytes : malformed) {
    SCOPED_TRACE(bytes->size());
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_challenge_answer(identity_, bytes->data(), bytes->size(), &out),
              NEMB_ERR_MALFORMED);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(accept(spent, *bytes, signature, *public_key_, 1), NEMB_ERR_MALFORMED);
    // The challenge is decoded before the key is parsed.
    EXPECT_EQ(accept(spent, *bytes, signature, bad_key, 1), NEMB_ERR_MALFORMED);
  }
  NembBuffer out = nemb_buffer_empty();
  // Null with length 0 is taken as an empty challenge, which is malformed, and not as an argument
  // error.
  EXPECT_EQ(nemb_challenge_answer(identity_, nullptr, 0, &out), NEMB_ERR_MALFORMED);
  // With a well-formed challenge the bad key is now what gets reported.
  EXPECT_EQ(accept(spent, good, signature, bad_key, 1), NEMB_ERR_NOT_KEY_FILE);
  // The valid answer still passes, so the refused calls before it, including the one with the same
  // nonce and a bad key, recorded nothing.
  EXPECT_EQ(accept(spent, good, signature, *public_key_, 1), NEMB_OK);
  nemb_spent_nonces_free(spent);
}

TEST_F(SignAbi, ChallengeSizeLimit) {
  // 4040 purpose bytes make a 4096-byte challenge; one more is too large to answer or accept.
  const std::string at_limit(4040, 'p');
  const std::string over(4041, 'p');
  const Bytes fits = new_challenge(at_limit.c_str(), 0, 10);
  ASSERT_EQ(fits.size(), 4096u);
  // Creating the challenge succeeds although it exceeds the limit; the limit is enforced when it
  // is answered or accepted.
  const Bytes too_big = new_challenge(over.c_str(), 0, 10);
  ASSERT_EQ(too_big.size(), 4097u);
  NembSpentNonces* spent = nemb_spent_nonces_new();
  EXPECT_EQ(accept(spent, fits, answer(identity_, fits), *public_key_, 5), NEMB_OK);
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_challenge_answer(identity_, too_big.data(), too_big.size(), &out),
            NEMB_ERR_INVALID_ARGUMENT);
  // The signature is zero-filled but has the right size, so the challenge length is the fault that
  // is left. No real answer exists to use here, as answering was refused as well.
  EXPECT_EQ(accept(spent, too_big, Bytes(kSignatureSize), *public_key_, 5),
            NEMB_ERR_INVALID_ARGUMENT);
  nemb_spent_nonces_free(spent);
}

// Passes one wrong argument at a time to the accepting call. The time 1 lies inside the window of
// 0 + 10, so expiry cannot be the cause of a refusal.
TEST_F(SignAbi, AcceptArgumentErrors) {
  NembSpentNonces* spent = nemb_spent_nonces_new();
  const Bytes challenge = new_challenge("x", 0, 10);
  const Bytes signature = answer(identity_, challenge);
  const Bytes& key = *public_key_;
  const Bytes short_sig(signature.begin(), signature.end() - 1);
  Bytes long_key = key;
  long_key.push_back(0);
  const Bytes short_key(key.begin(), key.end() - 1);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"null set",
       [&] {
         return nemb_challenge_accept(nullptr, challenge.data(), challenge.size(), signature.data(),
                                      signature.size(), key.data(), key.size(), 1);
       }},
      {"null challenge with a length",
       [&] {
         // The real length is kept beside the null pointer. Null with length 0 would be an empty
         // challenge and a different code.
         return nemb_challenge_accept(spent, nullptr, challenge.size(), signature.data(),
                                      signature.size(), key.data(), key.size(), 1);
       }},
      {"null key",
       [&] {
         return nemb_challenge_accept(spent, challenge.data(), challenge.size(), signature.data(),
                                      signature.size(), nullptr, key.size(), 1);
       }},
      {"null signature",
       [&] {
         return nemb_challenge_accept(spent, challenge.data(), challenge.size(), nullptr,
                                      signature.size(), key.data(), key.size(), 1);
       }},
      {"signature 3372", [&] { return accept(spent, challenge, short_sig, key, 1); }},
      {"key 1985", [&] { return accept(spent, challenge, signature, long_key, 1); }},
      {"key 1983", [&] { return accept(spent, challenge, signature, short_key, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), NEMB_ERR_INVALID_ARGUMENT);
  }
  // Nothing was recorded by the refused calls.
  EXPECT_EQ(accept(spent, challenge, signature, key, 1), NEMB_OK);
  nemb_spent_nonces_free(spent);
}

// Reads the purpose and times back out of an encoded challenge, with no key involved, so that a
// signer can be shown what it is about to answer.
TEST(ChallengeAbi, InspectionShowsWhatIsSigned) {
  NembBuffer challenge = nemb_buffer_empty();
  ASSERT_EQ(nemb_challenge_new("log in to example.org", 1000, 300, &challenge), NEMB_OK);
  const Bytes bytes = take(challenge);
  NembBuffer purpose = nemb_buffer_empty();
  uint64_t issued_at = 0;
  uint64_t lifetime = 0;
  ASSERT_EQ(nemb_challenge_inspect(bytes.data(), bytes.size(), &purpose, &issued_at, &lifetime),
            NEMB_OK);
  EXPECT_EQ(take(purpose), text_bytes("log in to example.org"));
  EXPECT_EQ(issued_at, 1000u);
  EXPECT_EQ(lifetime, 300u);

  // One byte short, and a null out-parameter: nothing written.
  NembBuffer untouched = nemb_buffer_empty();
  // A marker for the two failing calls below: both get a buffer, and the first also gets this
  // variable, and neither may write to them.
  issued_at = 7;
  EXPECT_EQ(
      nemb_challenge_inspect(bytes.data(), bytes.size() - 1, &untouched, &issued_at, &lifetime),
      NEMB_ERR_MALFORMED);
  EXPECT_EQ(nemb_challenge_inspect(bytes.data(), bytes.size(), &untouched, nullptr, &lifetime),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(untouched.len, 0u);
  EXPECT_EQ(issued_at, 7u);
}

}  // namespace
