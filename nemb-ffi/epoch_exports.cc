// Exports of the epoch family: verifying an epoch chain, handing out one epoch's key, and checking
// an epoch binding against a pinned identity.
#include <cstdint>
#include <utility>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/identity_opening.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"

namespace identity = nemb::identity;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::IdentityPhase;
using nemb::ffi::kMaxLogArgument;
using nemb::ffi::kMaxRecoveryBindingArgument;
using nemb::ffi::Outcome;

namespace {

// verified_chain decodes a chain (NEMB_ERR_MALFORMED) and verifies it (NEMB_ERR_AUTHENTICATION).
nemb::Result<identity::EpochChain, int32_t> verified_chain(ByteView bytes) {
  auto chain = identity::decode_chain(bytes);
  if (!chain) {
    return nemb::fail(nemb::ffi::code_for(chain.error(), IdentityPhase::Decoding));
  }
  const auto verified = identity::verify_chain(*chain);
  if (!verified) {
    return nemb::fail(nemb::ffi::code_for(verified.error(), IdentityPhase::Replaying));
  }
  return std::move(*chain);
}

// verify_bound is the body of nemb_epoch_verify_bound and its detailed form. The checks of the
// epoch arguments and those of the pinned opening all give NEMB_ERR_INVALID_ARGUMENT, so they run
// together, before any other work; then the pinned opening, the chain's and the epoch binding's
// form and the bound check, as open_bound_detail runs them.
Outcome verify_bound(const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
                     size_t recovery_binding_len, const uint8_t* identity_id,
                     size_t identity_id_len, const uint8_t* chain, size_t chain_len,
                     const uint8_t* epoch_binding, size_t epoch_binding_len,
                     uint64_t* out_epoch_count) {
  ArgumentChecks args;
  const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
  const ByteView binding =
      args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
  const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
  args.exact_size(pinned, identity::kLinkHashSize);
  const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
  const ByteView epoch_binding_bytes =
      args.bytes(epoch_binding, epoch_binding_len, identity::kEpochBindingSize);
  args.required(out_epoch_count);
  if (args.failed()) {
    return nemb::ffi::kArgumentFailed;
  }
  const auto bound = nemb::ffi::open_bound_detail(
      log_bytes, binding, nemb::to_array(nemb::ffi::fixed_view<identity::kLinkHashSize>(pinned)),
      chain_bytes, epoch_binding_bytes);
  if (!bound) {
    return bound.error();
  }
  *out_epoch_count = bound->chain.size();
  return nemb::ffi::kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_epoch_verify(const uint8_t* chain, size_t chain_len,
                                     uint64_t* out_epoch_count) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
    args.required(out_epoch_count);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto verified = verified_chain(chain_bytes);
    if (!verified) {
      return verified.error();
    }
    *out_epoch_count = verified->size();
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_epoch_public_key(const uint8_t* chain, size_t chain_len, uint64_t epoch,
                                         NembBuffer* out_public_key) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView chain_bytes = args.bytes(chain, chain_len, kMaxLogArgument);
    args.required(out_public_key);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    // The whole chain is verified before the epoch is looked at, even for an early epoch.
    const auto verified = verified_chain(chain_bytes);
    if (!verified) {
      return verified.error();
    }
    if (epoch >= verified->size()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto& key = (*verified)[static_cast<size_t>(epoch)].public_key;
    nemb::ffi::OutputBuffer out = nemb::ffi::OutputBuffer::copy_of(key);
    nemb::ffi::commit(out_public_key, std::move(out));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_epoch_verify_bound(const uint8_t* log, size_t log_len,
                                           const uint8_t* recovery_binding,
                                           size_t recovery_binding_len, const uint8_t* identity_id,
                                           size_t identity_id_len, const uint8_t* chain,
                                           size_t chain_len, const uint8_t* epoch_binding,
                                           size_t epoch_binding_len,
                                           uint64_t* out_epoch_count) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_bound(log, log_len, recovery_binding, recovery_binding_len, identity_id,
                        identity_id_len, chain, chain_len, epoch_binding, epoch_binding_len,
                        out_epoch_count)
        .code;
  });
}

extern "C" int32_t nemb_epoch_verify_bound_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    const uint8_t* chain, size_t chain_len, const uint8_t* epoch_binding, size_t epoch_binding_len,
    uint64_t* out_epoch_count, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_bound(log, log_len, recovery_binding, recovery_binding_len, identity_id,
                        identity_id_len, chain, chain_len, epoch_binding, epoch_binding_len,
                        out_epoch_count);
  });
}
