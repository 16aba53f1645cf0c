#include "nemb-sign/signing_identity.h"

#include <optional>
#include <utility>

#include "nemb-base/secret.h"
#include "nemb-keyring/key_file.h"

namespace nemb::sign {

Result<HybridSigningKey, SignError> derive_identity_signing_key(
    FixedView<kIdentitySeedSize> identity_seed) {
  const SecretArray<kSigningSeedSize> signing_seed =
      expand_seed(identity_seed, as_bytes(kIdentitySigningLabel));
  return derive_signing_key(signing_seed.view());
}

Result<SecretArray<kIdentitySeedSize>, IdentitySourceError> identity_seed_from(
    ByteView data, std::optional<std::string_view> passphrase) {
  static_assert(keyring::kKeyFileSecretSize == kIdentitySeedSize);
  if (!keyring::is_key_file(data)) {
    if (data.size() != kIdentitySeedSize) {
      return fail(IdentitySourceError{IdentitySourceErrorKind::NotAnIdentitySeed, std::nullopt});
    }
    return SecretArray<kIdentitySeedSize>(data.first<kIdentitySeedSize>());
  }
  if (!passphrase) {
    return fail(
        IdentitySourceError{IdentitySourceErrorKind::KeyFileWithoutPassphrase, std::nullopt});
  }
  auto opened = keyring::open_key_file(data, *passphrase);
  if (!opened) {
    return fail(IdentitySourceError{IdentitySourceErrorKind::KeyFile, std::move(opened).error()});
  }
  if (opened->kind != keyring::KeyFileKind::Identity) {
    // `opened` wipes the recipient seed when it goes out of scope.
    return fail(IdentitySourceError{IdentitySourceErrorKind::RecipientKeyFile, std::nullopt});
  }
  return std::move(opened->secret);
}

}  // namespace nemb::sign
