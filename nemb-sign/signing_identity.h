// Signing identities: the hybrid signing key of an identity, derived from its 32-byte identity
// seed through the signing seed. The identity seed itself is not kept.
//
//   signing seed = expand_seed(identity seed, "NEMB/0.5 identity signing")
//   key          = derive_signing_key(signing seed)
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-keyring/identity_seed.h"
#include "nemb-keyring/keyring_error.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/sign_error.h"

namespace nemb::sign {

using keyring::IdentitySeed;
using keyring::kIdentitySeedSize;
constexpr std::string_view kIdentitySigningLabel = "NEMB/0.5 identity signing";

// derive_signing_seed returns the identity's signing seed, expand_seed(identity seed,
// "NEMB/0.5 identity signing").
SigningSeed derive_signing_seed(const IdentitySeed& identity_seed);

// derive_identity_signing_key returns the identity's hybrid signing key,
// derive_signing_key(derive_signing_seed(identity_seed)). The signing seed is wiped once the key
// (which keeps its own copy) has been derived.
[[nodiscard]] HybridSigningKey derive_identity_signing_key(const IdentitySeed& identity_seed);

enum class IdentitySourceErrorKind {
  // The data is a key file (it begins with the magic) but no passphrase was given.
  KeyFileWithoutPassphrase,
  // The key file opened, but holds a recipient seed, not an identity seed.
  RecipientKeyFile,
  // The data is not a key file and not exactly 32 bytes either.
  NotAnIdentitySeed,
  // open_key_file refused the file; `key_file` carries its error.
  KeyFile,
};

// IdentitySourceError says why identity_seed_from found no identity seed.
struct IdentitySourceError {
  IdentitySourceErrorKind kind;
  std::optional<keyring::KeyringError> key_file;
};

// identity_seed_from chooses the source of an identity seed:
//   - a key file (is_key_file) with a passphrase is opened with open_key_file: a KeyringError
//     gives KeyFile, a file of kind Recipient gives RecipientKeyFile (its decrypted secret is
//     wiped first), a file of kind Identity gives its seed;
//   - a key file without a passphrase gives KeyFileWithoutPassphrase;
//   - anything else is a raw identity seed if it is exactly 32 bytes (a passphrase is then
//     ignored), else NotAnIdentitySeed.
// The passphrase must be valid UTF-8 (checked by the caller). Returns a copy that the caller
// owns and that wipes itself.
[[nodiscard]] Result<IdentitySeed, IdentitySourceError> identity_seed_from(
    ByteView data, std::optional<std::string_view> passphrase);

}  // namespace nemb::sign
