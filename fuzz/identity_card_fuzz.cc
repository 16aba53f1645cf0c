// Reading arbitrary identity cards: a card that decodes has every piece within its limit, each
// piece a slice of the input, and re-encodes through the canonical writer to exactly its input;
// opening its pieces as the card exports do (pinned to the id its recovery binding names) must
// succeed or fail without faulting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_card.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-identity/replay.h"

namespace {

namespace id = nemb::identity;

// within says whether `piece` lies inside `input`.
bool within(nemb::ByteView piece, nemb::ByteView input) {
  return piece.data() >= input.data() && piece.data() + piece.size() <= input.data() + input.size();
}

// open_pieces opens a card's pieces with the identity subsystem's own steps; pieces that open bind
// a chain of the binding's count to the id the recovery binding names.
void open_pieces(const id::IdentityCard& card) {
  const auto binding = id::parse_recovery_binding(card.recovery_binding);
  if (!binding) {
    return;
  }
  auto log = id::decode_log(card.log);
  if (!log) {
    return;
  }
  const auto opened = id::open_pinned(std::move(*log), *binding, binding->identity_id);
  const auto chain = id::decode_chain(card.chain);
  const auto epoch_binding = id::parse_epoch_binding(card.epoch_binding);
  if (!opened || !chain || !epoch_binding || !id::verify_bound(*opened, *epoch_binding, *chain)) {
    return;
  }
  nemb::check(epoch_binding->identity_id == binding->identity_id && !chain->empty() &&
                  chain->size() == epoch_binding->epoch_count,
              "an opened card binds a chain of its count to its identity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nemb::ByteView input(data, size);
  const auto card = id::decode_identity_card(input);
  if (!card) {
    const auto kind = card.error().kind;
    nemb::check(kind == id::IdentityErrorKind::MalformedCard ||
                    kind == id::IdentityErrorKind::CardVersion ||
                    kind == id::IdentityErrorKind::CardPieceSize,
                "reading fails only with a card kind");
    return 0;
  }
  nemb::check(
      card->log.size() <= id::kMaxLogSize && card->chain.size() <= id::kMaxChainSize &&
          card->recovery_binding.size() == id::kRecoveryBindingSize &&
          card->epoch_binding.size() == id::kEpochBindingSize &&
          (!card->proof || (!card->proof->empty() && card->proof->size() <= id::kMaxCardProofSize)),
      "a card's pieces are within their limits");
  nemb::check(within(card->log, input) && within(card->recovery_binding, input) &&
                  within(card->chain, input) && within(card->epoch_binding, input) &&
                  (!card->proof || within(*card->proof, input)),
              "a card's pieces are slices of its bytes");
  const auto encoded = id::encode_identity_card(*card);
  nemb::check(
      encoded.ok() && encoded->size() == size && std::equal(encoded->begin(), encoded->end(), data),
      "a card re-encodes to its input");
  open_pieces(*card);
  return 0;
}
