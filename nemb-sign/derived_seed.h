// Seeds derived from a hybrid signing key's own signing seed, for keys that sign on the same
// key's behalf in formats that cannot carry a hybrid signature (a checkpoint's Ed25519 line, read
// by verifiers that know only Ed25519).
//
//   seed = expand_seed(signing seed, label)
//
// Each label gives a seed independent of the others and of the key's two halves, whose labels
// ("NEMB/0.5 identity ed25519", "NEMB/0.5 identity ml-dsa-65") are refused here.
#pragma once

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::sign {

// expand_signing_seed returns expand_seed(signing seed of `signing_key`, label). The result is
// secret and wiped by its owner. Faults for the labels of the key's own halves. A key that was
// moved from holds a wiped seed and must not be passed.
SecretArray<32> expand_signing_seed(const HybridSigningKey& signing_key, ByteView label);

}  // namespace nemb::sign
