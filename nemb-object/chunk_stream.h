// The chunked payload: the object's data after the payload salt, sealed 64 KiB at a time with
// ChaCha20-Poly1305 under a payload key derived from the object key.
//
//   chunk  = kind (1: more follow, 2: final) ‖ be32(length) ‖ ciphertext ‖ tag (length bytes)
//   nonce  = 00 00 00 ‖ be64(i) ‖ (01 if final else 00)
//   aad    = "NEMB/0.1 chunk" ‖ S ‖ H ‖ be64(i) ‖ kind ‖ be32(plaintext length)   (91 bytes)
//
// Binding the index, the final flag, the header salt S and the header hash H into every chunk
// makes reordering, dropping, duplicating, truncating at a chunk boundary and moving chunks
// between containers detectable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-format/container_records.h"
#include "nemb-object/object_error.h"
#include "nemb-object/object_keys.h"
#include "nemb-object/stream.h"

namespace nemb::object {

constexpr size_t kChunkSize = 65536;
constexpr size_t kChunkHeadSize = 5;
constexpr size_t kSealedChunkSize = kChunkSize + crypto::kAeadTagSize;
// Each chunk adds its 5-byte head and its 16-byte tag to the plaintext.
constexpr size_t kChunkOverhead = kChunkHeadSize + crypto::kAeadTagSize;
constexpr uint8_t kChunkMore = 1;
constexpr uint8_t kChunkFinal = 2;
// Chunk indexes stay below 2^32.
constexpr uint64_t kMaxChunkCount = uint64_t{1} << 32;
// The largest payload a chunk stream carries: 2^32 full chunks, 2^48 bytes.
constexpr uint64_t kMaxPayloadSize = kMaxChunkCount * kChunkSize;
// A whole stored chunk: head ‖ ciphertext ‖ tag.
constexpr size_t kChunkRecordSize = kChunkHeadSize + kSealedChunkSize;
constexpr size_t kPayloadSaltSize = 16;
constexpr size_t kHeaderHashSize = crypto::kSha256Size;
constexpr size_t kChunkAadSize = 91;

constexpr std::string_view kPayloadInfo = "NEMB/0.1 payload";
constexpr std::string_view kChunkAadPrefix = "NEMB/0.1 chunk";

using HeaderSaltView = FixedView<format::kHeaderSaltSize>;
using HeaderHash = std::array<uint8_t, kHeaderHashSize>;
// PayloadHash is SHA-256 of a whole payload, which a sender signature covers.
using PayloadHash = std::array<uint8_t, crypto::kSha256Size>;

// derive_payload_key returns HKDF-SHA256 (RFC 5869) with salt P, input keying material K and
// info "NEMB/0.1 payload" ‖ S, 32 bytes.
PayloadKey derive_payload_key(const ObjectKey& object_key, FixedView<kPayloadSaltSize> payload_salt,
                              HeaderSaltView header_salt);

// chunk_nonce returns 00 00 00 ‖ be64(index) ‖ final.
std::array<uint8_t, crypto::kAeadNonceSize> chunk_nonce(uint64_t index, bool final);

// chunk_aad returns the 91 bytes of associated data of chunk `index`.
std::array<uint8_t, kChunkAadSize> chunk_aad(HeaderSaltView header_salt, const HeaderHash& hash,
                                             uint64_t index, uint8_t kind, uint32_t plaintext_size);

// chunk_count returns the number of chunks of a payload: at least one (an empty payload is one
// empty final chunk), and a length that is a multiple of 65536 ends with a full final chunk.
uint64_t chunk_count(uint64_t plaintext_size);

// sealed_payload_size returns the stored size of a payload: its length plus 21 bytes per chunk.
uint64_t sealed_payload_size(uint64_t plaintext_size);

// ChunkHead is a chunk's kind and sealed length, already checked against the size rules.
struct ChunkHead {
  uint8_t kind = kChunkFinal;
  uint32_t length = 0;

  bool final() const { return kind == kChunkFinal; }
  uint32_t plaintext_size() const { return length - static_cast<uint32_t>(crypto::kAeadTagSize); }
};

// parse_chunk_head reads the head of chunk `index` and applies the size rules: kind 1 carries
// exactly 65536 bytes of plaintext; kind 2 carries 0 to 65536 bytes as chunk 0 and 1 to 65536
// bytes later, so that an empty final chunk can only stand for an empty payload. BadChunk
// otherwise.
Result<ChunkHead, ObjectError> parse_chunk_head(FixedView<kChunkHeadSize> head, uint64_t index);

// ChunkCipher seals and opens the chunks of one payload. It holds references to the payload key,
// the header salt and the header hash, which must outlive it (so it takes no temporary key).
class ChunkCipher {
 public:
  ChunkCipher(const PayloadKey& payload_key, HeaderSaltView header_salt, const HeaderHash& hash)
      : payload_key_(payload_key), header_salt_(header_salt), hash_(hash) {}
  ChunkCipher(PayloadKey&& payload_key, HeaderSaltView header_salt,
              const HeaderHash& hash) = delete;

