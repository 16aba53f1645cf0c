// Argon2id (RFC 9106), computed in the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/crypto_error.h"

namespace nemb::crypto {

// The library starts no threads, so every lane is computed one after the other in the calling
// thread; lanes above kArgon2idMaxLanes are refused rather than run slowly.
constexpr uint32_t kArgon2idMaxLanes = 4;
// No derivation may allocate more than 256 MiB, whatever its caller asks for.
constexpr uint32_t kArgon2idMaxMemoryKib = 262144;
// RFC 9106, Section 3.1: the salt is at least 8 bytes and the tag at least 4.
constexpr size_t kArgon2idMinSaltSize = 8;
constexpr size_t kArgon2idMinTagSize = 4;

// Argon2idCosts are the cost parameters of one derivation.
struct Argon2idCosts {
  uint32_t memory_kib;  // m, in KiB
  uint32_t iterations;  // t, passes over the memory
  uint32_t lanes;       // p, parallelism
};

// argon2id fills `out` with the Argon2id tag (RFC 9106, Section 3, version 0x13) of `password`
// and `salt` with the optional secret value K and associated data X, so that out.size() is the
// tag length T. Fails with InvalidParameter, leaving `out` zeroed, when the costs are outside
// 1 <= lanes <= kArgon2idMaxLanes, 8 * lanes <= memory_kib <= kArgon2idMaxMemoryKib and
// iterations >= 1, when a size is outside RFC 9106's bounds, or when the memory cannot be
// allocated. The memory blocks are wiped before they are released.
[[nodiscard]] Status<CryptoError> argon2id(const Argon2idCosts& costs, ByteView password,
                                           ByteView salt, ByteView secret, ByteView associated_data,
                                           std::span<uint8_t> out);

}  // namespace nemb::crypto
