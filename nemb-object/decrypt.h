// Decryption of a container with one recipient's key, from a buffer in memory or from a stream,
// the check of its sender signature, and of the sender the caller expects.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/object_error.h"
#include "nemb-object/stream.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::object {

// The largest container a correct writer produces for an object of the whole-buffer limit, 2^30
// bytes in 16384 chunks, with the largest header (which bounds a signed one too): 2^30 + 21 ·
// 16384 + 16 + 1048576 + 16 bytes.
constexpr size_t kMaxContainerSize = (size_t{1} << 30) + 21 * 16384 + 16 + 1048576 + 16;
static_assert(kMaxContainerSize == 1075134496);
// The largest container of the largest payload, 2^32 chunks, with the largest header.
constexpr uint64_t kMaxStreamContainerSize =
    kMaxPayloadSize + kChunkOverhead * kMaxChunkCount + 16 + 1048576 + 16;

// SenderName is how a caller names the sender a container must be signed by: the whole 1984-byte
// encoding of its hybrid public key, or that key's 32-byte device id.
using SenderName = std::variant<sign::HybridPublicKey, sign::DeviceId>;

// ExpectedSender is the sender a container must be signed by; nothing means any sender, or none.
using ExpectedSender = std::optional<SenderName>;

// names_sender is true when `name` names the key encoded as `encoding`: the same encoding, or the
// device id of it. Keys and ids are public, so the comparison need not take constant time.
bool names_sender(const SenderName& name, const sign::HybridPublicKey& encoding);

// DecryptedObject is what decryption returns besides the plaintext.
struct DecryptedObject {
  format::ObjectMetadata metadata;
  uint64_t plaintext_size = 0;
  // The verified sender's key, for a signed container.
  std::optional<sign::HybridVerifyingKey> signer;
};

// decrypt opens `container` with the recipient's key, writing the plaintext into `plaintext`:
//  1. read_header (ShortInput, Format, NoMatchingRecipient, Crypto for the metadata);
//  2. the 16-byte payload salt P (Truncated if it is cut short);
//  3. the chunk heads are walked once to learn the plaintext's size, which is taken from
//     `plaintext` in one allocation, and the chunks are opened into it (Truncated, BadChunk,
//     Crypto, TrailingData, TooManyChunks);
//  4. the sender signature is checked (DuplicateSignature, SignatureInvalid, UnexpectedSignature,
//     MissingSignature, Format); the payload is hashed while it is read only when the prefix
//     calls for a signature;
//  5. with an expected sender, the container must be signed by exactly that key (its whole
//     encoding, or its device id, is compared), else SenderMismatch, which carries the verified
//     signer (or none).
// On any failure after the plaintext storage was taken, every byte of it is wiped before the
// error is returned; the sink then releases it. The object key and derived keys are wiped.
Result<DecryptedObject, ObjectError> decrypt(ByteView container, const keyring::RecipientKey& key,
                                             const ExpectedSender& expected_sender,
                                             ByteSink& plaintext);

// decrypt_stream is decrypt for a container read from `input`, with the same checks in the same
// order and the same errors, and ReadFailed or WriteFailed from the streams. It holds the header
// (at most 16 + 1048576 bytes) and one chunk. Each chunk's plaintext goes to `plaintext` once it
// has opened, except the final chunk's, which is written only after the end of the input, the
// sender signature and the expected sender have been checked. Once the header shows that the
// container cannot pass (its signature is misplaced, missing or not allowed, or it is not signed by
// the expected sender), nothing at all is written, and the rest is still read and checked so that
// the error is the one decrypt gives. After a failure the caller must discard what was written.
Result<DecryptedObject, ObjectError> decrypt_stream(InputStream& input,
                                                    const keyring::RecipientKey& key,
                                                    const ExpectedSender& expected_sender,
                                                    OutputStream& plaintext);

}  // namespace nemb::object
