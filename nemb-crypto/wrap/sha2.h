// SHA-256, SHA-512, HMAC-SHA-256 and HKDF-SHA256.
//
// SHA-512 comes from libcrypto (libcrypto.cc). SHA-256 and what is built on it are our own code
// (sha2/sha256.cc) on the compression function of sha2/sha256_block.h, which runs on the
// processor's SHA extensions where it has them: the short HMACs of the key schedules then cost
// their compressions and nothing else, with no context to set up or free and no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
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

// Sha256 hashes input given in pieces. Its state, which holds the last partial block of the
// input, is wiped when the object is destroyed.
class Sha256 {
 public:
  Sha256() noexcept;
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView input);
  // finish returns the digest; the object must not be used afterwards.
  std::array<uint8_t, kSha256Size> finish();

 private:
  friend class HmacSha256Key;
  friend class HmacSha256;
  using State = std::array<uint32_t, 8>;
  static constexpr size_t kBlockSize = 64;

  // Sha256(state) continues from the state after one block (an HMAC pad).
  explicit Sha256(const State& state) noexcept;
  // finish_into writes the digest to `out`; the destructor wipes the state.
  void finish_into(std::span<uint8_t, kSha256Size> out);

  State h_;
  std::array<uint8_t, kBlockSize> buffer_;
  uint64_t length_ = 0;  // bytes absorbed, the pad block included
  bool finished_ = false;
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

// HmacSha256Key is an HMAC-SHA-256 key (RFC 2104) made ready for any number of MACs: the SHA-256
// states after the blocks K ⊕ ipad and K ⊕ opad, from which every MAC under the key starts.
// Preparing costs two compressions (three for a key longer than the block); each MAC then costs
// the compressions of its message and two more. Both states are wiped when the object goes.
class HmacSha256Key {
 public:
  explicit HmacSha256Key(ByteView key);
  ~HmacSha256Key();
  HmacSha256Key(const HmacSha256Key&) = delete;
  HmacSha256Key& operator=(const HmacSha256Key&) = delete;

  // mac returns HMAC-SHA-256 under this key of the concatenation of the pieces of `message`.
  SecretArray<kSha256Size> mac(std::initializer_list<ByteView> message) const;

 private:
  friend class HmacSha256;
  Sha256::State inner_;
  Sha256::State outer_;
};

// HmacSha256 is one HMAC-SHA-256 computation under a prepared key, over input given in pieces.
// The key must outlive it.
class HmacSha256 {
 public:
  explicit HmacSha256(const HmacSha256Key& key) noexcept;
  void update(ByteView input) { inner_.update(input); }
  // finish returns the MAC; the object must not be used afterwards.
  SecretArray<kSha256Size> finish();

 private:
  const HmacSha256Key& key_;
  Sha256 inner_;
};

// hmac_sha256 returns HMAC-SHA-256 (RFC 2104) of `message` under `key`.
SecretArray<kSha256Size> hmac_sha256(ByteView key, ByteView message);

// hkdf_sha256_extract returns HKDF-Extract(salt, ikm) (RFC 5869, Section 2.2); the second form
// takes the input keying material in pieces, which it concatenates.
SecretArray<kSha256Size> hkdf_sha256_extract(ByteView salt, ByteView ikm);
SecretArray<kSha256Size> hkdf_sha256_extract(ByteView salt, std::initializer_list<ByteView> ikm);

// hkdf_sha256_expand fills `out` with HKDF-Expand(prk, info, out.size()) (RFC 5869, Section 2.3).
// Fails with InvalidParameter when out.size() exceeds kHkdfSha256MaxOutput; `out` is then zeroed.
// The second form takes the PRK prepared (for several expansions of one PRK) and the info in
// pieces, which it concatenates.
[[nodiscard]] Status<CryptoError> hkdf_sha256_expand(ByteView prk, ByteView info,
                                                     std::span<uint8_t> out);
[[nodiscard]] Status<CryptoError> hkdf_sha256_expand(const HmacSha256Key& prk,
                                                     std::initializer_list<ByteView> info,
                                                     std::span<uint8_t> out);

// hkdf_sha256 is extract followed by expand.
[[nodiscard]] Status<CryptoError> hkdf_sha256(ByteView salt, ByteView ikm, ByteView info,
                                              std::span<uint8_t> out);

}  // namespace nemb::crypto
