// decode_strict: the procedure by which every record is read. A record is accepted only if its
// bytes are exactly the bytes its writer produces for the decoded value, so each record value has
// one accepted byte form, and hashes, MACs and signatures over records are unambiguous.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <ranges>
#include <type_traits>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/decode_failure.h"

namespace nemb::format {
namespace detail {

template <typename R>
struct ResultParts;
template <typename T, typename E>
struct ResultParts<Result<T, E>> {
  using Value = T;
  using Error = E;
};

template <typename B>
concept ByteRange = std::ranges::contiguous_range<B> && std::ranges::sized_range<B> &&
    std::same_as<std::ranges::range_value_t<B>, uint8_t>;

inline bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace detail

// decode_strict reads one record from `bytes`:
//  1. If bytes.size() lies outside `limits`, fails with TooLarge before any parsing.
//  2. Runs decode_fn(CborReader&) over the input from position 0. decode_fn returns
//     Result<T, E>; its failure is returned unchanged (Malformed, UnsupportedField,
//     UnsupportedVersion, or a record-specific error).
//  3. Re-encodes the value with encode_fn(const T&).
//  4. Accepts only if the reader consumed the whole input and the re-encoding equals the input
//     byte for byte; otherwise fails with NonCanonical. This one check rejects non-shortest heads,
//     trailing bytes and every other alternative form that the reader tolerates.
//
// E is DecodeFailure for most records. A record that reports failures of its own uses an error type
// constructible from DecodeFailure, which decode_strict uses for TooLarge and NonCanonical.
//
// encode_fn returns the encoding either directly (Bytes, SecretBytes) or wrapped in a Result or
// std::optional for a writer that refuses values breaking its record's limits; a refused value has
// no canonical form, so the input fails as NonCanonical.
template <typename DecodeFn, typename EncodeFn>
std::invoke_result_t<DecodeFn&, CborReader&> decode_strict(ByteView bytes, DecodeLimits limits,
                                                           DecodeFn&& decode_fn,
                                                           EncodeFn&& encode_fn) {
  using R = std::invoke_result_t<DecodeFn&, CborReader&>;
  using T = typename detail::ResultParts<R>::Value;
  using E = typename detail::ResultParts<R>::Error;
  static_assert(std::is_constructible_v<E, DecodeFailure>,
                "a record's decode error must be constructible from DecodeFailure");

  if (bytes.size() < limits.min_size || bytes.size() > limits.max_size) {
    return fail(E(DecodeFailure::TooLarge));
  }
  CborReader reader(bytes);
  R decoded = std::invoke(decode_fn, reader);
  if (!decoded) {
    return decoded;
  }
  if (reader.position() != bytes.size()) {
    return fail(E(DecodeFailure::NonCanonical));
  }
  const T& value = *decoded;
  auto encoded = std::invoke(encode_fn, value);
  if constexpr (detail::ByteRange<decltype(encoded)>) {
    if (!detail::same_bytes(bytes, ByteView(encoded))) {
      return fail(E(DecodeFailure::NonCanonical));
    }
  } else {
    if (!encoded || !detail::same_bytes(bytes, ByteView(*encoded))) {
      return fail(E(DecodeFailure::NonCanonical));
    }
  }
  return decoded;
}

}  // namespace nemb::format
