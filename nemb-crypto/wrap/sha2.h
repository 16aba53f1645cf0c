// SHA-256, SHA-512, HMAC-SHA-256 and HKDF-SHA256.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"

namespace nemb::crypto {

constexpr size_t kSha256Size = 32;
constexpr size_t kSha512Size = 64;
// HKDF-SHA256 can expand to at most 255 blocks (RFC 5869, Section 2.3).
constexpr size_t kHkdfSha256MaxOutput = 255 * kSha256Size;

// sha256 returns SHA-256 (FIPS 180-4) of the input.
std::array<uint8_t, kSha256Size> sha256(ByteView input);

// sha512 returns SHA-512 (FIPS 180-4) of the input.
std::array<uint8_t, kSha512Size> sha512(ByteView input);

// Sha256 hashes input given in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView input);
  // finish returns the digest; the object must not be used afterwards.
  std::array<uint8_t, kSha256Size> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Sha512 hashes input given in pieces. The state is wiped when the object is destroyed, so it may
// absorb secret input (the nonce prefix of Ed25519 signing).
class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = delete;
  Sha512& operator=(const Sha512&) = delete;
  void update(ByteView input);
  // finish returns the digest in wiping storage; the object must not be used afterwards.
  SecretArray<kSha512Size> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// hmac_sha256 returns HMAC-SHA-256 (RFC 2104) of `message` under `key`.
SecretArray<kSha256Size> hmac_sha256(ByteView key, ByteView message);

// hkdf_sha256_extract returns HKDF-Extract(salt, ikm) (RFC 5869, Section 2.2).
SecretArray<kSha256Size> hkdf_sha256_extract(ByteView salt, ByteView ikm);

// hkdf_sha256_expand fills `out` with HKDF-Expand(prk, info, out.size()) (RFC 5869, Section 2.3).
// Fails with InvalidParameter when out.size() exceeds kHkdfSha256MaxOutput; `out` is then zeroed.
[[nodiscard]] Status<CryptoError> hkdf_sha256_expand(ByteView prk, ByteView info,
                                                     std::span<uint8_t> out);

// hkdf_sha256 is extract followed by expand.
[[nodiscard]] Status<CryptoError> hkdf_sha256(ByteView salt, ByteView ikm, ByteView info,
                                              std::span<uint8_t> out);

}  // namespace nemb::crypto
