#include "nemb-ffi/result_codes.h"

#include "nemb.h"

#include "nemb-base/fault.h"
#include "nemb-ffi/armor_kinds.h"

namespace nemb::ffi {

int32_t code_for(const crypto::CryptoError& error) {
  using Kind = crypto::CryptoErrorKind;
  switch (error.kind) {
    case Kind::RandomnessFailed:
    case Kind::HpkeFailed:
    case Kind::InvalidParameter:
    case Kind::DegeneratePublicKey:
      return NEMB_ERR_INTERNAL;
    case Kind::InvalidLength:
      return NEMB_ERR_INVALID_ARGUMENT;
    case Kind::AuthenticationFailed:
      return NEMB_ERR_AUTHENTICATION;
  }
  fault("unmapped CryptoErrorKind");
}

int32_t code_for(const keyring::ArmorError& error) {
  switch (error.kind) {
    case keyring::ArmorErrorKind::MalformedBase64:
      return NEMB_ERR_MALFORMED;
    case keyring::ArmorErrorKind::InvalidLength:
      return NEMB_ERR_INVALID_ARGUMENT;
  }
  fault("unmapped ArmorErrorKind");
}

Outcome outcome_for(const keyring::CheckedArmorError& error) {
  using Kind = keyring::CheckedArmorErrorKind;
  switch (error.kind) {
    case Kind::ChecksumMismatch:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_CHECKSUM_MISMATCH};
    case Kind::NotBase64:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_NOT_BASE64};
    case Kind::WrongLength:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_WRONG_LENGTH, error.given};
    case Kind::UnknownHeader:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_UNKNOWN_HEADER};
    case Kind::MalformedChecksum:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_MALFORMED_CHECKSUM};
    case Kind::OtherKind: {
      check(error.other < kArmorKinds.size(), "armor of a kind that is not in the table");
      const ArmorKind& other = kArmorKinds[error.other];
      return {NEMB_ERR_MALFORMED, other.is_reason, other.kind};
    }
  }
  fault("unmapped CheckedArmorErrorKind");
}

const char* armor_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_ARMOR_CHECKSUM_MISMATCH:
      return "the text was changed on its way: its checksum does not match";
    case NEMB_REASON_ARMOR_NOT_BASE64:
      return "the text is not armor: its content is not Base64 (a character was changed, added "
             "or lost)";
    case NEMB_REASON_ARMOR_WRONG_LENGTH:
      return "the armored content has the wrong length for its kind (a line is missing or was "
             "added)";
    case NEMB_REASON_ARMOR_UNKNOWN_HEADER:
      return "the armor's header line names no kind of armor this library reads";
    case NEMB_REASON_ARMOR_MALFORMED_CHECKSUM:
      return "the armor's checksum was cut short or changed: it is not 16 groups of 4 hex digits";
    case NEMB_REASON_ARMOR_IS_RECIPIENT_KEY:
      return "the text holds a recipient public key, not the kind of armor asked for";
    case NEMB_REASON_ARMOR_IS_SIGNATURE_KEY:
      return "the text holds a signature public key, not the kind of armor asked for";
    case NEMB_REASON_ARMOR_IS_SIGNATURE:
      return "the text holds a signature, not the kind of armor asked for";
    case NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER:
      return "the text holds an answer to a challenge, not the kind of armor asked for";
    case NEMB_REASON_ARMOR_IS_CHALLENGE:
      return "the text holds a challenge, not the kind of armor asked for";
    default:
      return nullptr;
  }
}

int32_t code_for(const keyring::KeyringError& error) {
  using Kind = keyring::KeyringErrorKind;
  switch (error.kind) {
    case Kind::NotKeyFile:
    case Kind::UnsupportedVersion:
      return NEMB_ERR_NOT_KEY_FILE;
    case Kind::Malformed:
    case Kind::InvalidKdfParams:
    case Kind::Crypto:
      return NEMB_ERR_MALFORMED;
    case Kind::WrongPassphrase:
      return NEMB_ERR_BAD_PASSPHRASE;
    case Kind::PassphraseTooShort:
      return NEMB_ERR_INVALID_ARGUMENT;
  }
  fault("unmapped KeyringErrorKind");
}

int32_t code_for(const transparency::TransparencyError& error) {
  using Kind = transparency::TransparencyErrorKind;
  switch (error.kind) {
    case Kind::Malformed:
      return NEMB_ERR_MALFORMED;
    case Kind::IndexOutOfRange:
    case Kind::InvalidTreeSizes:
    case Kind::ProofMismatch:
    case Kind::OriginMismatch:
    case Kind::MissingSignature:
    case Kind::BadSignature:
      return NEMB_ERR_AUTHENTICATION;
  }
  fault("unmapped TransparencyErrorKind");
}

