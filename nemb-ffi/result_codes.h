// Error-to-code tables: one code_for per error type of the subsystems, each a switch with no
// default so that a new kind without a code does not build.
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

// code_for maps a key-file failure: no magic or an unsupported version is NEMB_ERR_NOT_KEY_FILE;
// a wrong length, an unknown kind, costs out of range, a failed derivation and a failed random
// source while sealing are NEMB_ERR_MALFORMED; a wrong passphrase or modified file (and a key file
// given without a passphrase) NEMB_ERR_BAD_PASSPHRASE; a passphrase too short to seal with
// NEMB_ERR_INVALID_ARGUMENT.
int32_t code_for(const keyring::KeyringError& error);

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
// NEMB_ERR_AUTHENTICATION; undecodable challenge bytes NEMB_ERR_MALFORMED. Argument lengths are
// checked before, so WrongLength reaches this table only from key parsing and derivation.
int32_t code_for(const sign::SignError& error);

// code_for maps the reasons nemb_signing_identity_open finds no identity seed: a key file without
// a passphrase is NEMB_ERR_INVALID_ARGUMENT; a recipient key file or input that is neither a key
// file nor a raw seed NEMB_ERR_NOT_KEY_FILE; a key file that fails to open as its KeyringError.
int32_t code_for(const sign::IdentitySourceError& error);

// code_for maps a refused challenge answer: NEMB_ERR_CHALLENGE_EXPIRED,
// NEMB_ERR_AUTHENTICATION or NEMB_ERR_CHALLENGE_REPLAYED.
int32_t code_for(sign::ChallengeRejection rejection);

// code_for maps an ObjectError of encryption and decryption: any CryptoError (a chunk or the
// metadata that does not open, a failed random source or encapsulation) is
// NEMB_ERR_AUTHENTICATION, no matching recipient NEMB_ERR_NO_RECIPIENT, too many chunks
// NEMB_ERR_TOO_LARGE, and every structural, truncation and sender-signature failure
// NEMB_ERR_MALFORMED. A container not signed by the expected sender is NEMB_ERR_AUTHENTICATION,
// a streamed input that does not match its announced length (or changes between its two
// readings) NEMB_ERR_INVALID_ARGUMENT, and a failed caller stream NEMB_ERR_INTERNAL.
int32_t code_for(const object::ObjectError& error);

// IdentityPhase says where an identity failure arose: while decoding a log, a chain or a binding,
// or while replaying a log and checking bindings. MalformedLog is the one kind whose code depends
// on it.
enum class IdentityPhase {
  Decoding,
  Replaying,
};

// code_for maps a failure of the identity and epoch family: the decoding failures (a malformed
// log, too many entries, a label too long, a malformed chain, too many epochs, an epoch binding
// of the wrong size) are NEMB_ERR_MALFORMED; every replay, chain-verification and binding failure
// is NEMB_ERR_AUTHENTICATION. MalformedLog is NEMB_ERR_MALFORMED while decoding and
// NEMB_ERR_AUTHENTICATION while replaying (a key-carrying payload that is not 1984 bytes).
int32_t code_for(const identity::IdentityError& error, IdentityPhase phase);

}  // namespace nemb::ffi
