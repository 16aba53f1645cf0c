// Signatures of streamed messages through the C interface: the same bytes and decisions as the
// whole-buffer exports, the argument rules, the callbacks' failures and the failure details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

// MessageReader is the caller's input: the message in reads of at most `piece` bytes, with a
// second reading that may differ and callbacks that can be made to fail.
struct MessageReader {
  Bytes first;
  Bytes second;
  size_t piece = 1000;
  size_t pos = 0;
  size_t reads = 0;
  size_t rewinds = 0;
  size_t fail_read = SIZE_MAX;
  bool rewind_fails = false;
  bool overclaim = false;

  explicit MessageReader(Bytes message) : first(message), second(std::move(message)) {}
};

int32_t read_message(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* in = static_cast<MessageReader*>(ctx);
  if (in->reads++ == in->fail_read) {
    return 7;
  }
  const Bytes& bytes = in->rewinds == 0 ? in->first : in->second;
  const size_t n = std::min({capacity, bytes.size() - in->pos, in->piece});
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(in->pos), n, buf);
  in->pos += n;
  *got = in->overclaim ? capacity + 1 : n;
  return 0;
}

int32_t rewind_message(void* ctx) {
  auto* in = static_cast<MessageReader*>(ctx);
  if (in->rewind_fails) {
    return -1;
  }
  ++in->rewinds;
  in->pos = 0;
  return 0;
}

class SignStreamAbi : public testing::Test {
 protected:
  SignStreamAbi() {
    const Bytes seed(32, 0x5a);
    EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity_), NEMB_OK);
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(identity_, &out), NEMB_OK);
    public_key_ = take(out);
  }
  ~SignStreamAbi() override { nemb_signing_identity_free(identity_); }

  Bytes sign_whole(const Bytes& context, const Bytes& message) const {
    NembBuffer out = nemb_buffer_empty();
    EXPECT_EQ(nemb_sign_message(identity_, context.data(), context.size(), message.data(),
                                message.size(), &out),
              NEMB_OK);
    return take(out);
  }

  // sign_streamed returns the code and writes the signature to *signature on success.
  int32_t sign_streamed(const Bytes& context, MessageReader& reader, Bytes* signature,
                        NembDetail* detail = nullptr) const {
    NembBuffer out = nemb_buffer_empty();
    const int32_t code = nemb_sign_stream(identity_, context.data(), context.size(), read_message,
                                          rewind_message, &reader, &out, detail);
    if (code == NEMB_OK) {
      *signature = take(out);
    } else {
      EXPECT_EQ(out.data, nullptr);
    }
    return code;
  }

  int32_t verify_streamed(const Bytes& context, const Bytes& message, const Bytes& signature,
                          NembDetail* detail = nullptr) const {
    MessageReader reader(message);
    reader.piece = 777;
    return nemb_verify_stream(public_key_.data(), public_key_.size(), context.data(),
                              context.size(), read_message, &reader, signature.data(),
                              signature.size(), detail);
  }

  NembSigningIdentity* identity_ = nullptr;
  Bytes public_key_;
};

// The same bytes as nemb_sign_message for the empty message, one byte, and 64 KiB ± 1 (the read
// buffer's size), from short reads and from reads as large as the buffer; each verifies with both
// verification exports.
TEST_F(SignStreamAbi, SameBytesAsWholeBufferSigning) {
  const Bytes context = {'f', 'i', 'l', 'e', 's'};
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}}) {
    for (const size_t piece : {size_t{1000}, size_t{1} << 20}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", reads of " + std::to_string(piece));
      const Bytes message = pattern(size);
      MessageReader reader(message);
      reader.piece = piece;
      Bytes signature;
      NembDetail detail{77, 77};
      ASSERT_EQ(sign_streamed(context, reader, &signature, &detail), NEMB_OK);
      EXPECT_EQ(detail.reason, NEMB_REASON_NONE);
      EXPECT_EQ(detail.position, 0u);
      EXPECT_EQ(reader.rewinds, 1u);
      EXPECT_EQ(signature, sign_whole(context, message));
      EXPECT_EQ(verify_streamed(context, message, signature), NEMB_OK);
      EXPECT_EQ(nemb_verify_message(public_key_.data(), public_key_.size(), context.data(),
                                    context.size(), message.data(), message.size(),
                                    signature.data(), signature.size()),
                NEMB_OK);
    }
  }
}

