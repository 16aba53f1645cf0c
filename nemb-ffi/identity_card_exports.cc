// Exports of identity cards: making a card of an identity's pieces, opening one against a pinned
// identity id for the key to encrypt to, and handing out a card's pieces. Every one reads and
// checks the pieces the same way (identity_opening.h) and reports a NembDetail.
#include <cstdint>
#include <optional>
#include <utility>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/identity_opening.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/identity_card.h"

namespace identity = nemb::identity;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::IdentityPhase;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kMaxCardProofArgument;
using nemb::ffi::kMaxIdentityCardArgument;
using nemb::ffi::kMaxLogArgument;
using nemb::ffi::kMaxRecoveryBindingArgument;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;

extern "C" int32_t nemb_identity_card_make(const uint8_t* log, size_t log_len,
                                           const uint8_t* recovery_binding,
                                           size_t recovery_binding_len, const uint8_t* chain,
                                           size_t chain_len, const uint8_t* epoch_binding,
                                           size_t epoch_binding_len, const uint8_t* proof,
                                           size_t proof_len, NembBuffer* out_card,
                                           NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
    const ByteView epoch_binding_bytes =
        args.bytes(epoch_binding, epoch_binding_len, identity::kEpochBindingSize);
    const ByteView proof_bytes = args.bytes(proof, proof_len, kMaxCardProofArgument);
    args.required(out_card);
    if (args.failed()) {
      return kArgumentFailed;
    }
    identity::IdentityCard pieces{log_bytes, binding, chain_bytes, epoch_binding_bytes,
                                  std::nullopt};
    if (!proof_bytes.empty()) {
      pieces.proof = proof_bytes;
    }
    // The card's identity is the one its recovery binding names. What the opening decoded is
    // released before the card is written, so that it is not held beside two copies of the card.
    if (auto opened = nemb::ffi::open_card_pieces_detail(pieces, std::nullopt); !opened) {
      return opened.error();
    }
    const auto card = identity::encode_identity_card(pieces);
    if (!card) {
      return nemb::ffi::outcome_for(card.error(), IdentityPhase::Decoding);
    }
    nemb::ffi::commit(out_card, OutputBuffer::copy_of(*card));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_identity_card_open(const uint8_t* card, size_t card_len,
                                           const uint8_t* identity_id, size_t identity_id_len,
                                           NembBuffer* out_public_key, uint64_t* out_epoch,
                                           uint64_t* out_device_count,
                                           NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView card_bytes = args.bytes(card, card_len, kMaxIdentityCardArgument);
    const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
    args.exact_size(pinned, identity::kLinkHashSize);
    args.required(out_public_key);
    args.required(out_epoch);
    args.required(out_device_count);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto opened = nemb::ffi::open_card_detail(
        card_bytes, nemb::to_array(nemb::ffi::fixed_view<identity::kLinkHashSize>(pinned)));
    if (!opened) {
      return opened.error();
    }
    const identity::Epoch& newest = opened->newest_epoch();
    OutputBuffer key = OutputBuffer::copy_of(newest.public_key);
    nemb::ffi::commit(out_public_key, std::move(key));
    *out_epoch = newest.index;
    *out_device_count = opened->bound.identity.devices.size();
    return kSucceeded;
  });
}

extern "C" int32_t nemb_identity_card_pieces(const uint8_t* card, size_t card_len,
                                             NembBuffer* out_identity_id, NembBuffer* out_log,
                                             NembBuffer* out_recovery_binding,
                                             NembBuffer* out_chain, NembBuffer* out_epoch_binding,
                                             NembBuffer* out_proof,
                                             NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView card_bytes = args.bytes(card, card_len, kMaxIdentityCardArgument);
    args.required(out_identity_id);
    args.required(out_log);
    args.required(out_recovery_binding);
    args.required(out_chain);
    args.required(out_epoch_binding);
    args.required(out_proof);
    if (args.failed()) {
      return kArgumentFailed;
    }
    // The pieces are views into `card`; what the opening decoded is released before they are
    // copied out.
    identity::IdentityCard pieces;
    identity::LinkHash identity_id{};
    {
      const auto opened = nemb::ffi::open_card_detail(card_bytes, std::nullopt);
      if (!opened) {
        return opened.error();
      }
      pieces = opened->pieces;
      identity_id = opened->bound.identity.identity_id();
    }
    OutputBuffer id = OutputBuffer::copy_of(identity_id);
    OutputBuffer log = OutputBuffer::copy_of(pieces.log);
    OutputBuffer binding = OutputBuffer::copy_of(pieces.recovery_binding);
    OutputBuffer chain = OutputBuffer::copy_of(pieces.chain);
    OutputBuffer epoch_binding = OutputBuffer::copy_of(pieces.epoch_binding);
    OutputBuffer proof = OutputBuffer::copy_of(pieces.proof.value_or(ByteView{}));
    nemb::ffi::commit(out_identity_id, std::move(id));
    nemb::ffi::commit(out_log, std::move(log));
    nemb::ffi::commit(out_recovery_binding, std::move(binding));
    nemb::ffi::commit(out_chain, std::move(chain));
    nemb::ffi::commit(out_epoch_binding, std::move(epoch_binding));
    nemb::ffi::commit(out_proof, std::move(proof));
    return kSucceeded;
  });
}
