// Reading arbitrary identity head entries: an entry that decodes encodes back to exactly its
// 126 bytes, and its epoch head is zero exactly when its epoch count is.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-transparency/identity_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tr = nemb::transparency;
  const nemb::ByteView entry(data, size);
  const auto head = tr::decode_identity_head(entry);
  if (!head) {
    nemb::check(head.error().kind == tr::TransparencyErrorKind::MalformedIdentityHead,
                "an entry fails only as malformed");
    return 0;
  }
  const bool zero_head = std::all_of(head->epoch_head.begin(), head->epoch_head.end(),
                                     [](uint8_t b) { return b == 0; });
  nemb::check(zero_head == (head->epoch_count == 0), "epoch head and count agree");
  const auto encoded = tr::encode_identity_head(*head);
  nemb::check(
      encoded.ok() && std::equal(encoded->begin(), encoded->end(), entry.begin(), entry.end()),
      "a decoded entry re-encodes to its bytes");
  return 0;
}
