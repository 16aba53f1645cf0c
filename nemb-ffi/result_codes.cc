#include "nemb-ffi/result_codes.h"

#include "nemb.h"

#include "nemb-base/fault.h"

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

int32_t code_for(const transparency::TransparencyError& error) { return outcome_for(error).code; }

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
  }
  fault("unmapped SignErrorKind");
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
  using Kind = identity::IdentityErrorKind;
  switch (error.kind) {
    case Kind::MalformedLog:
      return phase == IdentityPhase::Decoding ? NEMB_ERR_MALFORMED : NEMB_ERR_AUTHENTICATION;
    case Kind::TooManyEntries:
    case Kind::LabelTooLong:
    case Kind::MalformedEpochBinding:
    case Kind::MalformedChain:
    case Kind::TooManyEpochs:
      return NEMB_ERR_MALFORMED;
    case Kind::EmptyLog:
    case Kind::UnknownSigner:
    case Kind::BadEntrySignature:
    case Kind::SequenceMismatch:
    case Kind::LinkMismatch:
    case Kind::UnexpectedEvent:
    case Kind::DeviceAlreadyTrusted:
    case Kind::UnknownDevice:
    case Kind::LastDevice:
    case Kind::IdentityMismatch:
    case Kind::BadBinding:
    case Kind::EpochNotBound:
    case Kind::EpochIndexMismatch:
    case Kind::EpochKeyLength:
    case Kind::EpochHashMismatch:
      return NEMB_ERR_AUTHENTICATION;
  }
  fault("unmapped IdentityErrorKind");
}

}  // namespace nemb::ffi
