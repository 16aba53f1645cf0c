#include "nemb-keyring/keyring_error.h"

#include "nemb-base/fault.h"

namespace nemb::keyring {

std::string message(const KeyringError& error) {
  switch (error.kind) {
    case KeyringErrorKind::NotKeyFile:
      return "not a NEMB key file";
    case KeyringErrorKind::UnsupportedVersion:
      return "unsupported key file version " + std::to_string(error.version);
    case KeyringErrorKind::Malformed:
      return "malformed key file";
    case KeyringErrorKind::InvalidKdfParams:
      return "invalid key-derivation parameters";
    case KeyringErrorKind::WrongPassphrase:
      return "incorrect passphrase, or the key file was modified";
    case KeyringErrorKind::PassphraseTooShort:
      return "passphrase too short: at least " + std::to_string(error.minimum) +
             " characters are required";
    case KeyringErrorKind::Crypto:
      return error.detail;
    case KeyringErrorKind::NotKeyFileOrSeed:
      return "neither a NEMB key file nor a 32-byte identity seed";
    case KeyringErrorKind::PassphraseMissing:
      return "the key file needs a passphrase";
  }
  fault("unmapped KeyringErrorKind");
}

}  // namespace nemb::keyring
