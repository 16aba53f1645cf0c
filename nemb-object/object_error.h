// ObjectError: the error kind of every operation on encrypted objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "nemb-crypto/crypto_error.h"
#include "nemb-format/container_records.h"
#include "nemb-sign/hybrid_signature.h"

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
//   SignatureInvalid: a sender signature does not verify (its key does not parse, or the
//     signature is wrong).
//   UnexpectedSignature: a sender signature in a container that does not call for one.
//   MissingSignature: a container that calls for a sender signature has none.
//   ReadFailed, WriteFailed, RewindFailed: the caller's input stream failed to give bytes, its
//     output stream to take them, or its input to start again.
//   LengthMismatch: a streamed input gave another number of bytes than announced.
//   SenderMismatch: the container is not signed by the sender the caller expects (unsigned, or
//     signed with another key).
//   InputChanged: a streamed input read twice gave other bytes on its second reading than on its
//     first (another length included).
//   DuplicateSignature: a sender signature sits both in the header and in the metadata.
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
  ReadFailed,
  WriteFailed,
  RewindFailed,
  LengthMismatch,
  SenderMismatch,
  InputChanged,
  DuplicateSignature,
};

// ObjectPart says where in a container (or in the arguments of an encryption) an error was found,
// for the kinds whose meaning depends on it: Format in the prefix, the header or the metadata;
// Crypto in the metadata, a chunk or a recipient public key; Truncated in the payload salt or a
// chunk; BadChunk and TrailingData in a chunk. Unknown where the kind says it all.
enum class ObjectPart : uint8_t {
  Unknown,
  Prefix,
  Header,
  Metadata,
  RecipientKey,
  PayloadSalt,
  Chunk,
};

// ObjectError carries the inner error of the Crypto and Format variants, where it was found, and
// for SenderMismatch the verified signer of the container (none when it is unsigned). The detail
// reaches a C caller only as a result code and, through the detailed exports, a reason and a
// position.
struct ObjectError {
  ObjectErrorKind kind;
  std::optional<crypto::CryptoError> crypto;
  std::optional<format::FormatError> format;
  ObjectPart part = ObjectPart::Unknown;
  // For part Chunk the chunk's index (for Truncated: the number of whole chunks before the cut);
  // for part RecipientKey the key's index, from 0; for BadRecipientCount the count given.
  uint64_t position = 0;
  std::optional<sign::HybridVerifyingKey> signer;

  ObjectError(crypto::CryptoError error)  // NOLINT: implicit by design
      : kind(ObjectErrorKind::Crypto), crypto(std::move(error)) {}
  ObjectError(format::FormatError error)  // NOLINT: implicit by design
      : kind(ObjectErrorKind::Format), format(error) {}
  explicit ObjectError(ObjectErrorKind k) : kind(k) {}

  // at returns the error with the place where it was found.
  ObjectError at(ObjectPart where, uint64_t index = 0) && {
    part = where;
    position = index;
    return std::move(*this);
  }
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
    case ObjectErrorKind::ReadFailed:
      return "ReadFailed";
    case ObjectErrorKind::WriteFailed:
      return "WriteFailed";
    case ObjectErrorKind::RewindFailed:
      return "RewindFailed";
    case ObjectErrorKind::LengthMismatch:
      return "LengthMismatch";
    case ObjectErrorKind::SenderMismatch:
      return "SenderMismatch";
    case ObjectErrorKind::InputChanged:
      return "InputChanged";
    case ObjectErrorKind::DuplicateSignature:
      return "DuplicateSignature";
  }
  return "unknown";
}

}  // namespace nemb::object
