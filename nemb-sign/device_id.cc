#include "nemb-sign/device_id.h"

#include "nemb-crypto/wrap/sha2.h"

namespace nemb::sign {

DeviceId device_id(FixedView<kHybridPublicKeySize> public_key) {
  crypto::Sha256 hash;
  hash.update(as_bytes(kDeviceIdLabel));
  hash.update(public_key);
  return hash.finish();
}

DeviceId device_id(const HybridVerifyingKey& public_key) {
  const HybridPublicKey encoded = encode_verifying_key(public_key);
  return device_id(FixedView<kHybridPublicKeySize>(encoded));
}

}  // namespace nemb::sign
