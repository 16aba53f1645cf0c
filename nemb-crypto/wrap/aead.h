// ChaCha20-Poly1305 (RFC 8439).
#pragma once

#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/crypto_error.h"

namespace nemb::crypto {

constexpr size_t kAeadKeySize = 32;
constexpr size_t kAeadNonceSize = 12;
constexpr size_t kAeadTagSize = 16;

// aead_seal encrypts `plaintext` and writes ciphertext ‖ tag to `out`, which must hold exactly
// plaintext.size() + kAeadTagSize bytes (a fault otherwise). `out` may not overlap the inputs,
// except that it may start exactly at `plaintext` (in place).
void aead_seal(FixedView<kAeadKeySize> key, FixedView<kAeadNonceSize> nonce, ByteView aad,
               ByteView plaintext, std::span<uint8_t> out);

// aead_open checks the tag at the end of `sealed` and decrypts into `out`, which must hold exactly
// sealed.size() - kAeadTagSize bytes. Fails with AuthenticationFailed when the tag does not match
// or `sealed` is shorter than a tag; `out` is then zeroed. In-place use as for aead_seal.
[[nodiscard]] Status<CryptoError> aead_open(FixedView<kAeadKeySize> key,
                                            FixedView<kAeadNonceSize> nonce, ByteView aad,
                                            ByteView sealed, std::span<uint8_t> out);

}  // namespace nemb::crypto
