// SignError: the error kind of the signature subsystem (hybrid signatures, message signatures and
// challenges).
#pragma once

#include <cstddef>
#include <string_view>

namespace nemb::sign {

enum class SignErrorKind {
  // At least one component signature is invalid; which one is not said.
  VerificationFailed,
  // An input of fixed size has another length (see SignError::label).
  WrongLength,
  // The first 32 bytes of a hybrid public key are not the encoding of an Ed25519 curve point.
  InvalidPublicKey,
  // Challenge bytes that do not decode.
  MalformedChallenge,
  // A caller-chosen context that begins with "NEMB/".
  ReservedContext,
  // The input of a streamed message failed to give its bytes.
  ReadFailed,
  // The input of a streamed signature could not start again for its second reading.
  RewindFailed,
  // The second reading of a streamed message gave other bytes than the first.
  InputChanged,
};

// SignError carries, for WrongLength only, the expected and actual lengths and the name of the
// input ("signing seed", "verifying key" or "signature"). These are diagnostic: the C interface
// maps every kind to a result code and never shows them.
struct SignError {
  SignErrorKind kind;
  size_t expected = 0;
  size_t actual = 0;
  std::string_view label;

  static SignError verification_failed() { return {SignErrorKind::VerificationFailed, 0, 0, {}}; }
  static SignError wrong_length(std::string_view label, size_t expected, size_t actual) {
    return {SignErrorKind::WrongLength, expected, actual, label};
  }
  static SignError invalid_public_key() { return {SignErrorKind::InvalidPublicKey, 0, 0, {}}; }
  static SignError malformed_challenge() { return {SignErrorKind::MalformedChallenge, 0, 0, {}}; }
  static SignError reserved_context() { return {SignErrorKind::ReservedContext, 0, 0, {}}; }
  static SignError read_failed() { return {SignErrorKind::ReadFailed, 0, 0, {}}; }
  static SignError rewind_failed() { return {SignErrorKind::RewindFailed, 0, 0, {}}; }
  static SignError input_changed() { return {SignErrorKind::InputChanged, 0, 0, {}}; }
};

}  // namespace nemb::sign
