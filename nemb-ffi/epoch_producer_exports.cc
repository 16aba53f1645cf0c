// Exports that make epochs: appending an epoch key to a chain, and binding a chain to its
// identity with a trusted device's signature. Both report a NembDetail; a refusal has the code a
// verifier gives for the same fault.
#include <cstdint>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/identity_opening.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/epoch_producer.h"

namespace identity = nemb::identity;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::IdentityPhase;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kMaxLogArgument;
using nemb::ffi::kMaxRecoveryBindingArgument;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;

extern "C" int32_t nemb_epoch_chain_append(const uint8_t* chain, size_t chain_len,
                                           const uint8_t* public_key, size_t public_key_len,
                                           NembBuffer* out_chain, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
    const ByteView key = args.required_bytes(public_key, public_key_len);
    args.exact_size(key, identity::kEpochKeySize);
    args.required(out_chain);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto grown =
        identity::append_epoch(chain_bytes, nemb::ffi::fixed_view<identity::kEpochKeySize>(key));
    if (!grown) {
      return nemb::ffi::outcome_for(grown.error(), IdentityPhase::Replaying);
    }
    // The epochs of the input chain go straight from the caller's bytes into the output.
    nemb::ffi::OutputBuffer out = nemb::ffi::OutputBuffer::with_capacity(grown->size());
    out.append(grown->head);
    out.append(grown->epochs);
    out.append(grown->epoch);
    nemb::ffi::commit(out_chain, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_epoch_binding_create(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    const uint8_t* chain, size_t chain_len, const NembSigningIdentity* device,
    NembBuffer* out_binding, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
    args.exact_size(pinned, identity::kLinkHashSize);
    const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
    args.required(device);
    args.required(out_binding);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto opened = nemb::ffi::open_pinned_identity_detail(
        log_bytes, binding, nemb::to_array(nemb::ffi::fixed_view<identity::kLinkHashSize>(pinned)));
    if (!opened) {
      return opened.error();
    }
    const auto made = identity::create_epoch_binding(*opened, chain_bytes, device->key);
    if (!made) {
      return nemb::ffi::outcome_for(made.error(), IdentityPhase::Replaying);
    }
    nemb::ffi::commit(out_binding, nemb::ffi::OutputBuffer::copy_of(*made));
    return kSucceeded;
  });
}
