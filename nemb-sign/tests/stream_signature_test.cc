#include "nemb-sign/stream_signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "nemb-base/fault.h"
#include "nemb-sign/message_signature.h"
#include "testing/hex.h"

namespace nemb::sign {
namespace {

using test::Hex;

const HybridSigningKey& test_key() {
  static const HybridSigningKey key = derive_signing_key(SigningSeed(std::array<uint8_t, 32>{21}));
  return key;
}

Bytes message_of(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 13 + (i >> 10));
  }
  return out;
}

// MemoryInput gives a message in short reads of at most `piece` bytes; the second reading (after
// a rewind) may give other bytes, and each step may be made to fail.
class MemoryInput final : public MessageInput {
 public:
  explicit MemoryInput(Bytes first, size_t piece = 1000) : first_(std::move(first)), piece_(piece) {
    second_ = first_;
  }

  Result<size_t, SignError> read(MutableByteView buffer) override {
    EXPECT_FALSE(buffer.empty());
    EXPECT_FALSE(ended_) << "read after the end without a rewind";
    if (reads_++ == fail_read) {
      return fail(SignError::read_failed());
    }
    const Bytes& bytes = rewinds_ == 0 ? first_ : second_;
    const size_t n = std::min({buffer.size(), bytes.size() - pos_, piece_});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    ended_ = n == 0;
    return n;
  }

  Status<SignError> rewind() override {
    if (rewind_fails) {
      return fail(SignError::rewind_failed());
    }
    ++rewinds_;
    pos_ = 0;
    ended_ = false;
    return ok_status();
  }

  Bytes& second_reading() { return second_; }
  size_t rewinds() const { return rewinds_; }

  size_t fail_read = SIZE_MAX;
  bool rewind_fails = false;

 private:
  Bytes first_;
  Bytes second_;
  size_t piece_;
  size_t pos_ = 0;
  size_t reads_ = 0;
  size_t rewinds_ = 0;
  bool ended_ = false;
};

// Streamed and whole-buffer signatures are the same bytes, around the 64 KiB read buffer and with
// reads shorter than it; the stream verifier accepts both, and the one-shot verifier the streamed
// one.
TEST(StreamSignature, SameBytesAsWholeBufferSigning) {
  const size_t sizes[] = {0, 1, 1000, 65535, 65536, 65537, 3 * 65536 + 5};
  const Bytes context = {'a', 'p', 'p'};
  for (const size_t size : sizes) {
    for (const size_t piece : {size_t{1000}, kStreamPieceSize}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", reads of " + std::to_string(piece));
      const Bytes message = message_of(size);
      MemoryInput input(message, piece);
      const auto streamed = sign_stream(test_key(), context, input);
      ASSERT_TRUE(streamed.ok());
      EXPECT_EQ(input.rewinds(), 1u);
      EXPECT_EQ(Hex(*streamed), Hex(sign(test_key(), context, message)));
      MemoryInput again(message, piece);
      EXPECT_TRUE(verify_stream(test_key().verifying_key(), context, again, *streamed).ok());
      EXPECT_TRUE(verify(test_key().verifying_key(), context, message, *streamed).ok());
    }
  }
}

// The context is framed as in sign(): ("ab", "c…") and ("abc", "…") differ.
TEST(StreamSignature, ContextIsFramed) {
  const Bytes message = {'c', 'd'};
  MemoryInput input(message);
  const auto signature = sign_stream(test_key(), as_bytes("ab"), input);
  ASSERT_TRUE(signature.ok());
  MemoryInput shifted(Bytes{'d'});
  const auto verified =
      verify_stream(test_key().verifying_key(), as_bytes("abc"), shifted, *signature);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().kind, SignErrorKind::VerificationFailed);
}

