#include "nemb-ffi/identity_opening.h"

#include <utility>

#include "nemb-ffi/result_codes.h"
#include "nemb-identity/recovery_binding.h"

namespace nemb::ffi {

Result<identity::OpenedIdentity, Outcome> open_with_recovery_key_detail(
    ByteView log, const sign::HybridVerifyingKey& recovery_key) {
  auto decoded = identity::decode_log(log);
  if (!decoded) {
    return fail(outcome_for(decoded.error(), IdentityPhase::Decoding));
  }
  auto opened = identity::open_identity(std::move(*decoded), recovery_key);
  if (!opened) {
    return fail(outcome_for(opened.error(), IdentityPhase::Replaying));
  }
  return std::move(*opened);
}

Result<identity::OpenedIdentity, int32_t> open_with_recovery_key(
    ByteView log, const sign::HybridVerifyingKey& recovery_key) {
  auto opened = open_with_recovery_key_detail(log, recovery_key);
  if (!opened) {
    return fail(opened.error().code);
  }
  return std::move(*opened);
}

Result<identity::OpenedIdentity, Outcome> open_pinned_identity_detail(
    ByteView log, ByteView recovery_binding, const std::optional<identity::LinkHash>& pinned_id) {
  const auto binding = identity::parse_recovery_binding(recovery_binding);
  if (!binding) {
    return fail(outcome_for(binding.error(), IdentityPhase::Decoding));
  }
  auto decoded = identity::decode_log(log);
  if (!decoded) {
    return fail(outcome_for(decoded.error(), IdentityPhase::Decoding));
  }
  auto opened = identity::open_pinned(std::move(*decoded), *binding,
                                      pinned_id.value_or(binding->identity_id));
  if (!opened) {
    return fail(outcome_for(opened.error(), IdentityPhase::Replaying));
  }
  return std::move(*opened);
}

Result<identity::OpenedIdentity, int32_t> open_pinned_identity(
    ByteView log, ByteView recovery_binding, const identity::LinkHash& pinned_id) {
  auto opened = open_pinned_identity_detail(log, recovery_binding, pinned_id);
  if (!opened) {
    return fail(opened.error().code);
  }
  return std::move(*opened);
}

}  // namespace nemb::ffi
