#include "nemb-object/chunk_stream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"

namespace nemb::object {
namespace {

// head_is_valid applies the chunk size rules for chunk `index` (see parse_chunk_head).
bool head_is_valid(uint8_t kind, uint32_t length, uint64_t index) {
  if (kind == kChunkMore) {
    return length == kSealedChunkSize;
  }
  if (kind == kChunkFinal) {
    const uint32_t shortest = index == 0 ? crypto::kAeadTagSize : crypto::kAeadTagSize + 1;
    return length >= shortest && length <= kSealedChunkSize;
  }
  return false;
}

}  // namespace

PayloadKey derive_payload_key(const ObjectKey& object_key, FixedView<kPayloadSaltSize> payload_salt,
                              HeaderSaltView header_salt) {
  // info = "NEMB/0.1 payload" ‖ S
  std::array<uint8_t, kPayloadInfo.size() + format::kHeaderSaltSize> info{};
  std::copy(kPayloadInfo.begin(), kPayloadInfo.end(), info.begin());
  std::copy(header_salt.begin(), header_salt.end(), info.begin() + kPayloadInfo.size());
  PayloadKey key;
  check(crypto::hkdf_sha256(payload_salt, object_key.view(), info, key.span()).ok(),
        "HKDF-SHA256 refused a 32-byte output");
  return key;
}

std::array<uint8_t, crypto::kAeadNonceSize> chunk_nonce(uint64_t index, bool final) {
  std::array<uint8_t, crypto::kAeadNonceSize> nonce{};
  store_be64(nonce.data() + 3, index);
  nonce[11] = final ? 0x01 : 0x00;
  return nonce;
}

std::array<uint8_t, kChunkAadSize> chunk_aad(HeaderSaltView header_salt, const HeaderHash& hash,
                                             uint64_t index, uint8_t kind,
                                             uint32_t plaintext_size) {
  // aad = "NEMB/0.1 chunk" ‖ S ‖ H ‖ be64(i) ‖ kind ‖ be32(plaintext length)
  std::array<uint8_t, kChunkAadSize> aad{};
  uint8_t* p = aad.data();
  p = std::copy(kChunkAadPrefix.begin(), kChunkAadPrefix.end(), p);
  p = std::copy(header_salt.begin(), header_salt.end(), p);
  p = std::copy(hash.begin(), hash.end(), p);
  store_be64(p, index);
  p[8] = kind;
  store_be32(p + 9, plaintext_size);
  static_assert(kChunkAadPrefix.size() + 32 + 32 + 8 + 1 + 4 == kChunkAadSize);
  return aad;
}

uint64_t chunk_count(uint64_t plaintext_size) {
  return plaintext_size == 0 ? 1 : (plaintext_size - 1) / kChunkSize + 1;
}

uint64_t sealed_payload_size(uint64_t plaintext_size) {
  return checked_add(plaintext_size,
                     checked_mul<uint64_t>(chunk_count(plaintext_size), kChunkOverhead));
}

Result<ChunkHead, ObjectError> parse_chunk_head(FixedView<kChunkHeadSize> head, uint64_t index) {
  const ChunkHead parsed{head[0], load_be32(head.data() + 1)};
  if (!head_is_valid(parsed.kind, parsed.length, index)) {
    return fail(ObjectError(ObjectErrorKind::BadChunk));
  }
  return parsed;
}

void ChunkCipher::seal(uint64_t index, bool final, ByteView plaintext, MutableByteView out) const {
  check(plaintext.size() <= kChunkSize &&
            out.size() == kChunkHeadSize + plaintext.size() + crypto::kAeadTagSize,
        "chunk of the wrong size");
  const uint8_t kind = final ? kChunkFinal : kChunkMore;
  const auto size = static_cast<uint32_t>(plaintext.size());
  out[0] = kind;
  store_be32(out.data() + 1, size + static_cast<uint32_t>(crypto::kAeadTagSize));
  crypto::aead_seal(payload_key_.view(), chunk_nonce(index, final),
                    chunk_aad(header_salt_, hash_, index, kind, size), plaintext,
                    out.subspan(kChunkHeadSize));
}

Status<ObjectError> ChunkCipher::open(uint64_t index, const ChunkHead& head, ByteView sealed,
                                      MutableByteView plaintext) const {
  auto opened = crypto::aead_open(
      payload_key_.view(), chunk_nonce(index, head.final()),
      chunk_aad(header_salt_, hash_, index, head.kind, head.plaintext_size()), sealed, plaintext);
  if (!opened) {
    return fail(ObjectError(std::move(opened).error()).at(ObjectPart::Chunk, index));
  }
  return ok_status();
}

namespace {

// ---- Writing ----

// PlaintextSource gives a payload's plaintext in pieces of kChunkSize bytes, fewer only at its
// end; after a short piece it gives only empty ones. A piece stays valid until the call after the
// one that returned it, so the writer can read one piece ahead.
class PlaintextSource {
 public:
  virtual ~PlaintextSource() = default;
  virtual Result<ByteView, ObjectError> next() = 0;
};

// RecordSink takes the stored chunks (head ‖ ciphertext ‖ tag) in order: room() gives the space
// the next one is sealed into, put() hands it on.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual MutableByteView room(size_t size) = 0;
  virtual Status<ObjectError> put(ByteView record) = 0;
};

// seal_chunks is the one chunk writer: chunk i is sealed with kind 2 (final) exactly when no byte
// follows it, so an empty plaintext is one empty final chunk and a multiple of 65536 bytes ends
// with a full one; the index stays below 2^32 (TooManyChunks); the plaintext must meet `expected`
// (LengthMismatch, or InputChanged on a second reading). Every check on a chunk runs before it is
// written, so a failure leaves no final chunk behind.
Result<uint64_t, ObjectError> seal_chunks(const ChunkCipher& cipher, PlaintextSource& source,
                                          RecordSink& sink, const StreamedPayloadCheck& expected) {
  std::optional<crypto::Sha256> hasher;
  if (expected.hash) {
    hasher.emplace();
  }
  // On a second reading the expected length is the first reading's, so any difference means
  // that the input changed in between.
  const ObjectError mismatch(expected.hash ? ObjectErrorKind::InputChanged
                                           : ObjectErrorKind::LengthMismatch);
  auto first = source.next();
  if (!first) {
    return fail(std::move(first).error());
  }
  ByteView piece = *first;
  uint64_t total = 0;
  for (uint64_t i = 0;; ++i) {
    if (i == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
    ByteView following;
    if (piece.size() == kChunkSize) {
      auto next = source.next();
      if (!next) {
        return fail(std::move(next).error());
      }
      following = *next;
    }
    const bool final = following.empty();
    total = checked_add<uint64_t>(total, piece.size());
    if (expected.length && (total > *expected.length || (final && total != *expected.length))) {
      return fail(mismatch);
    }
    if (hasher) {
      hasher->update(piece);
      if (final && hasher->finish() != *expected.hash) {
        return fail(mismatch);
      }
    }
    const MutableByteView record = sink.room(piece.size() + kChunkOverhead);
    cipher.seal(i, final, piece, record);
    if (auto put = sink.put(record); !put) {
      return fail(std::move(put).error());
    }
    if (final) {
      return total;
    }
    piece = following;
  }
}

// BufferSource cuts a plaintext in memory into views.
class BufferSource final : public PlaintextSource {
 public:
  explicit BufferSource(ByteView plaintext) : plaintext_(plaintext) {}
  Result<ByteView, ObjectError> next() override {
    const size_t size = std::min(kChunkSize, plaintext_.size() - at_);
    const ByteView piece = plaintext_.subspan(at_, size);
    at_ += size;
    return piece;
  }

 private:
  ByteView plaintext_;
  size_t at_ = 0;
};

// BufferRecords places each chunk straight at its offset in the output.
class BufferRecords final : public RecordSink {
 public:
  explicit BufferRecords(MutableByteView out) : out_(out) {}
  MutableByteView room(size_t size) override {
    check(size <= out_.size() - at_, "payload output smaller than the chunks");
    return out_.subspan(at_, size);
  }
  Status<ObjectError> put(ByteView record) override {
    at_ += record.size();
    return ok_status();
  }
  size_t written() const { return at_; }

 private:
  MutableByteView out_;
  size_t at_ = 0;
};

// StreamSource reads pieces into two chunk buffers in turn, so the piece read ahead does not
// overwrite the one being sealed. Both are wiped when the source is destroyed.
class StreamSource final : public PlaintextSource {
 public:
  explicit StreamSource(StreamReader& input)
      : input_(input), buffers_{SecretBytes(kChunkSize), SecretBytes(kChunkSize)} {}
  Result<ByteView, ObjectError> next() override {
    SecretBytes& buffer = buffers_[turn_];
    turn_ ^= 1;
    auto filled = input_.fill(buffer);
    if (!filled) {
      return fail(std::move(filled).error());
    }
    return ByteView(buffer).first(*filled);
  }

 private:
  StreamReader& input_;
  std::array<SecretBytes, 2> buffers_;
  size_t turn_ = 0;
};

// StreamRecords seals each chunk into one buffer and writes it whole.
class StreamRecords final : public RecordSink {
 public:
  explicit StreamRecords(OutputStream& output) : output_(output), record_(kChunkRecordSize) {}
  MutableByteView room(size_t size) override { return MutableByteView(record_).first(size); }
  Status<ObjectError> put(ByteView record) override { return output_.write(record); }

 private:
  OutputStream& output_;
  Bytes record_;
};

// ---- Reading ----

// StoredChunk is a chunk as read: its index, its checked head and its sealed bytes.
struct StoredChunk {
  uint64_t index = 0;
  ChunkHead head;
  ByteView sealed;
};

// ChunkFramer applies the framing rules of a stored chunk stream, for the reader and for the
// walk alike: next() reads chunk i's head (Truncated if fewer than 5 bytes are left), checks it
// against the size rules for i (BadChunk) and takes its sealed bytes (Truncated if cut short);
// there is no chunk 2^32 (TooManyChunks). pass() does the same but passes over the sealed bytes,
// and its chunk has none. finish() checks that the input ends after the final chunk
// (TrailingData).
class ChunkFramer {
 public:
  explicit ChunkFramer(ChunkInput& input) : input_(input) {}

  Result<StoredChunk, ObjectError> next() { return frame(true); }
  Result<StoredChunk, ObjectError> pass() { return frame(false); }

  Status<ObjectError> finish() {
    auto ended = input_.at_end();
    if (!ended) {
      return fail(std::move(ended).error());
    }
    if (!*ended) {
      // The final chunk was the last one framed.
      return fail(ObjectError(ObjectErrorKind::TrailingData).at(ObjectPart::Chunk, index_ - 1));
    }
    return ok_status();
  }

 private:
  Result<StoredChunk, ObjectError> frame(bool take_sealed) {
    if (index_ == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
    auto head_bytes = input_.take(kChunkHeadSize);
    if (!head_bytes) {
      return fail(std::move(head_bytes).error());
    }
    if (head_bytes->size() < kChunkHeadSize) {
      return fail(ObjectError(ObjectErrorKind::Truncated).at(ObjectPart::Chunk, index_));
    }
    const auto head = parse_chunk_head(head_bytes->first<kChunkHeadSize>(), index_);
    if (!head) {
      return fail(ObjectError(head.error()).at(ObjectPart::Chunk, index_));
    }
    ByteView sealed;
    size_t present = 0;
    if (take_sealed) {
      auto taken = input_.take(head->length);
      if (!taken) {
        return fail(std::move(taken).error());
      }
      sealed = *taken;
      present = sealed.size();
    } else {
      auto skipped = input_.skip(head->length);
      if (!skipped) {
        return fail(std::move(skipped).error());
      }
      present = *skipped;
    }
    if (present < head->length) {
      return fail(ObjectError(ObjectErrorKind::Truncated).at(ObjectPart::Chunk, index_));
    }
    return StoredChunk{index_++, *head, sealed};
  }

  ChunkInput& input_;
  uint64_t index_ = 0;
};

}  // namespace

Result<uint64_t, ObjectError> open_chunks(const ChunkCipher& cipher, ChunkInput& input,
                                          PlaintextSink& sink, crypto::Sha256* payload_hash) {
  ChunkFramer framer(input);
  uint64_t total = 0;
  for (;;) {
    auto chunk = framer.next();
    if (!chunk) {
      return fail(std::move(chunk).error());
    }
    const MutableByteView plaintext = sink.room(chunk->head.plaintext_size());
    if (auto opened = cipher.open(chunk->index, chunk->head, chunk->sealed, plaintext); !opened) {
      return fail(std::move(opened).error());
    }
    const bool final = chunk->head.final();
    if (final) {
      if (auto finished = framer.finish(); !finished) {
        return fail(std::move(finished).error());
      }
    }
    if (payload_hash != nullptr) {
      payload_hash->update(plaintext);
    }
    total = checked_add<uint64_t>(total, plaintext.size());
    if (auto kept = sink.keep(plaintext, final); !kept) {
      return fail(std::move(kept).error());
    }
    if (final) {
      return total;
    }
  }
}

Result<size_t, ObjectError> ChunkInput::skip(size_t size) {
  auto taken = take(size);
  if (!taken) {
    return fail(std::move(taken).error());
  }
  return taken->size();
}

Result<ByteView, ObjectError> BufferInput::take(size_t size) {
  return in_.take(std::min(size, in_.remaining())).value();
}

size_t PositionedChunkInput::available(size_t size) const {
  const uint64_t left = input_.size() - std::min(offset_, input_.size());
  return static_cast<size_t>(std::min<uint64_t>(size, left));
}

Result<ByteView, ObjectError> PositionedChunkInput::take(size_t size) {
  buffer_.resize(available(size));
  if (auto read = input_.read_at(offset_, buffer_); !read) {
    return fail(std::move(read).error());
  }
  offset_ += buffer_.size();
  return ByteView(buffer_);
}

Result<size_t, ObjectError> PositionedChunkInput::skip(size_t size) {
  const size_t count = available(size);
  offset_ += count;
  return count;
}

MutableByteView BufferPlaintext::room(size_t size) {
  check(size <= out_.size() - at_, "plaintext output smaller than its capacity");
  return out_.subspan(at_, size);
}

Status<ObjectError> BufferPlaintext::keep(ByteView plaintext, bool /*final*/) {
  at_ += plaintext.size();
  return ok_status();
}

Result<ByteView, ObjectError> StreamInput::take(size_t size) {
  const MutableByteView into = MutableByteView(buffer_).first(size);
  auto filled = input_.fill(into);
  if (!filled) {
    return fail(std::move(filled).error());
  }
  return ByteView(into).first(*filled);
}

StreamPlaintext::StreamPlaintext(OutputStream* output, SecretBytes& buffer)
    : output_(output), buffer_(buffer) {
  buffer_.assign(kChunkSize, 0);
}

Status<ObjectError> StreamPlaintext::keep(ByteView plaintext, bool final) {
  if (final) {
    final_chunk_ = plaintext;
    return ok_status();
  }
  return output_ != nullptr ? output_->write(plaintext) : ok_status();
}

Result<uint64_t, ObjectError> write_payload(const PayloadKey& payload_key,
                                            HeaderSaltView header_salt, const HeaderHash& hash,
                                            ByteView plaintext, MutableByteView out) {
  if (chunk_count(plaintext.size()) > kMaxChunkCount) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  check(out.size() == sealed_payload_size(plaintext.size()), "payload output of the wrong size");
  // The whole plaintext is in memory, so each chunk is sealed from the input straight into its
  // place in the output.
  const ChunkCipher cipher(payload_key, header_salt, hash);
  BufferSource source(plaintext);
  BufferRecords records(out);
  auto sealed = seal_chunks(cipher, source, records, {});
  if (!sealed) {
    return fail(std::move(sealed).error());
  }
  check(*sealed == plaintext.size() && records.written() == out.size(),
        "payload writer lost count");
  return sealed;
}

Result<uint64_t, ObjectError> write_payload_stream(const ChunkCipher& cipher, StreamReader& input,
                                                   OutputStream& output,
                                                   const StreamedPayloadCheck& expected) {
  StreamSource source(input);
  StreamRecords records(output);
  return seal_chunks(cipher, source, records, expected);
}

namespace {

// walk_ended is the state a walk ends in after a framing error: CutShort where the stream is cut,
// Malformed where it breaks the rules; nothing for a failed read, which the walk passes on.
std::optional<PayloadState> walk_ended(const ObjectError& error) {
  if (error.kind == ObjectErrorKind::ReadFailed) {
    return std::nullopt;
  }
  return error.kind == ObjectErrorKind::Truncated ? PayloadState::CutShort
                                                  : PayloadState::Malformed;
}

}  // namespace

Result<PayloadWalk, ObjectError> walk_payload(ChunkInput& input) {
  ChunkFramer framer(input);
  PayloadWalk walk;
  const auto stop = [&walk](ObjectError error) -> Result<PayloadWalk, ObjectError> {
    const std::optional<PayloadState> state = walk_ended(error);
    if (!state) {
      return fail(std::move(error));
    }
    walk.state = *state;
    return walk;
  };
  for (;;) {
    auto chunk = framer.pass();
    if (!chunk) {
      return stop(std::move(chunk).error());
    }
    ++walk.chunk_count;
    walk.plaintext_size += chunk->head.plaintext_size();
    if (chunk->head.final()) {
      if (auto finished = framer.finish(); !finished) {
        return stop(std::move(finished).error());
      }
      walk.state = PayloadState::Complete;
      return walk;
    }
  }
}

PayloadWalk walk_payload(ByteView payload) {
  // A buffer in memory never fails to give its bytes.
  BufferInput input(payload);
  auto walk = walk_payload(input);
  check(walk.ok(), "a walk in memory failed to read");
  return *walk;
}

uint64_t plaintext_capacity(ByteView payload) { return walk_payload(payload).plaintext_size; }

Result<uint64_t, ObjectError> read_payload(const PayloadKey& payload_key,
                                           HeaderSaltView header_salt, const HeaderHash& hash,
                                           ByteView payload, MutableByteView out,
                                           crypto::Sha256* payload_hash) {
  const ChunkCipher cipher(payload_key, header_salt, hash);
  BufferInput input(payload);
  BufferPlaintext plaintext(out);
  return open_chunks(cipher, input, plaintext, payload_hash);
}

}  // namespace nemb::object
