// ObjectError: the error kind of every operation on encrypted objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "nemb-crypto/crypto_error.h"
#include "nemb-format/container_records.h"

namespace nemb::object {

// ObjectErrorKind, in the order of the variants:
//   Crypto: an AEAD, HPKE, key-length or random-source failure (ObjectError::crypto says which).
//   Format: a record or the prefix cannot be read or written (ObjectError::format says how).
//   ShortInput: the input ends inside the prefix or the outer header.
//   NoMatchingRecipient: no recipient entry yields an object key that passes the header MAC.
//   Truncated: the payload salt or a chunk is cut short.
//   BadChunk: a chunk's kind or length breaks the chunk size rules.
//   TrailingData: bytes follow the final chunk.
//   TooManyChunks: the chunk counter would reach 2^32.
//   BadRecipientCount: asked to encrypt to fewer than 1 or more than 64 recipients.
//   SignatureInvalid: a sender signature does not verify, or is present twice.
//   UnexpectedSignature: a sender signature in a container that does not call for one.
//   MissingSignature: a container that calls for a sender signature has none.
//   StreamFailed: the caller's input or output stream failed, or could not be rewound.
//   LengthMismatch: a streamed input gave another number of bytes than announced.
//   SenderMismatch: the container is not signed by the sender the caller expects (unsigned, or
//     signed with another key).
//   InputChanged: a streamed input read twice gave other bytes on its second reading than on its
//     first (another length included).
enum class ObjectErrorKind : uint8_t {
  Crypto,
  Format,
  ShortInput,
  NoMatchingRecipient,
  Truncated,
  BadChunk,
  TrailingData,
  TooManyChunks,
  BadRecipientCount,
  SignatureInvalid,
  UnexpectedSignature,
  MissingSignature,
  StreamFailed,
  LengthMismatch,
  SenderMismatch,
  InputChanged,
};

// ObjectError carries the inner error of the Crypto and Format variants. None of it reaches a C
// caller except through the kind's result code.
struct ObjectError {
  ObjectErrorKind kind;
  std::optional<crypto::CryptoError> crypto;
  std::optional<format::FormatError> format;

  ObjectError(crypto::CryptoError error)  // NOLINT: implicit by design
      : kind(ObjectErrorKind::Crypto), crypto(std::move(error)) {}
  ObjectError(format::FormatError error)  // NOLINT: implicit by design
      : kind(ObjectErrorKind::Format), format(error) {}
  explicit ObjectError(ObjectErrorKind k) : kind(k) {}
};

// object_error_name returns a fixed name for each kind, for test output and debugging only.
constexpr std::string_view object_error_name(ObjectErrorKind kind) {
  switch (kind) {
    case ObjectErrorKind::Crypto:
      return "Crypto";
    case ObjectErrorKind::Format:
      return "Format";
    case ObjectErrorKind::ShortInput:
      return "ShortInput";
    case ObjectErrorKind::NoMatchingRecipient:
      return "NoMatchingRecipient";
    case ObjectErrorKind::Truncated:
      return "Truncated";
    case ObjectErrorKind::BadChunk:
      return "BadChunk";
    case ObjectErrorKind::TrailingData:
      return "TrailingData";
    case ObjectErrorKind::TooManyChunks:
      return "TooManyChunks";
    case ObjectErrorKind::BadRecipientCount:
      return "BadRecipientCount";
    case ObjectErrorKind::SignatureInvalid:
      return "SignatureInvalid";
    case ObjectErrorKind::UnexpectedSignature:
      return "UnexpectedSignature";
    case ObjectErrorKind::MissingSignature:
      return "MissingSignature";
    case ObjectErrorKind::StreamFailed:
      return "StreamFailed";
    case ObjectErrorKind::LengthMismatch:
      return "LengthMismatch";
    case ObjectErrorKind::SenderMismatch:
      return "SenderMismatch";
    case ObjectErrorKind::InputChanged:
      return "InputChanged";
  }
  return "unknown";
}

}  // namespace nemb::object