  // seal writes chunk `index` as head ‖ ciphertext ‖ tag into `out`, which must hold exactly
  // 5 + plaintext.size() + 16 bytes. `plaintext` (at most 65536 bytes) may lie at
  // out.subspan(5), sealed in place; otherwise it must not overlap `out`.
  void seal(uint64_t index, bool final, ByteView plaintext, MutableByteView out) const;

  // open checks and decrypts the sealed bytes of chunk `index` into `plaintext`, which must hold
  // exactly head.plaintext_size() bytes and may start at `sealed` (in place). Crypto
  // (AuthenticationFailed) when the chunk does not open; `plaintext` is then zeroed.
  Status<ObjectError> open(uint64_t index, const ChunkHead& head, ByteView sealed,
                           MutableByteView plaintext) const;

 private:
  const PayloadKey& payload_key_;
  HeaderSaltView header_salt_;
  const HeaderHash& hash_;
};

// write_payload seals `plaintext` chunk by chunk straight into `out`, which must hold exactly
// sealed_payload_size(plaintext.size()) bytes (a fault otherwise), and returns the plaintext
// length. Fails with TooManyChunks, before writing anything, if the payload needs more than 2^32
// chunks. Nothing secret is kept outside `out` but the caller's payload key.
Result<uint64_t, ObjectError> write_payload(const PayloadKey& payload_key,
                                            HeaderSaltView header_salt, const HeaderHash& hash,
                                            ByteView plaintext, MutableByteView out);

// PayloadState says how far a chunk stream is well formed, without opening it: Complete (chunks up
// to a final one that ends the input), CutShort (the input ends inside the payload salt, a chunk
// head or a chunk) or Malformed (a chunk head that breaks the size rules, bytes after the final
// chunk, or 2^32 chunks without a final one).
enum class PayloadState : uint8_t { Complete, CutShort, Malformed };

// PayloadWalk is what walk_payload finds: the chunks whose heads are well formed and complete,
// the plaintext they announce, and how the stream ends.
struct PayloadWalk {
  uint64_t chunk_count = 0;
  uint64_t plaintext_size = 0;
  PayloadState state = PayloadState::Complete;
};

// plaintext_capacity returns walk_payload(payload).plaintext_size: the sum of the plaintext
// lengths of the chunks that read_payload could open before it stops. For a valid stream it is
// the exact plaintext length, and read_payload never writes more than it, valid or not.
uint64_t plaintext_capacity(ByteView payload);

// The whole-buffer and the streamed forms share one writer (write_payload, write_payload_stream)
// and one reader (open_chunks); what differs is only where the bytes come from and go to: views
// into the caller's buffers, or the caller's streams through buffers of one chunk.

// ChunkInput gives a container's bytes after the outer header in order: take(n) the next n bytes,
// fewer only where the input ends, valid until the next call; skip(n) passes over the next n
// bytes (fewer only where the input ends) and says how many it passed, by default by taking
// them; at_end() whether nothing follows.
class ChunkInput {
 public:
  virtual ~ChunkInput() = default;
  virtual Result<ByteView, ObjectError> take(size_t size) = 0;
  virtual Result<size_t, ObjectError> skip(size_t size);
  virtual Result<bool, ObjectError> at_end() = 0;
};

// walk_payload reads the chunk heads that `input` gives (everything after the payload salt) with
// the framing rules open_chunks applies, passing over each chunk's sealed bytes and opening
// nothing, up to the final chunk or the first violation. It fails only with the input's own
// errors; a stream that breaks the rules is a walk that ends CutShort or Malformed.
Result<PayloadWalk, ObjectError> walk_payload(ChunkInput& input);

// walk_payload is the walk of a chunk stream in memory.
PayloadWalk walk_payload(ByteView payload);

// PlaintextSink receives what the chunks open to: room(n) is where the next chunk's n bytes of
// plaintext go (never overlapping the input's bytes), and keep() is told once they have
// authenticated, with whether they were the final chunk's.
class PlaintextSink {
 public:
  virtual ~PlaintextSink() = default;
  virtual MutableByteView room(size_t size) = 0;
  virtual Status<ObjectError> keep(ByteView plaintext, bool final) = 0;
};

// open_chunks reads and opens the chunk stream from `input` into `sink` and returns the plaintext
// length. Errors, in the order they are met: Truncated (fewer than 5 bytes for a head, or fewer
// than `length` bytes for a sealed chunk), BadChunk (a kind or length against the size rules),
// Crypto (a chunk fails to open; its room is zeroed), TrailingData (bytes after the final chunk,
// found once that chunk has opened), TooManyChunks, and the input's and the sink's own errors.
// Each chunk's plaintext goes to `payload_hash` (when given) before the sink keeps it. After a
// failure the sink has kept the chunks that opened; the caller discards them.
Result<uint64_t, ObjectError> open_chunks(const ChunkCipher& cipher, ChunkInput& input,
                                          PlaintextSink& sink, crypto::Sha256* payload_hash);

// BufferInput gives views into a container in memory.
class BufferInput final : public ChunkInput {
 public:
  explicit BufferInput(ByteView bytes) : in_(bytes) {}
  Result<ByteView, ObjectError> take(size_t size) override;
  Result<bool, ObjectError> at_end() override { return in_.at_end(); }

