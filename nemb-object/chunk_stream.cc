#include "nemb-object/chunk_stream.h"

#include <algorithm>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"

namespace nemb::object {
namespace {

// head_is_valid applies the chunk size rules for chunk `index`: kind 1 carries exactly 65536
// bytes of plaintext; kind 2 carries 0 to 65536 bytes as chunk 0 and 1 to 65536 bytes later, so
// that an empty final chunk can only stand for an empty payload.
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

PayloadKey derive_payload_key(FixedView<kObjectKeySize> object_key,
                              FixedView<kPayloadSaltSize> payload_salt,
                              HeaderSaltView header_salt) {
  // info = "NEMB/0.1 payload" ‖ S
  std::array<uint8_t, kPayloadInfo.size() + format::kHeaderSaltSize> info{};
  std::copy(kPayloadInfo.begin(), kPayloadInfo.end(), info.begin());
  std::copy(header_salt.begin(), header_salt.end(), info.begin() + kPayloadInfo.size());
  PayloadKey key;
  check(crypto::hkdf_sha256(payload_salt, object_key, info, key.span()).ok(),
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

Result<uint64_t, ObjectError> write_payload(FixedView<kPayloadKeySize> payload_key,
                                            HeaderSaltView header_salt, const HeaderHash& hash,
                                            ByteView plaintext, MutableByteView out) {
  const uint64_t chunks = chunk_count(plaintext.size());
  if (chunks > kMaxChunkCount) {
    return fail(ObjectError(ObjectErrorKind::TooManyChunks));
  }
  check(out.size() == sealed_payload_size(plaintext.size()), "payload output of the wrong size");
  // The whole plaintext is in memory, so whether more follows is known from the remaining length
  // and each chunk is sealed from the input straight into its place in the output.
  size_t in = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    const size_t size = std::min(kChunkSize, plaintext.size() - in);
    const bool final = i + 1 == chunks;
    const uint8_t kind = final ? kChunkFinal : kChunkMore;
    const auto sealed_size = static_cast<uint32_t>(size + crypto::kAeadTagSize);
    out[at] = kind;
    store_be32(out.data() + at + 1, sealed_size);
    crypto::aead_seal(payload_key, chunk_nonce(i, final),
                      chunk_aad(header_salt, hash, i, kind, static_cast<uint32_t>(size)),
                      plaintext.subspan(in, size), out.subspan(at + kChunkHeadSize, sealed_size));
    in += size;
    at += kChunkHeadSize + sealed_size;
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
    const uint8_t kind = (*head)[0];
    const uint32_t length = load_be32(head->data() + 1);
    if (!head_is_valid(kind, length, i) || !in.take(length)) {
      break;
    }
    total += length - crypto::kAeadTagSize;
    if (kind == kChunkFinal) {
      break;
    }
  }
  return total;
}

Result<uint64_t, ObjectError> read_payload(FixedView<kPayloadKeySize> payload_key,
                                           HeaderSaltView header_salt, const HeaderHash& hash,
                                           ByteView payload, MutableByteView out,
                                           crypto::Sha256* payload_hash) {
  ByteReader in(payload);
  uint64_t total = 0;
  for (uint64_t i = 0;;) {
    const auto head = in.take<kChunkHeadSize>();
    if (!head) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const uint8_t kind = (*head)[0];
    const uint32_t length = load_be32(head->data() + 1);
    if (!head_is_valid(kind, length, i)) {
      return fail(ObjectError(ObjectErrorKind::BadChunk));
    }
    const auto sealed = in.take(length);
    if (!sealed) {
      return fail(ObjectError(ObjectErrorKind::Truncated));
    }
    const uint32_t size = length - static_cast<uint32_t>(crypto::kAeadTagSize);
    check(size <= out.size() - total, "plaintext output smaller than its capacity");
    const MutableByteView plaintext = out.subspan(total, size);
    const bool final = kind == kChunkFinal;
    auto opened =
        crypto::aead_open(payload_key, chunk_nonce(i, final),
                          chunk_aad(header_salt, hash, i, kind, size), *sealed, plaintext);
    if (!opened) {
      return fail(std::move(opened).error());
    }
    if (final && !in.at_end()) {
      return fail(ObjectError(ObjectErrorKind::TrailingData));
    }
    if (payload_hash != nullptr) {
      payload_hash->update(plaintext);
    }
    total = checked_add<uint64_t>(total, size);
    if (final) {
      return total;
    }
    ++i;
    if (i == kMaxChunkCount) {
      return fail(ObjectError(ObjectErrorKind::TooManyChunks));
    }
  }
}

}  // namespace nemb::object
