// Parsing arbitrary epoch bindings and checking them against the sample identity and its epoch
// chain: a binding that parses must re-encode to exactly its input, and the bound check must
// succeed or fail without faulting.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/replay.h"
#include "nemb-identity/tests/sample_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id = nemb::identity;
  static const id::test::SampleIdentity& sample = id::test::sample_identity();
  static const id::OpenedIdentity opened = [] {
    auto result = id::open_identity(sample.log.log(), sample.recovery.key.verifying_key());
    nemb::check(result.ok(), "the sample identity opens");
    return std::move(*result);
  }();

  const auto binding = id::parse_epoch_binding(nemb::ByteView(data, size));
  if (!binding) {
    nemb::check(binding.error().kind == id::IdentityErrorKind::MalformedEpochBinding,
                "a binding fails to parse only for its length");
    return 0;
  }
  const nemb::Bytes encoded = id::encode_epoch_binding(*binding);
  nemb::check(encoded.size() == size && std::equal(encoded.begin(), encoded.end(), data),
              "a parsed binding re-encodes to its input");
  const auto bound = id::verify_bound(opened, *binding, sample.chain);
  nemb::check(!bound || binding->device_id == sample.new_laptop.id,
              "only the trusted device's binding holds");
  return 0;
}
