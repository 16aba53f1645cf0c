// Error-to-code tables: one code_for per error type of the subsystems, each a switch with no
// default so that a new kind without a code does not build. Where the detailed exports also give
// a reason, the table is an outcome_for that gives the code and the reason together, and code_for
// is its code, so the two cannot disagree.
#pragma once

#include <cstdint>

#include "nemb-crypto/crypto_error.h"
#include "nemb-ffi/detail.h"
#include "nemb-identity/identity_error.h"
#include "nemb-keyring/armor.h"
#include "nemb-keyring/keyring_error.h"
#include "nemb-object/object_error.h"
#include "nemb-sign/challenge.h"
#include "nemb-sign/sign_error.h"
#include "nemb-sign/signing_identity.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::ffi {

// code_for maps a CryptoError of the recipient-key operations (key generation and derivation):
// failures of the environment (the random source, the key derivation) are NEMB_ERR_INTERNAL.
int32_t code_for(const crypto::CryptoError& error);

// code_for maps a dearmoring failure: bad Base64 is NEMB_ERR_MALFORMED, a decoded key of the
// wrong length NEMB_ERR_INVALID_ARGUMENT.
int32_t code_for(const keyring::ArmorError& error);

// outcome_for gives the code and the reason of a checked-armor failure for nemb_dearmor: every
// failure is NEMB_ERR_MALFORMED, with NEMB_REASON_ARMOR_CHECKSUM_MISMATCH, _NOT_BASE64,
// _WRONG_LENGTH (position: the decoded length), _UNKNOWN_HEADER, _MALFORMED_CHECKSUM, or the
// NEMB_REASON_ARMOR_IS_* reason of the kind the text holds (position: its NEMB_ARMOR_* value).
Outcome outcome_for(const keyring::CheckedArmorError& error);

// armor_reason_message gives the text of the reasons 100 to 149, or nullptr for a value there
// that is not a reason.
const char* armor_reason_message(uint32_t reason) noexcept;

// outcome_for maps a key-file failure, with its NEMB_REASON_* of the range 150-199: no magic or
// an unsupported version is NEMB_ERR_NOT_KEY_FILE; a wrong length, an unknown kind, costs out of
// range, a failed derivation, a failed random source while sealing, and input that is neither a
// key file nor a raw seed are NEMB_ERR_MALFORMED; a wrong passphrase or modified file, and a key
// file given without a passphrase, NEMB_ERR_BAD_PASSPHRASE; a passphrase too short to seal with
// NEMB_ERR_INVALID_ARGUMENT.
Outcome outcome_for(const keyring::KeyringError& error);
int32_t code_for(const keyring::KeyringError& error);

// key_file_reason_message gives the text of the reasons 150-199, or nullptr for a value there
// that is not a reason.
const char* key_file_reason_message(uint32_t reason) noexcept;

// code_for maps a transparency failure: a checkpoint text that is not canonical is
// NEMB_ERR_MALFORMED; every proof failure and every origin or signature failure is
// NEMB_ERR_AUTHENTICATION. It is outcome_for's code (nemb-ffi/transparency_outcomes.cc).
int32_t code_for(const transparency::TransparencyError& error);

// outcome_for maps every transparency failure to its code, reason and position, one table for
// the verifying exports (which use its code alone) and the log-running ones.
Outcome outcome_for(const transparency::TransparencyError& error);

// code_for maps a SignError of the signature family: a reserved context is
// NEMB_ERR_INVALID_ARGUMENT; a public key that does not parse (and a signing seed of the wrong
// length, which derivation never sees) NEMB_ERR_NOT_KEY_FILE; an invalid signature
// NEMB_ERR_AUTHENTICATION; undecodable challenge bytes NEMB_ERR_MALFORMED; a streamed message
// whose input fails NEMB_ERR_INTERNAL, and one whose second reading differs
// NEMB_ERR_INVALID_ARGUMENT. Argument lengths are checked before, so WrongLength reaches this
// table only from key parsing and derivation.
int32_t code_for(const sign::SignError& error);

