// Decoding arbitrary epoch chains: a chain that decodes must re-encode through the canonical
// writer to exactly its input, and verifying it must succeed or fail without faulting.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/epoch_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace id = nemb::identity;
  const auto chain = id::decode_chain(nemb::ByteView(data, size));
  if (!chain) {
    const auto kind = chain.error().kind;
    nemb::check(kind == id::IdentityErrorKind::MalformedChain ||
                    kind == id::IdentityErrorKind::TooManyEpochs,
                "decoding fails only with a decoding kind");
    return 0;
  }
  const auto encoded = id::encode_chain(*chain);
  nemb::check(encoded.has_value() && encoded->size() == size &&
                  std::equal(encoded->begin(), encoded->end(), data),
              "a decoded chain re-encodes to its input");
  const auto verified = id::verify_chain(*chain);
  if (verified) {
    for (size_t i = 0; i < chain->size(); ++i) {
      nemb::check((*chain)[i].index == i && (*chain)[i].public_key.size() == id::kEpochKeySize,
                  "a verified chain has in-place indices and 1216-byte keys");
    }
  }
  return 0;
}
