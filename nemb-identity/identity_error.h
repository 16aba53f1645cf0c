// IdentityError: the error kind of the identity subsystem (identity logs, their replay, recovery
// bindings, enrolment requests, the producers of all three, epoch chains and epoch bindings and
// their producers, identity cards).
#pragma once

#include <cstdint>
#include <string_view>

namespace nemb::identity {

// IdentityErrorKind names why a log, chain or binding was refused. "seq" is the seq of the entry
// being processed (its position in the log).
enum class IdentityErrorKind : uint8_t {
  // Decoding a log (and, for MalformedLog, replaying it).
  MalformedLog,    // not canonical, or a key-carrying payload that is not 1984 bytes (seq)
  TooManyEntries,  // a log head declaring more than 100,000 entries (count)
  LabelTooLong,    // a label over 256 bytes
  // Replaying a log.
  EmptyLog,              // the log has no entries
  UnknownSigner,         // the signer is not the expected key or a trusted device (seq)
  BadEntrySignature,     // the signature does not verify, or a payload key does not parse (seq)
  SequenceMismatch,      // an entry's seq differs from its position (expected position)
  LinkMismatch,          // the stored link differs from the recomputed link hash (seq)
  UnexpectedEvent,       // a first entry that is not a Create, or a later Create (text; seq)
  DeviceAlreadyTrusted,  // AddDevice of a trusted device (seq)
  UnknownDevice,         // RemoveDevice of a device that is not trusted (seq)
  LastDevice,            // RemoveDevice of the only trusted device (seq)
  // Bindings.
  MalformedRecoveryBinding,  // a recovery binding not of 5389 bytes, or whose key does not parse
  InvalidRecoveryKey,        // a recovery key given on its own that does not parse
  IdentityMismatch,          // a binding's identity id differs from the pinned or the log's id
  BadBinding,                // the first entry's key does not parse, or a binding signature fails
  EpochNotBound,             // an epoch binding does not match the chain or the log
  MalformedEpochBinding,     // an epoch binding that is not exactly 3509 bytes
  // Epoch chains.
  MalformedChain,      // chain bytes that break a decoding rule or are not canonical
  TooManyEpochs,       // a chain head declaring more than 1,000,000 epochs (count)
  EpochIndexMismatch,  // an epoch's index differs from its position (position, stored index)
  EpochKeyLength,      // an epoch key that is not 1216 bytes (position, stored length)
  EpochHashMismatch,   // a stored epoch hash differs from the recomputed one (position)
  // Producing entries and bindings (besides the replay kinds, which the producers raise for the
  // entry they would sign: UnknownSigner, DeviceAlreadyTrusted, UnknownDevice, LastDevice,
  // LabelTooLong and TooManyEntries).
  StaleHead,                  // the log's head is not the head the caller expected
  LogTooLarge,                // the log would grow past 16 MiB (the size it would have)
  NotCreator,                 // a recovery binding's signer is not the log's first device
  MalformedRequest,           // enrolment request bytes that break its layout or are not canonical
  BadRequestSignature,        // an enrolment request's signature does not verify
  RequestForAnotherIdentity,  // an enrolment request names another identity id
  // Producing epoch chains and bindings (besides TooManyEpochs, for the epoch that would pass
  // 1,000,000, and UntrustedEpochSigner below).
  EpochKeyRefused,  // an epoch key that no one can encrypt to (the position of its epoch)
  ChainTooLarge,    // the chain would grow past 16 MiB (the size it would have)
  EmptyChain,       // a binding of a chain that has no epoch
  // Epoch bindings, verified and produced.
  UntrustedEpochSigner,  // a binding's device that is not trusted after the log's last entry
  // Identity cards.
  MalformedCard,  // card bytes that break the layout or are not canonical
  CardVersion,    // a card version this library does not read (the version)
  CardPieceSize,  // a piece outside its size limit (the piece's key in the card)
};

// The two texts that UnexpectedEvent carries.
inline constexpr std::string_view kAnotherEvent = "another event";
inline constexpr std::string_view kLaterCreate = "a later Create";

// IdentityError carries the kind and its detail: `position` is the seq, the expected position,
// the declared count, the epoch position or the size (whichever the kind names), `stored` the
// stored index or key length of the epoch kinds, `text` the fixed text of UnexpectedEvent. Of the
// detail, only the position reaches the C interface, beside the kind.
struct IdentityError {
  IdentityErrorKind kind;
  uint64_t position = 0;
  uint64_t stored = 0;
  std::string_view text;

