#include "nemb-crypto/crypto_error.h"

#include "nemb-base/fault.h"

namespace nemb::crypto {

std::string message(const CryptoError& error) {
  switch (error.kind) {
    case CryptoErrorKind::AuthenticationFailed:
      return "cryptographic authentication failed";
    case CryptoErrorKind::DegeneratePublicKey:
      return "recipient public key is degenerate";
    case CryptoErrorKind::InvalidParameter:
      return "invalid cryptographic parameter";
    case CryptoErrorKind::RandomnessFailed:
      return "operating-system randomness failed: " + error.detail;
    case CryptoErrorKind::HpkeFailed:
      return "HPKE operation failed: " + error.detail;
    case CryptoErrorKind::InvalidLength:
      return "invalid " + error.detail + " length: expected " + std::to_string(error.expected) +
             ", got " + std::to_string(error.given);
  }
  fault("unmapped CryptoErrorKind");
}

}  // namespace nemb::crypto
