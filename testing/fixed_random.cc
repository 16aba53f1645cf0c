#include "testing/fixed_random.h"

#include <cstring>

namespace nemb::test {

Status<crypto::CryptoError> FixedRandom::fill(std::span<uint8_t> out) {
  if (out.size() > remaining()) {
    return fail(crypto::CryptoError::randomness_failed("fixed test bytes exhausted"));
  }
  if (!out.empty()) {
    std::memcpy(out.data(), bytes_.data() + pos_, out.size());
  }
  pos_ += out.size();
  return ok_status();
}

Status<crypto::CryptoError> CountingRandom::fill(std::span<uint8_t> out) {
  ++calls_;
  for (auto& b : out) {
    b = next_;
    next_ = static_cast<uint8_t>(next_ * 5 + 3);
  }
  return ok_status();
}

Status<crypto::CryptoError> FailingRandom::fill(std::span<uint8_t> out) {
  if (successes_ == 0) {
    return fail(crypto::CryptoError::randomness_failed("injected failure"));
  }
  --successes_;
  return inner_.fill(out);
}

}  // namespace nemb::test
