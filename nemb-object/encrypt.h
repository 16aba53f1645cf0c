// Encryption of an object to 1 to 64 recipients in one container, from a buffer in memory or
// from a stream, unsigned or signed by its sender.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-format/container_records.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/object_error.h"
#include "nemb-object/stream.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::object {

// The largest object the whole-buffer operations take, and therefore the largest plaintext a
// container held in memory carries. Streams go up to kMaxPayloadSize.
constexpr size_t kMaxObjectSize = size_t{1} << 30;

// container_size returns 16 + L + 16 + the sealed payload's size.
uint64_t container_size(size_t outer_header_size, uint64_t plaintext_size);

// Sender is the signing key of a signed container, or null for an unsigned one.
using Sender = const sign::HybridSigningKey*;

// PayloadDigest is what a sender signature says about the payload.
struct PayloadDigest {
  PayloadHash hash{};
  uint64_t length = 0;
};

// PreparedContainer is everything before the first chunk: prefix ‖ outer header ‖ payload salt,
// and what the chunks are sealed with.
struct PreparedContainer {
  Bytes header;
  HeaderHash hash{};
  std::array<uint8_t, format::kHeaderSaltSize> header_salt{};
  PayloadKey payload_key;
};

// prepare_container writes the container up to its payload, as format 1.0:
//  1. BadRecipientCount unless there are 1 to 64 recipients;
//  2. K (32 bytes), S (32 bytes) and P (16 bytes) are drawn from `random` (Crypto on failure);
//  3. K is wrapped for each recipient in order, with 32 more bytes drawn for each (Crypto);
//  4. without a sender, flags 0; with one, flags 1 and a signer entry in the metadata, signed
//     over the transcript with `payload` (required then; a fault otherwise);
//  5. the header is written (Format if the metadata breaks a rule).
// K and the keys derived from it are wiped; the payload key is kept for the chunks.
Result<PreparedContainer, ObjectError> prepare_container(
    std::span<const crypto::xwing::ParsedPublicKey> recipients,
    const format::ObjectMetadata& metadata, Sender sender,
    const std::optional<PayloadDigest>& payload, crypto::RandomSource& random);

// encrypt writes the container of `plaintext` into `out`: prepare_container (with the SHA-256
// of the plaintext when there is a sender, one extra pass over it), then the output of its final
// size 16 + L + 16 + len + 21 per chunk is taken from `out` once and the header and the chunks
// are written straight into it (TooManyChunks if the payload needs more than 2^32 chunks, before
// anything is written). `out` is not touched on any failure.
Status<ObjectError> encrypt(ByteView plaintext,
                            std::span<const crypto::xwing::ParsedPublicKey> recipients,
                            const format::ObjectMetadata& metadata, Sender sender,
                            crypto::RandomSource& random, ByteSink& out);

// encrypt_stream writes the container of the plaintext read from `input` to `output`, in the same
// bytes as encrypt for the same plaintext and randomness. `length` is the plaintext's length when
// the caller knows it, and the input must then give exactly that many bytes (LengthMismatch);
// above 2^48 bytes it fails with TooManyChunks before anything is read. Without a sender the
// input is read once; with one, it is read to its end first for the payload hash (the sender
// signature sits in the header, before the payload), rewound, and read again, and the second
// reading must give the same bytes (InputChanged). Errors of prepare_container and
// write_payload_stream, and RewindFailed. Memory stays constant: the header and two chunks.
Status<ObjectError> encrypt_stream(InputStream& input, std::optional<uint64_t> length,
                                   std::span<const crypto::xwing::ParsedPublicKey> recipients,
                                   const format::ObjectMetadata& metadata, Sender sender,
                                   crypto::RandomSource& random, OutputStream& output);

}  // namespace nemb::object
