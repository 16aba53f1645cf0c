// Sources of randomness. Operations that draw randomness take a RandomSource&; the exports pass
// OsRandom, tests pass fixed or failing sources.
#pragma once

#include <cstdint>
#include <span>

#include "nemb-base/result.h"
#include "nemb-crypto/crypto_error.h"

namespace nemb::crypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // fill writes random bytes over all of `out`, or fails with RandomnessFailed. On failure the
  // contents of `out` are unspecified and must not be used.
  [[nodiscard]] virtual Status<CryptoError> fill(std::span<uint8_t> out) = 0;
};

// OsRandom draws from getentropy, at most 256 bytes a call, until the buffer is full.
class OsRandom final : public RandomSource {
 public:
  [[nodiscard]] Status<CryptoError> fill(std::span<uint8_t> out) override;
};

}  // namespace nemb::crypto
