// Recovery bindings: a fixed layout of 5389 bytes (not CBOR) in which an identity's first device
// ties a recovery key to the identity id.
//
//   offset 0     32    identity id (the link hash of the log's Create entry)
//   offset 32    1984  recovery key, a hybrid public key
//   offset 2016  3373  hybrid signature by the first device over bytes 0..2015, context
//                      "NEMB/1.0 recovery binding"
#pragma once

#include <cstddef>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

constexpr size_t kRecoveryBindingSignedSize = kLinkHashSize + sign::kHybridPublicKeySize;
constexpr size_t kRecoveryBindingSize = kRecoveryBindingSignedSize + sign::kHybridSignatureSize;
static_assert(kRecoveryBindingSize == 5389);

constexpr std::string_view kRecoveryBindingContext = "NEMB/1.0 recovery binding";

// RecoveryBinding is a parsed binding: the identity id, the recovery key (its encoding and the
// parsed key), and the signature, not yet checked.
struct RecoveryBinding {
  LinkHash identity_id;
  sign::HybridPublicKey recovery_key_encoding;
  sign::HybridVerifyingKey recovery_key;
  sign::HybridSignature signature;
};

// parse_recovery_binding splits a binding into its fields and parses the recovery key. It fails
// with MalformedRecoveryBinding for a length other than 5389 bytes and for a recovery key that
// does not parse.
[[nodiscard]] Result<RecoveryBinding, IdentityError> parse_recovery_binding(ByteView bytes);

// parse_recovery_key parses a recovery key given on its own, outside a binding: a 1984-byte
// hybrid public key. Any other length, or a key that does not parse, is InvalidRecoveryKey.
[[nodiscard]] Result<sign::HybridVerifyingKey, IdentityError> parse_recovery_key(ByteView bytes);

// encode_recovery_binding writes the 5389-byte layout back; it reproduces the parsed bytes.
Bytes encode_recovery_binding(const RecoveryBinding& binding);

// recovery_binding_message returns the signed bytes: identity id ‖ recovery key encoding.
Bytes recovery_binding_message(const LinkHash& identity_id,
                               const sign::HybridPublicKey& recovery_key_encoding);

// verify_recovery_binding checks the binding's signature with the first device's key; a failure
// is BadBinding.
[[nodiscard]] Status<IdentityError> verify_recovery_binding(
    const RecoveryBinding& binding, const sign::HybridVerifyingKey& first_device);

}  // namespace nemb::identity
