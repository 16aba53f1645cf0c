// CryptoError: the error kind of the primitives and of recipient-key operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nemb::crypto {

enum class CryptoErrorKind {
  AuthenticationFailed,
  DegeneratePublicKey,
  InvalidParameter,
  RandomnessFailed,
  HpkeFailed,
  InvalidLength,
};

// CryptoError carries the detail its kind attaches: the system's text for RandomnessFailed, the
// inner error's text for HpkeFailed, and a name with the expected and given lengths for
// InvalidLength.
struct CryptoError {
  CryptoErrorKind kind;
  std::string detail;
  size_t expected = 0;
  size_t given = 0;

  static CryptoError authentication_failed() { return {CryptoErrorKind::AuthenticationFailed, {}}; }
  static CryptoError degenerate_public_key() { return {CryptoErrorKind::DegeneratePublicKey, {}}; }
  static CryptoError invalid_parameter() { return {CryptoErrorKind::InvalidParameter, {}}; }
  static CryptoError randomness_failed(std::string system_text) {
    return {CryptoErrorKind::RandomnessFailed, std::move(system_text)};
  }
  static CryptoError hpke_failed(std::string inner_text) {
    return {CryptoErrorKind::HpkeFailed, std::move(inner_text)};
  }
  static CryptoError invalid_length(std::string_view name, size_t expected, size_t given) {
    return {CryptoErrorKind::InvalidLength, std::string(name), expected, given};
  }
};

// message returns the error's text, for use inside the library only.
std::string message(const CryptoError& error);

}  // namespace nemb::crypto
