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
    return fail(ObjectError(std::move(opened).error()));
  }
  return ok_status();
}

Result<uint64_t, ObjectError> write_payload(const PayloadKey& payload_key,
                                            HeaderSaltView header_salt, const HeaderHash& hash,
                                            ByteView plaintext, MutableByteView out) {
  const uint64_t chunks = chunk_count(plaintext.size());
  if (chunks > kMaxChunkCount) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  check(out.size() == sealed_payload_size(plaintext.size()), "payload output of the wrong size");
  // The whole plaintext is in memory, so whether more follows is known from the remaining length
  // and each chunk is sealed from the input straight into its place in the output.
  const ChunkCipher cipher(payload_key, header_salt, hash);
  size_t in = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    const size_t size = std::min(kChunkSize, plaintext.size() - in);
    const size_t record = size + kChunkOverhead;
    cipher.seal(i, i + 1 == chunks, plaintext.subspan(in, size), out.subspan(at, record));
    in += size;
    at += record;
  }
  check(in == plaintext.size() && at == out.size(), "payload writer lost count");
  return uint64_t{plaintext.size()};
}

uint64_t plaintext_capacity(ByteView payload) {
  ByteReader in(payload);
  uint64_t total = 0;
  for (uint64_t i = 0; i < kMaxChunkCount; ++i) {
    const auto head = in.take<kChunkHeadSize>();
    if (!head) {
      break;
    }
    const auto parsed = parse_chunk_head(*head, i);
    if (!parsed || !in.take(parsed->length)) {
      break;
    }
    total += parsed->plaintext_size();
    if (parsed->final()) {
      break;
    }
  }
  return total;
}

Result<uint64_t, ObjectError> read_payload(const PayloadKey& payload_key,
                                           HeaderSaltView header_salt, const HeaderHash& hash,
                                           ByteView payload, MutableByteView out,
                                           crypto::Sha256* payload_hash) {
  const ChunkCipher cipher(payload_key, header_salt, hash);
  ByteReader in(payload);
  uint64_t total = 0;
  for (uint64_t i = 0;;) {
    const auto head_bytes = in.take<kChunkHeadSize>();
    if (!head_bytes) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const auto head = parse_chunk_head(*head_bytes, i);
    if (!head) {
      return fail(head.error());
    }
    const auto sealed = in.take(head->length);
    if (!sealed) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const uint32_t size = head->plaintext_size();
    check(size <= out.size() - total, "plaintext output smaller than its capacity");
    const MutableByteView plaintext = out.subspan(total, size);
    if (auto opened = cipher.open(i, *head, *sealed, plaintext); !opened) {
      return fail(std::move(opened).error());
    }
    if (head->final() && !in.at_end()) {
      return fail(ObjectError(ObjectErrorKind::TrailingData));
    }
    if (payload_hash != nullptr) {
      payload_hash->update(plaintext);
    }
    total = checked_add<uint64_t>(total, size);
    if (head->final()) {
      return total;
    }
    ++i;
    if (i == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
  }
}

Result<uint64_t, ObjectError> write_payload_stream(const ChunkCipher& cipher, StreamReader& input,
                                                   OutputStream& output,
                                                   const StreamedPayloadCheck& expected) {
  // Two chunk records, each head ‖ plaintext ‖ tag: the plaintext is read in at offset 5 and
  // sealed in place, so each record goes out in one write. B is read before A is sealed; an
  // empty B makes A the final chunk.
  SecretBytes a(kChunkRecordSize);
  SecretBytes b(kChunkRecordSize);
  const auto payload_of = [](SecretBytes& record) {
    return MutableByteView(record).subspan(kChunkHeadSize, kChunkSize);
  };
  std::optional<crypto::Sha256> hasher;
  if (expected.hash) {
    hasher.emplace();
  }
  auto filled = input.fill(payload_of(a));
  if (!filled) {
    return fail(std::move(filled).error());
  }
  size_t a_size = *filled;
  uint64_t total = 0;
  // On a second reading the expected length is the first reading's, so any difference means
  // that the input changed in between.
  const ObjectError mismatch(expected.hash ? ObjectErrorKind::InputChanged
                                           : ObjectErrorKind::LengthMismatch);
  for (uint64_t i = 0;; ++i) {
    if (i == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
    size_t b_size = 0;
    if (a_size == kChunkSize) {
      filled = input.fill(payload_of(b));
      if (!filled) {
        return fail(std::move(filled).error());
      }
      b_size = *filled;
    }
    const bool final = b_size == 0;
    total = checked_add<uint64_t>(total, a_size);
    if (expected.length && (total > *expected.length || (final && total != *expected.length))) {
      return fail(mismatch);
    }
    const ByteView plaintext = payload_of(a).first(a_size);
    if (hasher) {
      hasher->update(plaintext);
      if (final && hasher->finish() != *expected.hash) {
        return fail(mismatch);
      }
    }
    const MutableByteView record = MutableByteView(a).first(a_size + kChunkOverhead);
    cipher.seal(i, final, plaintext, record);
    if (auto written = output.write(record); !written) {
      return fail(std::move(written).error());
    }
    if (final) {
      return total;
    }
    std::swap(a, b);
    a_size = b_size;
  }
}

Result<OpenedStream, ObjectError> read_payload_stream(const ChunkCipher& cipher,
                                                      StreamReader& input, OutputStream* output,
                                                      crypto::Sha256* payload_hash,
                                                      SecretBytes& buffer) {
  buffer.assign(kSealedChunkSize, 0);
  uint64_t total = 0;
  for (uint64_t i = 0;;) {
    std::array<uint8_t, kChunkHeadSize> head_bytes{};
    auto filled = input.fill(head_bytes);
    if (!filled) {
      return fail(std::move(filled).error());
    }
    if (*filled < head_bytes.size()) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const auto head = parse_chunk_head(head_bytes, i);
    if (!head) {
      return fail(head.error());
    }
    const MutableByteView sealed = MutableByteView(buffer).first(head->length);
    filled = input.fill(sealed);
    if (!filled) {
      return fail(std::move(filled).error());
    }
    if (*filled < sealed.size()) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const MutableByteView plaintext = sealed.first(head->plaintext_size());
    if (auto opened = cipher.open(i, *head, sealed, plaintext); !opened) {
      return fail(std::move(opened).error());
    }
    if (head->final()) {
      // Anything after the final chunk is trailing data; the probe holds container bytes only.
      std::array<uint8_t, 64> probe{};
      auto ended = input.at_end(probe);
      if (!ended) {
        return fail(std::move(ended).error());
      }
      if (!*ended) {
        return fail(ObjectError(ObjectErrorKind::TrailingData));
      }
    }
    if (payload_hash != nullptr) {
      payload_hash->update(plaintext);
    }
    total = checked_add<uint64_t>(total, plaintext.size());
    if (head->final()) {
      return OpenedStream{total, plaintext};
    }
    if (output != nullptr) {
      if (auto written = output->write(plaintext); !written) {
        return fail(std::move(written).error());
      }
    }
    ++i;
    if (i == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
  }
}

}  // namespace nemb::object