int32_t code_for(const sign::SignError& error) {
  using Kind = sign::SignErrorKind;
  switch (error.kind) {
    case Kind::ReservedContext:
      return NEMB_ERR_INVALID_ARGUMENT;
    case Kind::WrongLength:
    case Kind::InvalidPublicKey:
      return NEMB_ERR_NOT_KEY_FILE;
    case Kind::VerificationFailed:
      return NEMB_ERR_AUTHENTICATION;
    case Kind::MalformedChallenge:
      return NEMB_ERR_MALFORMED;
    case Kind::ReadFailed:
    case Kind::RewindFailed:
      return NEMB_ERR_INTERNAL;
    case Kind::InputChanged:
      return NEMB_ERR_INVALID_ARGUMENT;
  }
  fault("unmapped SignErrorKind");
}

Outcome outcome_for(const sign::SignError& error) {
  using Kind = sign::SignErrorKind;
  switch (error.kind) {
    case Kind::ReservedContext:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_RESERVED_CONTEXT};
    case Kind::WrongLength:
    case Kind::InvalidPublicKey:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_SIGNATURE_KEY_INVALID};
    case Kind::VerificationFailed:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_SIGNATURE_INVALID};
    case Kind::MalformedChallenge:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_CHALLENGE_MALFORMED};
    case Kind::ReadFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED};
    case Kind::RewindFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_REWIND_FAILED};
    case Kind::InputChanged:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED};
  }
  fault("unmapped SignErrorKind");
}

const char* signature_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_RESERVED_CONTEXT:
      return "the context begins with \"NEMB/\", which is kept for the library's own signatures";
    case NEMB_REASON_SIGNATURE_KEY_INVALID:
      return "the public key is not a signature public key: its Ed25519 part is not a curve point";
    case NEMB_REASON_SIGNATURE_INVALID:
      return "the signature does not verify with this public key, context and message";
    case NEMB_REASON_CHALLENGE_MALFORMED:
      return "the bytes are not a challenge";
    case NEMB_REASON_INPUT_CHANGED:
      return "the input gave other bytes when it was read again";
    default:
      return nullptr;
  }
}

int32_t code_for(const sign::IdentitySourceError& error) {
  using Kind = sign::IdentitySourceErrorKind;
  switch (error.kind) {
    case Kind::KeyFileWithoutPassphrase:
      return NEMB_ERR_INVALID_ARGUMENT;
    case Kind::RecipientKeyFile:
    case Kind::NotAnIdentitySeed:
      return NEMB_ERR_NOT_KEY_FILE;
    case Kind::KeyFile:
      check(error.key_file.has_value(), "key-file error without its KeyringError");
      return code_for(*error.key_file);
  }
  fault("unmapped IdentitySourceErrorKind");
}

int32_t code_for(sign::ChallengeRejection rejection) {
  using Rejection = sign::ChallengeRejection;
  switch (rejection) {
    case Rejection::Expired:
      return NEMB_ERR_CHALLENGE_EXPIRED;
    case Rejection::InvalidAnswer:
      return NEMB_ERR_AUTHENTICATION;
    case Rejection::Replayed:
      return NEMB_ERR_CHALLENGE_REPLAYED;
  }
  fault("unmapped ChallengeRejection");
}

int32_t code_for(const object::ObjectError& error) {
  using Kind = object::ObjectErrorKind;
  switch (error.kind) {
    case Kind::Crypto:
      return NEMB_ERR_AUTHENTICATION;
    case Kind::NoMatchingRecipient:
      return NEMB_ERR_NO_RECIPIENT;
    case Kind::TooManyChunks:
      return NEMB_ERR_TOO_LARGE;
    case Kind::Format:
    case Kind::ShortInput:
    case Kind::Truncated:
    case Kind::BadChunk:
    case Kind::TrailingData:
    case Kind::BadRecipientCount:
    case Kind::SignatureInvalid:
    case Kind::UnexpectedSignature:
    case Kind::MissingSignature:
      return NEMB_ERR_MALFORMED;
    case Kind::SenderMismatch:
      return NEMB_ERR_AUTHENTICATION;
    case Kind::LengthMismatch:
      return NEMB_ERR_INVALID_ARGUMENT;
    case Kind::StreamFailed:
      return NEMB_ERR_INTERNAL;
  }
  fault("unmapped ObjectErrorKind");
}

int32_t code_for(const identity::IdentityError& error, IdentityPhase phase) {
  return outcome_for(error, phase).code;
}

}  // namespace nemb::ffi
