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

Outcome outcome_for(const keyring::KeyringError& error) {
  using Kind = keyring::KeyringErrorKind;
  switch (error.kind) {
    case Kind::NotKeyFile:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_NOT_KEY_FILE};
    case Kind::UnsupportedVersion:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_KEY_FILE_VERSION, error.version};
    case Kind::Malformed:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_DAMAGED};
    case Kind::InvalidKdfParams:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_KEY_FILE_COSTS};
    case Kind::Crypto:
      // The random source failing while the salt or the nonce is drawn.
      return {NEMB_ERR_MALFORMED, NEMB_REASON_RANDOM_FAILED};
    case Kind::NotKeyFileOrSeed:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_NOT_KEY_FILE_OR_SEED};
    case Kind::WrongPassphrase:
      return {NEMB_ERR_BAD_PASSPHRASE, NEMB_REASON_WRONG_PASSPHRASE};
    case Kind::PassphraseMissing:
      return {NEMB_ERR_BAD_PASSPHRASE, NEMB_REASON_PASSPHRASE_NEEDED};
    case Kind::PassphraseTooShort:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_TOO_SHORT};
  }
  fault("unmapped KeyringErrorKind");
}

int32_t code_for(const keyring::KeyringError& error) { return outcome_for(error).code; }

const char* key_file_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_NOT_KEY_FILE:
      return "the data is not a key file: it does not begin with NEMB-KEY";
    case NEMB_REASON_NOT_KEY_FILE_OR_SEED:
      return "the data is neither a key file nor a 32-byte identity seed";
    case NEMB_REASON_KEY_FILE_VERSION:
      return "the key file is of a version this library does not read";
    case NEMB_REASON_KEY_FILE_DAMAGED:
      return "the key file is damaged: its length or its kind byte is wrong";
    case NEMB_REASON_KEY_FILE_COSTS:
      return "the key file's key-derivation costs are out of range, or the derivation failed";
    case NEMB_REASON_WRONG_PASSPHRASE:
      return "the passphrase is wrong, or the key file was modified";
    case NEMB_REASON_PASSPHRASE_NEEDED:
      return "the key file needs a passphrase";
    case NEMB_REASON_PASSPHRASE_TOO_SHORT:
      return "the passphrase is too short: a key file needs at least 8 characters";
    case NEMB_REASON_PASSPHRASE_NOT_UTF8:
      return "the passphrase is not valid UTF-8";
    case NEMB_REASON_RECIPIENT_KEY_FILE:
      return "the key file holds a recipient key, not an identity, and cannot sign";
    default:
      return nullptr;
  }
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
    default:
      return nullptr;
  }
}

Outcome outcome_for(const sign::IdentitySourceError& error) {
  using Kind = sign::IdentitySourceErrorKind;
  switch (error.kind) {
    case Kind::KeyFileWithoutPassphrase:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_PASSPHRASE_NEEDED};
    case Kind::RecipientKeyFile:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_RECIPIENT_KEY_FILE};
    case Kind::NotAnIdentitySeed:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_NOT_KEY_FILE_OR_SEED};
    case Kind::KeyFile:
      check(error.key_file.has_value(), "key-file error without its KeyringError");
      return outcome_for(*error.key_file);
  }
  fault("unmapped IdentitySourceErrorKind");
}

int32_t code_for(const sign::IdentitySourceError& error) { return outcome_for(error).code; }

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

namespace {

// crypto_outcome maps the Crypto variant of an ObjectError by where it was found.
Outcome crypto_outcome(const object::ObjectError& error) {
  using Part = object::ObjectPart;
  switch (error.part) {
    case Part::Metadata:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_METADATA_CHANGED};
    case Part::Chunk:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHUNK_CHANGED, error.position};
    case Part::RecipientKey:
      // Checked among the arguments, before anything is drawn or encrypted.
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_RECIPIENT_KEY_REFUSED, error.position};
    case Part::Unknown:
    case Part::Prefix:
    case Part::Header:
    case Part::PayloadSalt:
      break;
  }
  // Encryption's own failures: the random source, or the HPKE seal of the object key.
  check(error.crypto.has_value(), "Crypto variant without its CryptoError");
  if (error.crypto->kind == crypto::CryptoErrorKind::RandomnessFailed) {
    return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_RANDOM_FAILED};
  }
  return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_WRAP_FAILED};
}

// format_outcome maps the Format variant: the metadata writer names the text it refused; on
// reading, the part says which record broke its rules.
Outcome format_outcome(const object::ObjectError& error) {
  check(error.format.has_value(), "Format variant without its FormatError");
  switch (error.format->kind) {
    case format::FormatErrorKind::FileNameRefused:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_FILE_NAME_REFUSED};
    case format::FormatErrorKind::LabelRefused:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_LABEL_REFUSED};
    case format::FormatErrorKind::Codec:
    case format::FormatErrorKind::Prefix:
    case format::FormatErrorKind::Refused:
    case format::FormatErrorKind::Restricted:
      break;
  }
  switch (error.part) {
    case object::ObjectPart::Prefix:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_NOT_A_CONTAINER};
    case object::ObjectPart::Metadata:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_METADATA_MALFORMED};
    case object::ObjectPart::Unknown:
    case object::ObjectPart::Header:
    case object::ObjectPart::RecipientKey:
    case object::ObjectPart::PayloadSalt:
    case object::ObjectPart::Chunk:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_HEADER_MALFORMED};
  }
  fault("unmapped ObjectPart");
}

}  // namespace