// A second reading that differs in a byte, is shorter or is longer is refused before anything is
// signed, at the first byte or past the 64 KiB buffer.
TEST(StreamSignature, ChangedSecondReadingIsRefused) {
  struct Case {
    const char* name;
    size_t size;
    void (*change)(Bytes&);
  };
  const Case cases[] = {
      {"first byte changed", 10, [](Bytes& b) { b[0] ^= 1; }},
      {"last byte changed", 70000, [](Bytes& b) { b.back() ^= 0x80; }},
      {"byte after the first buffer changed", 70000, [](Bytes& b) { b[65536] ^= 1; }},
      {"one byte shorter", 70000, [](Bytes& b) { b.pop_back(); }},
      {"one byte longer", 70000, [](Bytes& b) { b.push_back(0); }},
      {"empty, then one byte", 0, [](Bytes& b) { b.push_back(0); }},
      {"one byte, then empty", 1, [](Bytes& b) { b.clear(); }},
      {"two bytes swapped", 100, [](Bytes& b) { std::swap(b[3], b[4]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInput input(message_of(c.size));
    c.change(input.second_reading());
    const auto signature = sign_stream(test_key(), {}, input);
    ASSERT_FALSE(signature.ok());
    EXPECT_EQ(signature.error().kind, SignErrorKind::InputChanged);
  }
}

TEST(StreamSignature, InputFailuresPassThrough) {
  for (const size_t fail_read : {size_t{0}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE(fail_read);
    // Two reads of 1000 bytes and the end in each reading: read 3 is the second's first.
    MemoryInput input(message_of(2000));
    input.fail_read = fail_read;
    const auto signature = sign_stream(test_key(), {}, input);
    ASSERT_FALSE(signature.ok());
    EXPECT_EQ(signature.error().kind, SignErrorKind::ReadFailed);
  }
  MemoryInput no_rewind(message_of(10));
  no_rewind.rewind_fails = true;
  const auto signature = sign_stream(test_key(), {}, no_rewind);
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error().kind, SignErrorKind::RewindFailed);

  const HybridSignature good = sign(test_key(), {}, message_of(10));
  MemoryInput failing(message_of(10));
  failing.fail_read = 1;
  const auto verified = verify_stream(test_key().verifying_key(), {}, failing, good);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().kind, SignErrorKind::ReadFailed);
}

// The stream verifier decides as verify() does on every byte of the signature changed, and on a
// signature of the wrong length, which it refuses before reading.
TEST(StreamSignature, VerificationAgreesOnEveryChangedByte) {
  const Bytes message = message_of(300);
  const HybridSignature good = sign(test_key(), as_bytes("ctx"), message);
  for (size_t i = 0; i < good.size(); ++i) {
    HybridSignature changed = good;
    changed[i] ^= static_cast<uint8_t>(1u << (i % 8));
    MemoryInput input(message, 77);
    const auto streamed =
        verify_stream(test_key().verifying_key(), as_bytes("ctx"), input, changed);
    const auto whole = verify(test_key().verifying_key(), as_bytes("ctx"), message, changed);
    ASSERT_EQ(streamed.ok(), whole.ok()) << "byte " << i;
    ASSERT_FALSE(streamed.ok()) << "byte " << i;
    EXPECT_EQ(streamed.error().kind, SignErrorKind::VerificationFailed);
  }
  MemoryInput unread(message);
  unread.fail_read = 0;
  const auto short_signature =
      verify_stream(test_key().verifying_key(), {}, unread, ByteView(good).first(3372));
  ASSERT_FALSE(short_signature.ok());
  EXPECT_EQ(short_signature.error().kind, SignErrorKind::WrongLength);
}

TEST(SignMessageStream, RefusesReservedContextsBeforeReading) {
  MemoryInput input(message_of(5));
  input.fail_read = 0;
  const auto refused = sign_message_stream(test_key(), as_bytes("NEMB/0.5 challenge"), input);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, SignErrorKind::ReservedContext);
  MemoryInput allowed(message_of(5));
  const auto signature = sign_message_stream(test_key(), as_bytes("NEMB"), allowed);
  ASSERT_TRUE(signature.ok());
  EXPECT_EQ(Hex(*signature), Hex(sign(test_key(), as_bytes("NEMB"), message_of(5))));
}

}  // namespace
}  // namespace nemb::sign
