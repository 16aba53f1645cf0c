// The openings of an identity log shared by the identity, epoch and identity card exports. They
// take arguments that the export's prologue has already checked and return either what they
// opened or the outcome of the first failure (the exports without a detail use its code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-ffi/detail.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_card.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"

namespace nemb::ffi {

// open_with_recovery_key decodes a log (NEMB_ERR_MALFORMED) and replays it against an already
// parsed recovery key (NEMB_ERR_AUTHENTICATION).
[[nodiscard]] Result<identity::OpenedIdentity, Outcome> open_with_recovery_key_detail(
    ByteView log, const sign::HybridVerifyingKey& recovery_key);
[[nodiscard]] Result<identity::OpenedIdentity, int32_t> open_with_recovery_key(
    ByteView log, const sign::HybridVerifyingKey& recovery_key);

// open_pinned_identity parses the recovery binding and decodes the log (NEMB_ERR_MALFORMED), then
// checks the pinned id, the binding and the replay (NEMB_ERR_AUTHENTICATION). Without a pinned id,
// the detail version pins the id that the binding names, as the producers do: the binding still
// has to be the first device's, for the log's identity id.
[[nodiscard]] Result<identity::OpenedIdentity, Outcome> open_pinned_identity_detail(
    ByteView log, ByteView recovery_binding, const std::optional<identity::LinkHash>& pinned_id);
[[nodiscard]] Result<identity::OpenedIdentity, int32_t> open_pinned_identity(
    ByteView log, ByteView recovery_binding, const identity::LinkHash& pinned_id);

// BoundIdentity is an identity opened pinned with an epoch chain that an epoch binding ties to it:
// what nemb_epoch_verify_bound accepts.
struct BoundIdentity {
  identity::OpenedIdentity identity;
  identity::EpochChain chain;
};

// open_bound_detail runs the steps of nemb_epoch_verify_bound after its argument checks, with
// their outcomes: the pinned opening (to `pinned_id`, or to the id the recovery binding names),
// then the chain's decoding and the epoch binding's form (NEMB_ERR_MALFORMED), then the bound
// check (NEMB_ERR_AUTHENTICATION).
[[nodiscard]] Result<BoundIdentity, Outcome> open_bound_detail(
    ByteView log, ByteView recovery_binding, const std::optional<identity::LinkHash>& pinned_id,
    ByteView chain, ByteView epoch_binding);

// OpenedCard is an identity card whose pieces verified together: the pieces (views into the
// card's bytes) and what they opened to. The chain is never empty.
struct OpenedCard {
  identity::IdentityCard pieces;
  BoundIdentity bound;

  const identity::Epoch& newest_epoch() const { return bound.chain.back(); }
};

// open_card_pieces_detail checks that a card's pieces verify together, as open_bound_detail
// checks them, and that its newest epoch's key is one that nemb_encrypt takes
// (NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_KEY_REFUSED): what every card export requires.
[[nodiscard]] Result<OpenedCard, Outcome> open_card_pieces_detail(
    const identity::IdentityCard& pieces, const std::optional<identity::LinkHash>& pinned_id);

// open_card_detail reads a card strictly (NEMB_ERR_MALFORMED) and opens its pieces with
// open_card_pieces_detail.
[[nodiscard]] Result<OpenedCard, Outcome> open_card_detail(
    ByteView card, const std::optional<identity::LinkHash>& pinned_id);

}  // namespace nemb::ffi
