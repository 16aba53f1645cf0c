// The table of the identity family (identity logs, epochs and identity cards): for every identity
// failure, its result code, its reason and the position it names; and the texts of the reasons.
#include <cstdint>

#include "nemb.h"

#include "nemb-base/fault.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/result_codes.h"

namespace nemb::ffi {

Outcome outcome_for(const identity::IdentityError& error, IdentityPhase phase) {
  using Kind = identity::IdentityErrorKind;
  const auto with = [&](int32_t code, uint32_t reason) {
    return Outcome{code, reason, error.position};
  };
  switch (error.kind) {
    case Kind::MalformedLog:
      // While replaying, the one malformed thing left is a key payload of the wrong size.
      return phase == IdentityPhase::Decoding
                 ? with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_LOG)
                 : with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE);
    case Kind::TooManyEntries:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES);
    case Kind::LabelTooLong:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_LABEL_TOO_LONG);
    case Kind::EmptyLog:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_EMPTY_LOG);
    case Kind::UnknownSigner:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_UNKNOWN_SIGNER);
    case Kind::BadEntrySignature:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE);
    case Kind::SequenceMismatch:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH);
    case Kind::LinkMismatch:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LINK_MISMATCH);
    case Kind::UnexpectedEvent:
      return with(NEMB_ERR_AUTHENTICATION, error.text == identity::kLaterCreate
                                               ? NEMB_REASON_IDENTITY_LATER_CREATE
                                               : NEMB_REASON_IDENTITY_FIRST_NOT_CREATE);
    case Kind::DeviceAlreadyTrusted:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED);
    case Kind::UnknownDevice:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_UNKNOWN_DEVICE);
    case Kind::LastDevice:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LAST_DEVICE);
    case Kind::MalformedRecoveryBinding:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING);
    case Kind::InvalidRecoveryKey:
      return with(NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY);
    case Kind::IdentityMismatch:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH);
    case Kind::BadBinding:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_BINDING);
    case Kind::EpochNotBound:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_NOT_BOUND);
    case Kind::MalformedEpochBinding:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_EPOCH_MALFORMED_BINDING);
    case Kind::MalformedChain:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_EPOCH_MALFORMED_CHAIN);
    case Kind::TooManyEpochs:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_EPOCH_TOO_MANY);
    case Kind::EpochIndexMismatch:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_INDEX_MISMATCH);
    case Kind::EpochKeyLength:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_KEY_LENGTH);
    case Kind::EpochHashMismatch:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_HASH_MISMATCH);
    case Kind::StaleHead:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_STALE_HEAD);
    case Kind::LogTooLarge:
      // A verifier refuses a log over 16 MiB as an argument.
      return with(NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_IDENTITY_LOG_TOO_LARGE);
    case Kind::NotCreator:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_NOT_CREATOR);
    case Kind::MalformedRequest:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_REQUEST);
    case Kind::BadRequestSignature:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE);
    case Kind::RequestForAnotherIdentity:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY);
    case Kind::EpochKeyRefused:
      // The code nemb_encrypt gives for the same key.
      return with(NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_KEY_REFUSED);
    case Kind::ChainTooLarge:
      // A verifier refuses a chain over 16 MiB as an argument.
      return with(NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_CHAIN_TOO_LARGE);
    case Kind::UntrustedEpochSigner:
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_UNTRUSTED_SIGNER);
    case Kind::EmptyChain:
      // A verifier finds an empty chain not bound.
      return with(NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_CHAIN_EMPTY);
    case Kind::MalformedCard:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_CARD_MALFORMED);
    case Kind::CardVersion:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_CARD_VERSION);
    case Kind::CardPieceSize:
      return with(NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_CARD_PIECE_SIZE);
  }
  fault("unmapped IdentityErrorKind");
}