// The stream verifier gives nemb_verify_message's code for the signature with each of its bytes
// changed, for another context and for another message.
TEST_F(SignStreamAbi, VerificationAgreesWithWholeBuffer) {
  const Bytes context = {'c'};
  const Bytes message = pattern(5000);
  const Bytes signature = sign_whole(context, message);
  const auto whole = [&](const Bytes& ctx, const Bytes& m, const Bytes& sig) {
    return nemb_verify_message(public_key_.data(), public_key_.size(), ctx.data(), ctx.size(),
                               m.data(), m.size(), sig.data(), sig.size());
  };
  for (size_t i = 0; i < signature.size(); ++i) {
    Bytes changed = signature;
    changed[i] = static_cast<uint8_t>(changed[i] + 1 + i % 255);
    ASSERT_EQ(verify_streamed(context, message, changed), whole(context, message, changed))
        << "byte " << i;
  }
  Bytes other_message = message;
  other_message[4999] ^= 1;
  EXPECT_EQ(verify_streamed(context, other_message, signature), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(verify_streamed({'d'}, message, signature), NEMB_ERR_AUTHENTICATION);
  NembDetail detail{};
  EXPECT_EQ(verify_streamed({}, message, signature, &detail), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, NEMB_REASON_SIGNATURE_INVALID);
  EXPECT_EQ(verify_streamed(context, message, signature, &detail), NEMB_OK);
  EXPECT_EQ(detail.reason, NEMB_REASON_NONE);
}

// Reserved contexts are refused before anything is read, as nemb_sign_message refuses them, and
// may be verified; a challenge answer verifies under its own context.
TEST_F(SignStreamAbi, ReservedContexts) {
  const std::string reserved = "NEMB/0.5 challenge";
  MessageReader unread(pattern(10));
  unread.fail_read = 0;
  Bytes signature;
  NembDetail detail{};
  EXPECT_EQ(sign_streamed(Bytes(reserved.begin(), reserved.end()), unread, &signature, &detail),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, NEMB_REASON_RESERVED_CONTEXT);
  EXPECT_EQ(unread.reads, 0u);

  NembBuffer challenge = nemb_buffer_empty();
  ASSERT_EQ(nemb_challenge_new("streamed", 1, 2, &challenge), NEMB_OK);
  const Bytes challenge_bytes = take(challenge);
  NembBuffer answer = nemb_buffer_empty();
  ASSERT_EQ(
      nemb_challenge_answer(identity_, challenge_bytes.data(), challenge_bytes.size(), &answer),
      NEMB_OK);
  EXPECT_EQ(verify_streamed(Bytes(reserved.begin(), reserved.end()), challenge_bytes, take(answer)),
            NEMB_OK);
}

// Failing callbacks give NEMB_ERR_INTERNAL with the callback's reason, a second reading that
// differs NEMB_ERR_INVALID_ARGUMENT, and the out-parameter stays untouched.
TEST_F(SignStreamAbi, CallbackFailuresAndChangedInput) {
  struct Case {
    const char* name;
    void (*arrange)(MessageReader&);
    int32_t code;
    uint32_t reason;
  };
  const Case cases[] = {
      {"first read fails", [](MessageReader& r) { r.fail_read = 0; }, NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED},
      {"a read of the second reading fails", [](MessageReader& r) { r.fail_read = 4; },
       NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED},
      {"a read claims more than its room", [](MessageReader& r) { r.overclaim = true; },
       NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED},
      {"rewind fails", [](MessageReader& r) { r.rewind_fails = true; }, NEMB_ERR_INTERNAL,
       NEMB_REASON_REWIND_FAILED},
      {"second reading changed", [](MessageReader& r) { r.second[1234] ^= 1; },
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED},
      {"second reading shorter", [](MessageReader& r) { r.second.pop_back(); },
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED},
      {"second reading longer", [](MessageReader& r) { r.second.push_back(1); },
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageReader reader(pattern(3000));
    c.arrange(reader);
    NembBuffer out = sentinel();
    NembDetail detail{};
    EXPECT_EQ(nemb_sign_stream(identity_, nullptr, 0, read_message, rewind_message, &reader, &out,
                               &detail),
              c.code);
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(detail.reason, c.reason);
    EXPECT_EQ(detail.position, 0u);
  }
  const Bytes signature = sign_whole({}, pattern(3000));
  MessageReader failing(pattern(3000));
  failing.fail_read = 2;
  NembDetail detail{};
  EXPECT_EQ(nemb_verify_stream(public_key_.data(), public_key_.size(), nullptr, 0, read_message,
                               &failing, signature.data(), signature.size(), &detail),
            NEMB_ERR_INTERNAL);
  EXPECT_EQ(detail.reason, NEMB_REASON_READ_FAILED);
}

// The argument rules of the whole-buffer exports, checked before any callback runs.
TEST_F(SignStreamAbi, BadArgumentsTouchNothing) {
  const Bytes context(4097, 'c');
  const Bytes signature = sign_whole({}, {});
  struct SignCase {
    const char* name;
    const NembSigningIdentity* identity;
    const uint8_t* context;
    size_t context_len;
    NembReadCallback read;
    NembRewindCallback rewind;
    bool null_out;
  };
  const SignCase sign_cases[] = {
      {"null identity", nullptr, nullptr, 0, read_message, rewind_message, false},
      {"context above the limit", identity_, context.data(), 4097, read_message, rewind_message,
       false},
      {"null context with a length", identity_, nullptr, 1, read_message, rewind_message, false},
      {"null read", identity_, nullptr, 0, nullptr, rewind_message, false},
      {"null rewind", identity_, nullptr, 0, read_message, nullptr, false},
      {"null out_signature", identity_, nullptr, 0, read_message, rewind_message, true},
  };
  for (const SignCase& c : sign_cases) {
    SCOPED_TRACE(c.name);
    MessageReader reader(pattern(10));
    NembBuffer out = sentinel();
    NembDetail detail{};
    EXPECT_EQ(nemb_sign_stream(c.identity, c.context, c.context_len, c.read, c.rewind, &reader,
                               c.null_out ? nullptr : &out, &detail),
              NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(detail.reason, NEMB_REASON_ARGUMENT);
    EXPECT_EQ(reader.reads, 0u);
  }
  // A context of exactly the limit is accepted, and out_detail may be null.
  MessageReader at_limit(pattern(10));
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_sign_stream(identity_, context.data(), 4096, read_message, rewind_message,
                             &at_limit, &out, nullptr),
            NEMB_OK);
  nemb_buffer_free(&out);

  Bytes bad_point = public_key_;
  bad_point[0] = 2;  // y = 2 is not a curve point
  std::fill(bad_point.begin() + 1, bad_point.begin() + 32, 0);
  const Bytes long_key(4097, 0);
  struct VerifyCase {
    const char* name;
    Bytes key;
    const uint8_t* signature;
    size_t signature_len;
    NembReadCallback read;
    int32_t code;
    uint32_t reason;
  };
  const VerifyCase verify_cases[] = {
      {"key of 1983 bytes", Bytes(public_key_.begin(), public_key_.end() - 1), signature.data(),
       signature.size(), read_message, NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"key above 4096 bytes", long_key, signature.data(), signature.size(), read_message,
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"signature of 3372 bytes", public_key_, signature.data(), signature.size() - 1, read_message,
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"null signature with length 0", public_key_, nullptr, 0, read_message,
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"null read", public_key_, signature.data(), signature.size(), nullptr,
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT},
      {"key that does not parse", bad_point, signature.data(), signature.size(), read_message,
       NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_SIGNATURE_KEY_INVALID},
  };
  for (const VerifyCase& c : verify_cases) {
    SCOPED_TRACE(c.name);
    MessageReader reader({});
    NembDetail detail{};
    EXPECT_EQ(nemb_verify_stream(c.key.data(), c.key.size(), nullptr, 0, c.read, &reader,
                                 c.signature, c.signature_len, &detail),
              c.code);
    EXPECT_EQ(detail.reason, c.reason);
    EXPECT_EQ(reader.reads, 0u);
  }
}

TEST(SignatureReasons, HaveTheirOwnTexts) {
  const uint32_t reasons[] = {NEMB_REASON_RESERVED_CONTEXT, NEMB_REASON_SIGNATURE_KEY_INVALID,
                              NEMB_REASON_SIGNATURE_INVALID, NEMB_REASON_CHALLENGE_MALFORMED};
  std::set<std::string> texts;
  for (const uint32_t reason : reasons) {
    SCOPED_TRACE(reason);
    EXPECT_GE(reason, 300u);
    EXPECT_LT(reason, 400u);
    const std::string text = nemb_reason_message(reason);
    EXPECT_NE(text, "unknown reason");
    EXPECT_TRUE(texts.insert(text).second);
  }
  EXPECT_STREQ(nemb_reason_message(NEMB_REASON_INPUT_CHANGED),
               "the input gave other bytes on its second reading: it changed while it was read");
}

}  // namespace