  bool operator==(const IdentityError&) const = default;

  static IdentityError of(IdentityErrorKind kind, uint64_t position = 0, uint64_t stored = 0) {
    return {kind, position, stored, {}};
  }
  static IdentityError malformed_log() { return of(IdentityErrorKind::MalformedLog); }
  static IdentityError malformed_chain() { return of(IdentityErrorKind::MalformedChain); }
  static IdentityError malformed_request() { return of(IdentityErrorKind::MalformedRequest); }
  static IdentityError unexpected_event(std::string_view text, uint64_t seq = 0) {
    return {IdentityErrorKind::UnexpectedEvent, seq, 0, text};
  }
};

// identity_error_name returns the kind's name, for test output only.
constexpr std::string_view identity_error_name(IdentityErrorKind kind) {
  switch (kind) {
    case IdentityErrorKind::MalformedLog:
      return "MalformedLog";
    case IdentityErrorKind::TooManyEntries:
      return "TooManyEntries";
    case IdentityErrorKind::LabelTooLong:
      return "LabelTooLong";
    case IdentityErrorKind::EmptyLog:
      return "EmptyLog";
    case IdentityErrorKind::UnknownSigner:
      return "UnknownSigner";
    case IdentityErrorKind::BadEntrySignature:
      return "BadEntrySignature";
    case IdentityErrorKind::SequenceMismatch:
      return "SequenceMismatch";
    case IdentityErrorKind::LinkMismatch:
      return "LinkMismatch";
    case IdentityErrorKind::UnexpectedEvent:
      return "UnexpectedEvent";
    case IdentityErrorKind::DeviceAlreadyTrusted:
      return "DeviceAlreadyTrusted";
    case IdentityErrorKind::UnknownDevice:
      return "UnknownDevice";
    case IdentityErrorKind::LastDevice:
      return "LastDevice";
    case IdentityErrorKind::MalformedRecoveryBinding:
      return "MalformedRecoveryBinding";
    case IdentityErrorKind::InvalidRecoveryKey:
      return "InvalidRecoveryKey";
    case IdentityErrorKind::IdentityMismatch:
      return "IdentityMismatch";
    case IdentityErrorKind::BadBinding:
      return "BadBinding";
    case IdentityErrorKind::EpochNotBound:
      return "EpochNotBound";
    case IdentityErrorKind::MalformedEpochBinding:
      return "MalformedEpochBinding";
    case IdentityErrorKind::MalformedChain:
      return "MalformedChain";
    case IdentityErrorKind::TooManyEpochs:
      return "TooManyEpochs";
    case IdentityErrorKind::EpochIndexMismatch:
      return "EpochIndexMismatch";
    case IdentityErrorKind::EpochKeyLength:
      return "EpochKeyLength";
    case IdentityErrorKind::EpochHashMismatch:
      return "EpochHashMismatch";
    case IdentityErrorKind::StaleHead:
      return "StaleHead";
    case IdentityErrorKind::LogTooLarge:
      return "LogTooLarge";
    case IdentityErrorKind::NotCreator:
      return "NotCreator";
    case IdentityErrorKind::MalformedRequest:
      return "MalformedRequest";
    case IdentityErrorKind::BadRequestSignature:
      return "BadRequestSignature";
    case IdentityErrorKind::RequestForAnotherIdentity:
      return "RequestForAnotherIdentity";
    case IdentityErrorKind::EpochKeyRefused:
      return "EpochKeyRefused";
    case IdentityErrorKind::ChainTooLarge:
      return "ChainTooLarge";
    case IdentityErrorKind::EmptyChain:
      return "EmptyChain";
    case IdentityErrorKind::UntrustedEpochSigner:
      return "UntrustedEpochSigner";
    case IdentityErrorKind::MalformedCard:
      return "MalformedCard";
    case IdentityErrorKind::CardVersion:
      return "CardVersion";
    case IdentityErrorKind::CardPieceSize:
      return "CardPieceSize";
  }
  return "unknown";
}

}  // namespace nemb::identity
