// Encryption of an object to 1 to 64 recipients in one container.
#pragma once

#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-format/container_records.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/object_error.h"

namespace nemb::object {

// The largest object, and therefore the largest plaintext a container holds.
constexpr size_t kMaxObjectSize = size_t{1} << 30;

// container_size returns 16 + L + 16 + the sealed payload's size.
uint64_t container_size(size_t outer_header_size, uint64_t plaintext_size);

// encrypt writes the container of `plaintext` for `recipients` (in that order) with `metadata`
// into `out`, as format 1.0 with flags 0 and no signature:
//  1. BadRecipientCount unless there are 1 to 64 recipients;
//  2. K (32 bytes), S (32 bytes) and P (16 bytes) are drawn from `random` (Crypto on failure);
//  3. K is wrapped for each recipient in order, with 32 more bytes drawn for each (Crypto);
//  4. the header is written (Format if the metadata breaks a rule);
//  5. the output of its final size 16 + L + 16 + len + 21 per chunk is taken from `out` once, and
//     prefix ‖ outer header ‖ P and the chunks are written straight into it (TooManyChunks if the
//     payload needs more than 2^32 chunks, before anything is written).
// `out` is not touched on any failure. K and every derived key are wiped.
Status<ObjectError> encrypt(ByteView plaintext,
                            std::span<const crypto::xwing::ParsedPublicKey> recipients,
                            const format::ObjectMetadata& metadata, crypto::RandomSource& random,
                            ByteSink& out);

}  // namespace nemb::object
