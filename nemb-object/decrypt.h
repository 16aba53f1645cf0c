// Decryption of a container with one recipient's seed, and the check of its sender signature.
#pragma once

#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/object_error.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::object {

// The largest container a correct writer produces, for a payload of 2^30 bytes in 16384 chunks
// with the largest header: 2^30 + 21 · 16384 + 16 + 1048576 + 16 bytes.
constexpr size_t kMaxContainerSize = (size_t{1} << 30) + 21 * 16384 + 16 + 1048576 + 16;
static_assert(kMaxContainerSize == 1075134496);

// DecryptedObject is what decryption returns besides the plaintext.
struct DecryptedObject {
  format::ObjectMetadata metadata;
  uint64_t plaintext_size = 0;
  // The verified sender's key, for a signed container.
  std::optional<sign::HybridVerifyingKey> signer;
};

// decrypt opens `container` with the recipient's seed, writing the plaintext into `plaintext`:
//  1. read_header (ShortInput, Format, NoMatchingRecipient, Crypto for the metadata);
//  2. the 16-byte payload salt P (Truncated if it is cut short);
//  3. the chunk heads are walked once to learn the plaintext's size, which is taken from
//     `plaintext` in one allocation, and the chunks are opened into it (Truncated, BadChunk,
//     Crypto, TrailingData, TooManyChunks);
//  4. the sender signature is checked (SignatureInvalid, UnexpectedSignature, MissingSignature,
//     Format); the payload is hashed while it is read only when the prefix calls for a signature.
// On any failure after the plaintext storage was taken, every byte of it is wiped before the
// error is returned; the sink then releases it. The object key and derived keys are wiped.
Result<DecryptedObject, ObjectError> decrypt(ByteView container, const keyring::RecipientSeed& seed,
                                             ByteSink& plaintext);

}  // namespace nemb::object
