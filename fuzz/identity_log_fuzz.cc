// Decoding arbitrary identity logs: a log that decodes must re-encode through the canonical
// writer to exactly its input; its replay against the sample identity's recovery key must fail
// or succeed without faulting, and a success leaves at least one trusted device.
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-identity/tests/sample_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id = nemb::identity;
  static const nemb::sign::HybridVerifyingKey& recovery_key =
      id::test::sample_identity().recovery.key.verifying_key();

  const nemb::ByteView input(data, size);
  const auto log = id::decode_log(input);
  if (!log) {
    const auto kind = log.error().kind;
    nemb::check(kind == id::IdentityErrorKind::MalformedLog ||
                    kind == id::IdentityErrorKind::TooManyEntries ||
                    kind == id::IdentityErrorKind::LabelTooLong,
                "decoding fails only with a decoding kind");
    return 0;
  }
  const auto encoded = id::encode_log(*log);
  nemb::check(encoded.has_value() && nemb::ByteView(*encoded).size() == size &&
                  std::equal(encoded->begin(), encoded->end(), data),
              "a decoded log re-encodes to its input");
  nemb::check(log->item_count == 6 || log->item_count == 7, "the item count is 6 or 7");

  const auto devices = id::replay(log->entries, recovery_key);
  nemb::check(!devices || !devices->empty(), "a replayed log trusts at least one device");
  return 0;
}
