#include "nemb-sign/signing_identity.h"

#include <optional>
#include <utility>
#include <variant>

#include "nemb-base/secret.h"
#include "nemb-keyring/key_file.h"

namespace nemb::sign {

SigningSeed derive_signing_seed(const IdentitySeed& identity_seed) {
  return SigningSeed(expand_seed(identity_seed.view(), as_bytes(kIdentitySigningLabel)));
}

HybridSigningKey derive_identity_signing_key(const IdentitySeed& identity_seed) {
  return derive_signing_key(derive_signing_seed(identity_seed));
}

Result<IdentitySeed, IdentitySourceError> identity_seed_from(
    ByteView data, std::optional<std::string_view> passphrase) {
  if (!keyring::is_key_file(data)) {
    if (data.size() != kIdentitySeedSize) {
      return fail(IdentitySourceError{IdentitySourceErrorKind::NotAnIdentitySeed, std::nullopt});
    }
    return IdentitySeed(data.first<kIdentitySeedSize>());
  }
  if (!passphrase) {
    return fail(
        IdentitySourceError{IdentitySourceErrorKind::KeyFileWithoutPassphrase, std::nullopt});
  }
  auto opened = keyring::open_key_file(data, *passphrase);
  if (!opened) {
    return fail(IdentitySourceError{IdentitySourceErrorKind::KeyFile, std::move(opened).error()});
  }
  auto* identity = std::get_if<IdentitySeed>(&opened->secret);
  if (identity == nullptr) {
    // `opened` wipes the recipient seed when it goes out of scope.
    return fail(IdentitySourceError{IdentitySourceErrorKind::RecipientKeyFile, std::nullopt});
  }
  return std::move(*identity);
}

}  // namespace nemb::sign
