// KeyringError: the error kind of key files, shared by everything that opens one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nemb::keyring {

enum class KeyringErrorKind {
  // Fewer than 8 bytes, or the magic does not match.
  NotKeyFile,
  // A version byte other than 1 and 2 (carried in `version`).
  UnsupportedVersion,
  // The wrong total length for the version, no version byte, or a kind byte other than 1 and 2.
  Malformed,
  // A key-derivation cost outside its accepted range, or a failed key derivation.
  InvalidKdfParams,
  // No form of the passphrase opens the file (a wrong passphrase and a modified file look the
  // same).
  WrongPassphrase,
  // The normalised passphrase has fewer characters than `minimum`.
  PassphraseTooShort,
  // The random source failed while sealing, or a decrypted secret was refused; `detail` carries
  // the underlying error's text.
  Crypto,
  // Where a raw identity seed is also accepted: input without the magic that is not 32 bytes
  // (or shorter than 8 bytes), so neither a key file nor a raw seed.
  NotKeyFileOrSeed,
  // Where a raw identity seed is also accepted: a key file given without a passphrase.
  PassphraseMissing,
};

struct KeyringError {
  KeyringErrorKind kind;
  uint8_t version = 0;
  size_t minimum = 0;
  std::string detail;

  static KeyringError not_key_file() { return {KeyringErrorKind::NotKeyFile, 0, 0, {}}; }
  static KeyringError unsupported_version(uint8_t version) {
    return {KeyringErrorKind::UnsupportedVersion, version, 0, {}};
  }
  static KeyringError malformed() { return {KeyringErrorKind::Malformed, 0, 0, {}}; }
  static KeyringError invalid_kdf_params() {
    return {KeyringErrorKind::InvalidKdfParams, 0, 0, {}};
  }
  static KeyringError wrong_passphrase() { return {KeyringErrorKind::WrongPassphrase, 0, 0, {}}; }
  static KeyringError passphrase_too_short(size_t minimum) {
    return {KeyringErrorKind::PassphraseTooShort, 0, minimum, {}};
  }
  static KeyringError crypto(std::string text) {
    return {KeyringErrorKind::Crypto, 0, 0, std::move(text)};
  }
  static KeyringError not_key_file_or_seed() {
    return {KeyringErrorKind::NotKeyFileOrSeed, 0, 0, {}};
  }
  static KeyringError passphrase_missing() {
    return {KeyringErrorKind::PassphraseMissing, 0, 0, {}};
  }
};

// message returns the error's text, for use inside the library only.
std::string message(const KeyringError& error);

}  // namespace nemb::keyring
