#include "nemb-identity/recovery_binding.h"

#include <utility>

namespace nemb::identity {

Result<RecoveryBinding, IdentityError> parse_recovery_binding(ByteView bytes) {
  const auto malformed = [] {
    return fail(IdentityError::of(IdentityErrorKind::MalformedRecoveryBinding));
  };
  if (bytes.size() != kRecoveryBindingSize) {
    return malformed();
  }
  ByteReader reader(bytes);
  const auto identity_id = reader.take<kLinkHashSize>();
  const auto key = reader.take<sign::kHybridPublicKeySize>();
  const auto signature = reader.take<sign::kHybridSignatureSize>();
  check(identity_id && key && signature && reader.at_end(), "recovery binding layout");
  auto parsed = sign::parse_verifying_key(*key);
  if (!parsed) {
    return malformed();
  }
  return RecoveryBinding{to_array(*identity_id), to_array(*key), std::move(*parsed),
                         to_array(*signature)};
}

Result<sign::HybridVerifyingKey, IdentityError> parse_recovery_key(ByteView bytes) {
  auto parsed = sign::parse_verifying_key(bytes);
  if (!parsed) {
    return fail(IdentityError::of(IdentityErrorKind::InvalidRecoveryKey));
  }
  return std::move(*parsed);
}

Bytes encode_recovery_binding(const RecoveryBinding& binding) {
  ByteWriter out(kRecoveryBindingSize);
  out.append(binding.identity_id);
  out.append(binding.recovery_key_encoding);
  out.append(binding.signature);
  return std::move(out).take();
}

Bytes recovery_binding_message(const LinkHash& identity_id,
                               const sign::HybridPublicKey& recovery_key_encoding) {
  ByteWriter out(kRecoveryBindingSignedSize);
  out.append(identity_id);
  out.append(recovery_key_encoding);
  return std::move(out).take();
}

Status<IdentityError> verify_recovery_binding(const RecoveryBinding& binding,
                                              const sign::HybridVerifyingKey& first_device) {
  const Bytes message =
      recovery_binding_message(binding.identity_id, binding.recovery_key_encoding);
  if (!sign::verify(first_device, as_bytes(kRecoveryBindingContext), message, binding.signature)) {
    return fail(IdentityError::of(IdentityErrorKind::BadBinding));
  }
  return ok_status();
}

}  // namespace nemb::identity
