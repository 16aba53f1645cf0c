// Deterministic random sources for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/random/random_source.h"

namespace nemb::test {

// FixedRandom hands out the given bytes in order and fails once they run out.
class FixedRandom final : public crypto::RandomSource {
 public:
  explicit FixedRandom(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  [[nodiscard]] Status<crypto::CryptoError> fill(std::span<uint8_t> out) override;
  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

// CountingRandom produces a simple deterministic stream (not random) and counts the calls.
class CountingRandom final : public crypto::RandomSource {
 public:
  [[nodiscard]] Status<crypto::CryptoError> fill(std::span<uint8_t> out) override;
  size_t calls() const { return calls_; }

 private:
  size_t calls_ = 0;
  uint8_t next_ = 1;
};

// FailingRandom succeeds for the first `successes` calls and fails every call after them.
class FailingRandom final : public crypto::RandomSource {
 public:
  explicit FailingRandom(size_t successes) : successes_(successes) {}
  [[nodiscard]] Status<crypto::CryptoError> fill(std::span<uint8_t> out) override;

 private:
  size_t successes_;
  CountingRandom inner_;
};

}  // namespace nemb::test
