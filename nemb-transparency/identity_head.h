// Identity head entries: a log entry that records an identity's state, so that a transparency
// log holds the history of every identity it has seen. A fixed layout of 126 bytes:
//
//   offset 0    22   "NEMB/1.1 identity head" (ASCII, no terminator)
//   offset 22   32   identity id: the link hash of the identity log's first entry
//   offset 54   32   log head: the link hash of the identity log's last entry
//   offset 86   32   epoch head: the hash of the epoch chain's last epoch, 32 zero bytes when
//                    the chain is empty
//   offset 118  8    epoch count, be64
//
// The epoch head is zero exactly when the count is: a chain of epochs always has a last epoch's
// hash (and one that happens to be all zero is refused, which no hash of a real chain is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

constexpr std::string_view kIdentityHeadTag = "NEMB/1.1 identity head";
constexpr size_t kIdentityHeadSize = kIdentityHeadTag.size() + 3 * kHashSize + 8;
static_assert(kIdentityHeadSize == 126);

// IdentityHead is the state of an identity that one entry records.
struct IdentityHead {
  Hash identity_id{};
  Hash log_head{};
  Hash epoch_head{};
  uint64_t epoch_count = 0;

  bool operator==(const IdentityHead&) const = default;
};

// encode_identity_head writes the 126-byte entry. Fails with InvalidIdentityHead when the epoch
// head is zero and the count is not, or the reverse.
[[nodiscard]] Result<Bytes, TransparencyError> encode_identity_head(const IdentityHead& head);

// decode_identity_head reads an entry strictly: exactly 126 bytes, the tag, and an epoch head
// that is zero exactly when the count is. Fails with MalformedIdentityHead.
[[nodiscard]] Result<IdentityHead, TransparencyError> decode_identity_head(ByteView entry);

}  // namespace nemb::transparency
