#include "nemb-ffi/identity_opening.h"

#include <utility>

#include "nemb-base/fault.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-identity/epoch_producer.h"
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

Result<BoundIdentity, Outcome> open_bound_detail(ByteView log, ByteView recovery_binding,
                                                 const std::optional<identity::LinkHash>& pinned_id,
                                                 ByteView chain, ByteView epoch_binding) {
  auto opened = open_pinned_identity_detail(log, recovery_binding, pinned_id);
  if (!opened) {
    return fail(opened.error());
  }
  // Only after the pinned opening: the chain is decoded and the epoch binding parsed.
  auto decoded = identity::decode_chain(chain);
  if (!decoded) {
    return fail(outcome_for(decoded.error(), IdentityPhase::Decoding));
  }
  const auto parsed = identity::parse_epoch_binding(epoch_binding);
  if (!parsed) {
    return fail(outcome_for(parsed.error(), IdentityPhase::Decoding));
  }
  const auto bound = identity::verify_bound(*opened, *parsed, *decoded);
  if (!bound) {
    return fail(outcome_for(bound.error(), IdentityPhase::Replaying));
  }
  return BoundIdentity{std::move(*opened), std::move(*decoded)};
}

Result<OpenedCard, Outcome> open_card_pieces_detail(
    const identity::IdentityCard& pieces, const std::optional<identity::LinkHash>& pinned_id) {
  auto bound = open_bound_detail(pieces.log, pieces.recovery_binding, pinned_id, pieces.chain,
                                 pieces.epoch_binding);
  if (!bound) {
    return fail(bound.error());
  }
  // A bound chain is not empty. Its newest key is the one a sender encrypts to, so a key that
  // encryption refuses makes the card useless and it is refused here already.
  check(!bound->chain.empty(), "a bound chain has an epoch");
  OpenedCard card{pieces, std::move(*bound)};
  const identity::Epoch& newest = card.newest_epoch();
  const auto usable = identity::check_epoch_key(newest.public_key, newest.index);
  if (!usable) {
    return fail(outcome_for(usable.error(), IdentityPhase::Replaying));
  }
  return card;
}

Result<OpenedCard, Outcome> open_card_detail(ByteView card,
                                             const std::optional<identity::LinkHash>& pinned_id) {
  const auto pieces = identity::decode_identity_card(card);
  if (!pieces) {
    return fail(outcome_for(pieces.error(), IdentityPhase::Decoding));
  }
  return open_card_pieces_detail(*pieces, pinned_id);
}

}  // namespace nemb::ffi