// outcome_for gives the code and the reason of a SignError for the exports with a NembDetail:
// the codes of code_for above, with NEMB_REASON_RESERVED_CONTEXT, NEMB_REASON_SIGNATURE_KEY_INVALID
// (a key that does not parse), NEMB_REASON_SIGNATURE_INVALID, NEMB_REASON_CHALLENGE_MALFORMED,
// NEMB_REASON_INPUT_CHANGED, and the general NEMB_REASON_READ_FAILED and
// NEMB_REASON_REWIND_FAILED for a failed callback.
Outcome outcome_for(const sign::SignError& error);

// signature_reason_message gives the text of the reasons 300 to 399, or nullptr for a value there
// that is not a reason.
const char* signature_reason_message(uint32_t reason) noexcept;

// outcome_for maps the reasons nemb_signing_identity_open finds no identity seed, with reasons of
// the key-file range: a key file without a passphrase is NEMB_ERR_INVALID_ARGUMENT; a recipient
// key file or input that is neither a key file nor a raw seed NEMB_ERR_NOT_KEY_FILE; a key file
// that fails to open as its KeyringError.
Outcome outcome_for(const sign::IdentitySourceError& error);
int32_t code_for(const sign::IdentitySourceError& error);

// code_for maps a refused challenge answer: NEMB_ERR_CHALLENGE_EXPIRED,
// NEMB_ERR_AUTHENTICATION or NEMB_ERR_CHALLENGE_REPLAYED.
int32_t code_for(sign::ChallengeRejection rejection);

// outcome_for maps an ObjectError of encryption and decryption, with its NEMB_REASON_* (the range
// 200-299, and the general reasons of a failed random source or caller stream) and the chunk or
// recipient it concerns: any CryptoError (a chunk or the metadata that does not open, a failed
// random source or encapsulation) is NEMB_ERR_AUTHENTICATION, except a refused recipient public
// key and a recipient count outside 1 to 64, which are NEMB_ERR_INVALID_ARGUMENT; no matching
// recipient NEMB_ERR_NO_RECIPIENT; too many chunks NEMB_ERR_TOO_LARGE; every structural,
// truncation and sender-signature failure NEMB_ERR_MALFORMED. A container not signed by the
// expected sender is NEMB_ERR_AUTHENTICATION, a streamed input that does not match its announced
// length (or changes between its two readings) NEMB_ERR_INVALID_ARGUMENT, and a failed caller
// stream NEMB_ERR_INTERNAL.
Outcome outcome_for(const object::ObjectError& error);
int32_t code_for(const object::ObjectError& error);

// object_reason_message gives the text of the reasons 200-299, or nullptr for a value there that
// is not a reason.
const char* object_reason_message(uint32_t reason) noexcept;

// IdentityPhase says where an identity failure arose: while decoding a log, a chain or a binding,
// or while replaying a log and checking bindings. MalformedLog is the one kind whose code depends
// on it.
enum class IdentityPhase {
  Decoding,
  Replaying,
};

// outcome_for maps a failure of the identity and epoch family to its code, its reason and the
// position the failure carries (a seq, a count, an epoch position or a size; 0 for the kinds
// that carry none). The decoding failures (a malformed log or recovery binding or request, too
// many entries, a label too long, a malformed chain, too many epochs, an epoch binding of the
// wrong size) are NEMB_ERR_MALFORMED; a recovery key that does not parse NEMB_ERR_NOT_KEY_FILE; a
// log that would pass 16 MiB NEMB_ERR_INVALID_ARGUMENT, as a verifier refuses it; every replay,
// chain-verification, binding, request and expected-head failure NEMB_ERR_AUTHENTICATION. Of the
// epoch and card producers' kinds, an epoch key that encryption refuses and a chain that would pass
// 16 MiB are NEMB_ERR_INVALID_ARGUMENT, an empty chain to bind NEMB_ERR_AUTHENTICATION, and a card
// that breaks its layout (malformed, another version, a piece outside its limit)
// NEMB_ERR_MALFORMED.
// MalformedLog is NEMB_ERR_MALFORMED while decoding and NEMB_ERR_AUTHENTICATION while replaying
// (a key-carrying payload that is not 1984 bytes), with a reason for each.
Outcome outcome_for(const identity::IdentityError& error, IdentityPhase phase);

// code_for is the code of outcome_for, for the exports that report no detail.
int32_t code_for(const identity::IdentityError& error, IdentityPhase phase);

}  // namespace nemb::ffi
