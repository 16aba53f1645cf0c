#include "nemb-transparency/identity_head.h"

#include <algorithm>

namespace nemb::transparency {
namespace {

// has_consistent_epochs: a chain without epochs has the zero epoch head, one with epochs another.
bool has_consistent_epochs(const IdentityHead& head) {
  const bool zero_head =
      std::all_of(head.epoch_head.begin(), head.epoch_head.end(), [](uint8_t b) { return b == 0; });
  return zero_head == (head.epoch_count == 0);
}

}  // namespace

Result<Bytes, TransparencyError> encode_identity_head(const IdentityHead& head) {
  if (!has_consistent_epochs(head)) {
    return fail(TransparencyError::of(TransparencyErrorKind::InvalidIdentityHead));
  }
  // entry = tag ‖ identity id ‖ log head ‖ epoch head ‖ be64(epoch count)
  ByteWriter out(kIdentityHeadSize);
  out.append(kIdentityHeadTag);
  out.append(head.identity_id);
  out.append(head.log_head);
  out.append(head.epoch_head);
  out.append_be64(head.epoch_count);
  return std::move(out).take();
}

Result<IdentityHead, TransparencyError> decode_identity_head(ByteView entry) {
  const auto malformed = [] {
    return fail(TransparencyError::of(TransparencyErrorKind::MalformedIdentityHead));
  };
  if (entry.size() != kIdentityHeadSize) {
    return malformed();
  }
  ByteReader reader(entry);
  const auto tag = reader.take(kIdentityHeadTag.size());
  if (!tag || as_text(*tag) != kIdentityHeadTag) {
    return malformed();
  }
  IdentityHead head;
  for (Hash* field : {&head.identity_id, &head.log_head, &head.epoch_head}) {
    const auto bytes = reader.take<kHashSize>();
    if (!bytes) {
      return malformed();
    }
    *field = to_array(*bytes);
  }
  const auto count = reader.read_be64();
  if (!count || !reader.at_end()) {
    return malformed();
  }
  head.epoch_count = *count;
  if (!has_consistent_epochs(head)) {
    return malformed();
  }
  return head;
}

}  // namespace nemb::transparency