Outcome outcome_for(const object::ObjectError& error) {
  using Kind = object::ObjectErrorKind;
  switch (error.kind) {
    case Kind::Crypto:
      return crypto_outcome(error);
    case Kind::Format:
      return format_outcome(error);
    case Kind::ShortInput:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_HEADER_CUT_SHORT};
    case Kind::NoMatchingRecipient:
      return {NEMB_ERR_NO_RECIPIENT, NEMB_REASON_NO_RECIPIENT};
    case Kind::Truncated:
      // Cut inside chunk i (or just before it) leaves i whole chunks; inside the payload salt,
      // none.
      return {NEMB_ERR_MALFORMED, NEMB_REASON_CUT_SHORT, error.position};
    case Kind::BadChunk:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_BAD_CHUNK, error.position};
    case Kind::TrailingData:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_TRAILING_DATA, error.position};
    case Kind::TooManyChunks:
      return {NEMB_ERR_TOO_LARGE, NEMB_REASON_TOO_MANY_CHUNKS};
    case Kind::BadRecipientCount:
      // The exports check the count among their arguments.
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_RECIPIENT_COUNT, error.position};
    case Kind::SignatureInvalid:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_SENDER_SIGNATURE_INVALID};
    case Kind::DuplicateSignature:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_SENDER_SIGNATURE_TWICE};
    case Kind::UnexpectedSignature:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED};
    case Kind::MissingSignature:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_SENDER_SIGNATURE_MISSING};
    case Kind::SenderMismatch:
      // The container verified; its signer, if any, is not the expected one.
      if (error.signer) {
        return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_SENDER_MISMATCH};
      }
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_NOT_SIGNED};
    case Kind::LengthMismatch:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LENGTH_MISMATCH};
    case Kind::InputChanged:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_INPUT_CHANGED};
    case Kind::ReadFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED};
    case Kind::WriteFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_WRITE_FAILED};
    case Kind::RewindFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_REWIND_FAILED};
  }
  fault("unmapped ObjectErrorKind");
}

int32_t code_for(const object::ObjectError& error) { return outcome_for(error).code; }

const char* object_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_NOT_A_CONTAINER:
      return "the input is not a container: its prefix is wrong";
    case NEMB_REASON_HEADER_CUT_SHORT:
      return "the container is cut short inside its header";
    case NEMB_REASON_HEADER_MALFORMED:
      return "the container's header is malformed";
    case NEMB_REASON_NO_RECIPIENT:
      return "the key is not a recipient of the container, or its header was changed";
    case NEMB_REASON_METADATA_CHANGED:
      return "the container's metadata was changed";
    case NEMB_REASON_METADATA_MALFORMED:
      return "the container's metadata is malformed";
    case NEMB_REASON_CUT_SHORT:
      return "the container is cut short inside its payload";
    case NEMB_REASON_BAD_CHUNK:
      return "a chunk's kind or length breaks the chunk rules";
    case NEMB_REASON_CHUNK_CHANGED:
      return "a chunk was changed, moved or replaced";
    case NEMB_REASON_TRAILING_DATA:
      return "bytes follow the container's final chunk";
    case NEMB_REASON_TOO_MANY_CHUNKS:
      return "the payload needs more than 2^32 chunks";
    case NEMB_REASON_SENDER_SIGNATURE_INVALID:
      return "the sender signature does not verify";
    case NEMB_REASON_SENDER_SIGNATURE_TWICE:
      return "the container carries two sender signatures, in its header and in its metadata";
    case NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED:
      return "the container carries a sender signature but is not marked as signed";
    case NEMB_REASON_SENDER_SIGNATURE_MISSING:
      return "the container is marked as signed but carries no sender signature";
    case NEMB_REASON_SENDER_MISMATCH:
      return "the container is not signed by the expected sender";
    case NEMB_REASON_NOT_SIGNED:
      return "the container is not signed, and a sender was expected";
    case NEMB_REASON_LENGTH_MISMATCH:
      return "the input gave another number of bytes than its announced length";
    case NEMB_REASON_FILE_NAME_REFUSED:
      return "the file name is not a portable file name";
    case NEMB_REASON_LABEL_REFUSED:
      return "the label is not 1 to 255 printable ASCII characters";
    case NEMB_REASON_RECIPIENT_KEY_REFUSED:
      return "a recipient public key is not a usable X-Wing public key";
    case NEMB_REASON_RECIPIENT_COUNT:
      return "a container has 1 to 64 recipients";
    case NEMB_REASON_WRAP_FAILED:
      return "the object key could not be sealed to a recipient";
    case NEMB_REASON_EXPECTED_SENDER_KEY:
      return "the expected sender is not a signature public key";
    default:
      return nullptr;
  }
}

int32_t code_for(const identity::IdentityError& error, IdentityPhase phase) {
  return outcome_for(error, phase).code;
}

}  // namespace nemb::ffi