const char* identity_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_IDENTITY_MALFORMED_LOG:
      return "the identity log is not in its canonical form";
    case NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES:
      return "the identity log has more than 100000 entries";
    case NEMB_REASON_IDENTITY_LABEL_TOO_LONG:
      return "a device label is longer than 256 bytes";
    case NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING:
      return "the recovery binding is not 5389 bytes long, or its recovery key does not parse";
    case NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY:
      return "the recovery key is not a hybrid public key";
    case NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY:
      return "the device key is not a hybrid public key";
    case NEMB_REASON_IDENTITY_EMPTY_LOG:
      return "the identity log has no entries";
    case NEMB_REASON_IDENTITY_FIRST_NOT_CREATE:
      return "the identity log does not begin with a Create entry";
    case NEMB_REASON_IDENTITY_LATER_CREATE:
      return "a Create entry stands after the first entry";
    case NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH:
      return "an entry's seq is not its position in the log";
    case NEMB_REASON_IDENTITY_LINK_MISMATCH:
      return "an entry's link is not the hash of its content and signature";
    case NEMB_REASON_IDENTITY_UNKNOWN_SIGNER:
      return "an entry's signer is not a trusted device or the key that may sign it";
    case NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE:
      return "an entry's signature does not verify, or the key it carries does not parse";
    case NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE:
      return "the key an entry carries is not 1984 bytes long";
    case NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED:
      return "the device to add is already trusted";
    case NEMB_REASON_IDENTITY_UNKNOWN_DEVICE:
      return "the device to remove is not trusted";
    case NEMB_REASON_IDENTITY_LAST_DEVICE:
      return "the device to remove is the only trusted device";
    case NEMB_REASON_IDENTITY_MISMATCH:
      return "the recovery binding names another identity than the pinned id or the log";
    case NEMB_REASON_IDENTITY_BAD_BINDING:
      return "a binding's signature does not verify, or the first entry's key does not parse";
    case NEMB_REASON_IDENTITY_STALE_HEAD:
      return "the log's head is not the expected head (the log changed since it was read)";
    case NEMB_REASON_IDENTITY_LOG_TOO_LARGE:
      return "the identity log would grow past 16777216 bytes";
    case NEMB_REASON_IDENTITY_NOT_CREATOR:
      return "the signing identity is not the device that created the identity";
    case NEMB_REASON_IDENTITY_MALFORMED_REQUEST:
      return "the enrolment request is not in its canonical form";
    case NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE:
      return "the enrolment request's signature does not verify";
    case NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY:
      return "the enrolment request is for another identity";
    case NEMB_REASON_EPOCH_NOT_BOUND:
      return "the epoch binding does not match the epoch chain or the identity log";
    case NEMB_REASON_EPOCH_MALFORMED_BINDING:
      return "the epoch binding is not 3509 bytes long";
    case NEMB_REASON_EPOCH_MALFORMED_CHAIN:
      return "the epoch chain is not in its canonical form";
    case NEMB_REASON_EPOCH_TOO_MANY:
      return "the epoch chain has more than 1000000 epochs";
    case NEMB_REASON_EPOCH_INDEX_MISMATCH:
      return "an epoch's index is not its position in the chain";
    case NEMB_REASON_EPOCH_KEY_LENGTH:
      return "an epoch's public key is not 1216 bytes long";
    case NEMB_REASON_EPOCH_HASH_MISMATCH:
      return "an epoch's hash is not the hash of its key and the epoch before";
    case NEMB_REASON_EPOCH_KEY_REFUSED:
      return "an epoch's public key is not a usable X-Wing public key";
    case NEMB_REASON_EPOCH_CHAIN_TOO_LARGE:
      return "the epoch chain would grow past 16777216 bytes";
    case NEMB_REASON_EPOCH_CHAIN_EMPTY:
      return "the epoch chain has no epoch to bind";
    case NEMB_REASON_EPOCH_UNTRUSTED_SIGNER:
      return "the epoch binding's signer is not a device the identity trusts after its last entry";
    case NEMB_REASON_IDENTITY_CARD_MALFORMED:
      return "the identity card is not in its canonical form";
    case NEMB_REASON_IDENTITY_CARD_VERSION:
      return "the identity card has a version this library does not read";
    case NEMB_REASON_IDENTITY_CARD_PIECE_SIZE:
      return "a piece of the identity card is outside its size limit";
    default:
      return nullptr;
  }
}

}  // namespace nemb::ffi