 private:
  ByteReader in_;
};

// PositionedChunkInput gives the bytes of a PositionedInput from `offset` on: take reads them with
// read_at into a buffer of its own, and skip moves past them without reading, so a walk reads 5
// bytes a chunk. The bytes are container bytes, so the buffer is not secret.
class PositionedChunkInput final : public ChunkInput {
 public:
  PositionedChunkInput(PositionedInput& input, uint64_t offset) : input_(input), offset_(offset) {}
  Result<ByteView, ObjectError> take(size_t size) override;
  Result<size_t, ObjectError> skip(size_t size) override;
  Result<bool, ObjectError> at_end() override { return offset_ >= input_.size(); }

 private:
  // available is how many of the next `size` bytes the input still holds.
  size_t available(size_t size) const;

  PositionedInput& input_;
  uint64_t offset_;
  Bytes buffer_;
};

// BufferPlaintext opens each chunk straight into its place in `out`, which must hold all the
// plaintext (plaintext_capacity of the payload); a chunk that does not fit is a fault.
class BufferPlaintext final : public PlaintextSink {
 public:
  explicit BufferPlaintext(MutableByteView out) : out_(out) {}
  MutableByteView room(size_t size) override;
  Status<ObjectError> keep(ByteView plaintext, bool final) override;

 private:
  MutableByteView out_;
  size_t at_ = 0;
};

// StreamInput reads each piece of a container from a stream into one buffer of a sealed chunk.
// The bytes are container bytes, so the buffer is not secret.
class StreamInput final : public ChunkInput {
 public:
  explicit StreamInput(StreamReader& input) : input_(input), buffer_(kSealedChunkSize) {}
  Result<ByteView, ObjectError> take(size_t size) override;
  Result<bool, ObjectError> at_end() override { return input_.at_end(probe_); }

 private:
  StreamReader& input_;
  Bytes buffer_;
  std::array<uint8_t, 64> probe_{};
};

// StreamPlaintext opens each chunk into `buffer` (wiping storage of the caller's) and writes it
// to `output` (when given) as soon as it has authenticated, except the final chunk's, which stays
// in the buffer for the caller to write once everything else has passed.
class StreamPlaintext final : public PlaintextSink {
 public:
  StreamPlaintext(OutputStream* output, SecretBytes& buffer);
  MutableByteView room(size_t size) override { return MutableByteView(buffer_).first(size); }
  Status<ObjectError> keep(ByteView plaintext, bool final) override;
  // final_chunk is the final chunk's plaintext, once open_chunks has succeeded.
  ByteView final_chunk() const { return final_chunk_; }

 private:
  OutputStream* output_;
  SecretBytes& buffer_;
  ByteView final_chunk_;
};

// read_payload is open_chunks from the chunk stream `payload` (everything after the payload salt)
// into `out`, which must hold at least plaintext_capacity(payload) bytes: each chunk is opened
// directly from the input into its place in `out`.
Result<uint64_t, ObjectError> read_payload(const PayloadKey& payload_key,
                                           HeaderSaltView header_salt, const HeaderHash& hash,
                                           ByteView payload, MutableByteView out,
                                           crypto::Sha256* payload_hash);

// StreamedPayloadCheck is what a streamed plaintext must match: its announced length, or, for a
// signed container read a second time, the length and hash of its first reading.
struct StreamedPayloadCheck {
  std::optional<uint64_t> length;
  std::optional<PayloadHash> hash;
};

// write_payload_stream reads the plaintext from `input` to its end and writes the chunk stream to
// `output`, one whole chunk (head ‖ ciphertext ‖ tag) per write, and returns the plaintext length.
// It reads one chunk ahead, so it knows which chunk is final without knowing the length, and
// holds two chunks of plaintext (wiped on every exit) and the chunk being written. Errors:
// LengthMismatch when the input gives more or fewer bytes than `expected.length`, or InputChanged
// when `expected.hash` is given (a second reading) and the input gives another length or bytes
// whose SHA-256 differs; TooManyChunks when it holds more than 2^48 bytes; ReadFailed and
// WriteFailed from the streams. Every failure is found before the final chunk is written, so what
// was written before it never forms a chunk stream that opens.
Result<uint64_t, ObjectError> write_payload_stream(const ChunkCipher& cipher, StreamReader& input,
                                                   OutputStream& output,
                                                   const StreamedPayloadCheck& expected);

}  // namespace nemb::object
