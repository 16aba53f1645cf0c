// Parsing arbitrary recovery bindings: only 5389-byte inputs whose recovery key parses are
// accepted, their fields are the input's slices, and they re-encode to exactly the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-sign/hybrid_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id = nemb::identity;
  const nemb::ByteView input(data, size);
  const auto binding = id::parse_recovery_binding(input);
  if (!binding) {
    nemb::check(binding.error().kind == id::IdentityErrorKind::MalformedRecoveryBinding,
                "a binding fails to parse only as malformed");
    return 0;
  }
  nemb::check(size == id::kRecoveryBindingSize, "a parsed binding has 5389 bytes");
  const auto same = [](nemb::ByteView a, nemb::ByteView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  };
  nemb::check(
      same(binding->identity_id, input.first(32)) &&
          same(binding->recovery_key_encoding, input.subspan(32, 1984)) &&
          same(nemb::sign::encode_verifying_key(binding->recovery_key), input.subspan(32, 1984)) &&
          same(binding->signature, input.subspan(2016)),
      "the fields are the input's slices");
  nemb::check(same(id::encode_recovery_binding(*binding), input),
              "a parsed binding re-encodes to its input");
  return 0;
}
