// Fuzzes decode_challenge: an input decodes exactly when it is at least 40 bytes long, the length
// field n satisfies n + 16 = (bytes after offset 40) as a true (128-bit) sum, and the purpose is
// valid UTF-8; a decoded challenge re-encodes to exactly the input; anything else is refused with
// MalformedChallenge.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/utf8.h"
#include "nemb-sign/challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sign = nemb::sign;
  const nemb::ByteView input(data, size);
  const auto decoded = sign::decode_challenge(input);

  bool expected = false;
  if (size >= 40) {
    const unsigned __int128 n = nemb::load_be64(data + 32);
    expected = n + 16 == static_cast<unsigned __int128>(size - 40) &&
               nemb::is_valid_utf8(input.subspan(40, static_cast<size_t>(n)));
  }
  nemb::check(decoded.ok() == expected, "decode_challenge accepts exactly the encoding");
  if (!decoded) {
    nemb::check(decoded.error().kind == sign::SignErrorKind::MalformedChallenge,
                "a refused challenge is MalformedChallenge");
    return 0;
  }
  const nemb::Bytes encoded = sign::encode_challenge(*decoded);
  nemb::check(encoded.size() == size && std::equal(encoded.begin(), encoded.end(), data),
              "a decoded challenge re-encodes to its input");
  nemb::check(sign::expires_at(*decoded) >= decoded->issued_at, "expiry saturates");
  return 0;
}
