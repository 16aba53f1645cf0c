// Identity seeds: the 32-byte root secret of an identity, from which its signing key and its
// recipient key are derived on demand and never stored.
//
//   encryption seed = HMAC-SHA-256(identity seed, "NEMB/0.5 identity encryption" ‖ 0x01)
#pragma once

#include <cstddef>
#include <string_view>

#include "nemb-base/secret.h"
#include "nemb-keyring/recipient_key.h"

namespace nemb::keyring {

constexpr size_t kIdentitySeedSize = 32;

// The label of the identity encryption seed.
constexpr std::string_view kIdentityEncryptionLabel = "NEMB/0.5 identity encryption";

// IdentitySeed is the root secret of an identity, as a key file of kind Identity holds it or a
// caller passes it raw. Nothing uses it directly: identity_encryption_seed and, in nemb-sign,
// derive_signing_seed turn it into the seeds that are used.
struct IdentitySeedRole;
using IdentitySeed = RoleSecret<IdentitySeedRole, kIdentitySeedSize>;

// identity_encryption_seed returns the recipient seed of an identity: HMAC-SHA-256 keyed with the
// identity seed over kIdentityEncryptionLabel ‖ 0x01, which is HKDF-Expand (RFC 5869, Section
// 2.3) with the identity seed as PRK, the label as info and 32 bytes of output.
RecipientSeed identity_encryption_seed(const IdentitySeed& identity_seed);

}  // namespace nemb::keyring
