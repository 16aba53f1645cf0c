#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "nemb-crypto/random/random_source.h"

namespace nemb::crypto {

Status<CryptoError> OsRandom::fill(std::span<uint8_t> out) {
  // getentropy refuses requests above 256 bytes, so larger buffers are filled in pieces.
  constexpr size_t kMaxRequest = 256;
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = std::min(kMaxRequest, out.size() - done);
    if (getentropy(out.data() + done, n) != 0) {
      const int err = errno;
      char text[128] = {};
      // GNU strerror_r returns a pointer that may or may not be `text`.
      const char* s = strerror_r(err, text, sizeof(text));
      return fail(CryptoError::randomness_failed(s != nullptr ? s : "unknown error"));
    }
    done += n;
  }
  return ok_status();
}

}  // namespace nemb::crypto
