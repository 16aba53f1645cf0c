// Unicode normalisation forms C and D (Unicode Standard Annex #15).
#pragma once

#include <string_view>

#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"

namespace nemb::crypto {

// nfc returns the UTF-8 encoding of the Normalization Form C of UTF-8 `text`: canonical
// decomposition, canonical ordering of combining marks, then canonical composition (including
// the algorithmic Hangul syllables). Compatibility mappings are never applied. Fails with
// InvalidParameter if `text` is not valid UTF-8. The result lives in wiping storage, and so does
// every intermediate copy, because the text is usually a passphrase.
Result<SecretBytes, CryptoError> nfc(std::string_view text);

// nfd returns the UTF-8 encoding of the Normalization Form D of `text` (canonical decomposition
// and canonical ordering only), as nfc does.
Result<SecretBytes, CryptoError> nfd(std::string_view text);

}  // namespace nemb::crypto
