// NFC and NFD through utf8proc. This is the only file that includes utf8proc's header.
//
// utf8proc_NFC and utf8proc_NFD stop at the first NUL byte and work in blocks that utf8proc
// allocates and reallocates itself, so a copy of the text could be released without being wiped.
// We run the same two steps that they run (decompose, then re-encode with the same options) on a
// buffer of our own that wipes itself, with the length given explicitly.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utf8proc.h>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/unicode.h"

namespace nemb::crypto {
namespace {

using CodePoints = std::vector<utf8proc_int32_t, WipingAllocator<utf8proc_int32_t>>;

// UTF8PROC_STABLE keeps the result stable across Unicode versions, as utf8proc's own NFC and NFD
// do; neither option set includes UTF8PROC_COMPAT, so no compatibility mapping is applied.
constexpr auto kNfcOptions = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
constexpr auto kNfdOptions = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);

Result<SecretBytes, CryptoError> normalize(std::string_view text, utf8proc_option_t options) {
  if (text.empty()) {
    return SecretBytes();
  }
  if (text.size() > static_cast<size_t>(std::numeric_limits<utf8proc_ssize_t>::max() / 32)) {
    return fail(CryptoError::invalid_parameter());
  }
  const auto* input = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto input_size = static_cast<utf8proc_ssize_t>(text.size());

  // The first pass writes nothing and returns the number of code points of the decomposition,
  // or an error for text that is not valid UTF-8.
  const utf8proc_ssize_t count = utf8proc_decompose(input, input_size, nullptr, 0, options);
  if (count < 0) {
    return fail(CryptoError::invalid_parameter());
  }
  // utf8proc_reencode writes the UTF-8 result and a NUL over the code points in place, and needs
  // one byte more than the code points occupy: one spare entry covers it.
  CodePoints buffer(static_cast<size_t>(count) + 1);
  const utf8proc_ssize_t decomposed =
      utf8proc_decompose(input, input_size, buffer.data(), count, options);
  check(decomposed == count, "utf8proc_decompose changed its count between passes");
  // With UTF8PROC_COMPOSE, re-encoding first composes the decomposed sequence.
  const utf8proc_ssize_t size = utf8proc_reencode(buffer.data(), count, options);
  if (size < 0) {
    return fail(CryptoError::invalid_parameter());
  }
  check(static_cast<size_t>(size) < buffer.size() * sizeof(utf8proc_int32_t),
        "utf8proc_reencode wrote past its buffer");
  const auto* utf8 = reinterpret_cast<const uint8_t*>(buffer.data());
  return SecretBytes(utf8, utf8 + size);
}

}  // namespace

Result<SecretBytes, CryptoError> nfc(std::string_view text) { return normalize(text, kNfcOptions); }

Result<SecretBytes, CryptoError> nfd(std::string_view text) { return normalize(text, kNfdOptions); }

}  // namespace nemb::crypto
