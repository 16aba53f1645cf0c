// Exports of the identity family: verifying an identity log against a recovery key or a pinned
// identity id, its head, whether it trusts a device, and the identity id it names.
#include <algorithm>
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
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-identity/replay.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"

namespace identity = nemb::identity;
namespace sign = nemb::sign;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::IdentityPhase;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kMaxKeyArgument;
using nemb::ffi::kMaxLogArgument;
using nemb::ffi::kMaxRecoveryBindingArgument;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;

namespace {

// opened_by_key parses the recovery key (NEMB_ERR_NOT_KEY_FILE) before the log is decoded, so a
// bad key gives that code whatever the log holds; then decodes and replays the log.
nemb::Result<identity::OpenedIdentity, int32_t> opened_by_key(ByteView log, ByteView recovery_key) {
  const auto key = sign::parse_verifying_key(recovery_key);
  if (!key) {
    return nemb::fail(nemb::ffi::code_for(key.error()));
  }
  return nemb::ffi::open_with_recovery_key(log, *key);
}

// recovery_count is the number of Recover entries of an opened log: the entries on which the
// replay consulted the recovery key.
uint64_t recovery_count(const identity::OpenedIdentity& opened) {
  const auto& entries = opened.log.entries;
  return static_cast<uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const identity::IdentityEntry& entry) {
        return entry.kind == identity::EventKind::Recover;
      }));
}

// verify_with_key is the body of nemb_identity_verify and its detailed form: the recovery key is
// parsed (NEMB_ERR_NOT_KEY_FILE) before the log is decoded (NEMB_ERR_MALFORMED) and replayed
// (NEMB_ERR_AUTHENTICATION).
Outcome verify_with_key(const uint8_t* log, size_t log_len, const uint8_t* recovery_key,
                        size_t recovery_key_len, uint64_t* out_device_count,
                        uint64_t* out_recovery_count) {
  ArgumentChecks args;
  const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
  const ByteView key = args.bytes(recovery_key, recovery_key_len, kMaxKeyArgument);
  args.required(out_device_count);
  if (args.failed()) {
    return kArgumentFailed;
  }
  const auto parsed = identity::parse_recovery_key(key);
  if (!parsed) {
    return nemb::ffi::outcome_for(parsed.error(), IdentityPhase::Decoding);
  }
  const auto opened = nemb::ffi::open_with_recovery_key_detail(log_bytes, *parsed);
  if (!opened) {
    return opened.error();
  }
  *out_device_count = opened->devices.size();
  if (out_recovery_count != nullptr) {
    *out_recovery_count = recovery_count(*opened);
  }
  return kSucceeded;
}

// verify_pinned is the body of nemb_identity_verify_pinned and its detailed form.
Outcome verify_pinned(const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
                      size_t recovery_binding_len, const uint8_t* identity_id,
                      size_t identity_id_len, uint64_t* out_device_count) {
  ArgumentChecks args;
  const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
  const ByteView binding =
      args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
  const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
  args.exact_size(pinned, identity::kLinkHashSize);
  args.required(out_device_count);
  if (args.failed()) {
    return kArgumentFailed;
  }
  const auto opened = nemb::ffi::open_pinned_identity_detail(
      log_bytes, binding, nemb::to_array(nemb::ffi::fixed_view<identity::kLinkHashSize>(pinned)));
  if (!opened) {
    return opened.error();
  }
  *out_device_count = opened->devices.size();
  return kSucceeded;
}

// trusts_device is the body of nemb_identity_trusts_device and its detailed form: both keys are
// parsed (NEMB_ERR_NOT_KEY_FILE) before the log is decoded.
Outcome trusts_device(const uint8_t* log, size_t log_len, const uint8_t* recovery_key,
                      size_t recovery_key_len, const uint8_t* device_key, size_t device_key_len,
                      uint32_t* out_trusted) {
  ArgumentChecks args;
  const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
  const ByteView key = args.bytes(recovery_key, recovery_key_len, kMaxKeyArgument);
  const ByteView device = args.bytes(device_key, device_key_len, kMaxKeyArgument);
  args.required(out_trusted);
  if (args.failed()) {
    return kArgumentFailed;
  }
  const auto parsed_recovery = identity::parse_recovery_key(key);
  if (!parsed_recovery) {
    return nemb::ffi::outcome_for(parsed_recovery.error(), IdentityPhase::Decoding);
  }
  // A device key is a signature public key given on its own; its reason names the argument.
  if (const auto parsed_device = sign::parse_verifying_key(device); !parsed_device) {
    return {nemb::ffi::code_for(parsed_device.error()), NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY};
  }
  const sign::DeviceId id =
      sign::device_id(nemb::ffi::fixed_view<sign::kHybridPublicKeySize>(device));
  const auto opened = nemb::ffi::open_with_recovery_key_detail(log_bytes, *parsed_recovery);
  if (!opened) {
    return opened.error();
  }
  *out_trusted = opened->devices.contains(id) ? 1 : 0;
  return kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_identity_verify(const uint8_t* log, size_t log_len,
                                        const uint8_t* recovery_key, size_t recovery_key_len,
                                        uint64_t* out_device_count) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_with_key(log, log_len, recovery_key, recovery_key_len, out_device_count, nullptr)
        .code;
  });
}

extern "C" int32_t nemb_identity_verify_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_key, size_t recovery_key_len,
    uint64_t* out_device_count, uint64_t* out_recovery_count, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_with_key(log, log_len, recovery_key, recovery_key_len, out_device_count,
                           out_recovery_count);
  });
}

extern "C" int32_t nemb_identity_head(const uint8_t* log, size_t log_len,
                                      const uint8_t* recovery_key, size_t recovery_key_len,
                                      NembBuffer* out_head) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView key = args.bytes(recovery_key, recovery_key_len, kMaxKeyArgument);
    args.required(out_head);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto opened = opened_by_key(log_bytes, key);
    if (!opened) {
      return opened.error();
    }
    nemb::ffi::OutputBuffer head = nemb::ffi::OutputBuffer::copy_of(opened->head());
    nemb::ffi::commit(out_head, std::move(head));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_identity_verify_pinned(const uint8_t* log, size_t log_len,
                                               const uint8_t* recovery_binding,
                                               size_t recovery_binding_len,
                                               const uint8_t* identity_id, size_t identity_id_len,
                                               uint64_t* out_device_count) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_pinned(log, log_len, recovery_binding, recovery_binding_len, identity_id,
                         identity_id_len, out_device_count)
        .code;
  });
}

extern "C" int32_t nemb_identity_verify_pinned_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    uint64_t* out_device_count, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_pinned(log, log_len, recovery_binding, recovery_binding_len, identity_id,
                         identity_id_len, out_device_count);
  });
}

extern "C" int32_t nemb_recovery_binding_key(const uint8_t* recovery_binding,
                                             size_t recovery_binding_len,
                                             NembBuffer* out_recovery_key) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    args.required(out_recovery_key);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto parsed = identity::parse_recovery_binding(binding);
    if (!parsed) {
      return nemb::ffi::code_for(parsed.error(), nemb::ffi::IdentityPhase::Decoding);
    }
    nemb::ffi::commit(out_recovery_key,
                      nemb::ffi::OutputBuffer::copy_of(parsed->recovery_key_encoding));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_identity_trusts_device(const uint8_t* log, size_t log_len,
                                               const uint8_t* recovery_key, size_t recovery_key_len,
                                               const uint8_t* device_key, size_t device_key_len,
                                               uint32_t* out_trusted) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return trusts_device(log, log_len, recovery_key, recovery_key_len, device_key, device_key_len,
                         out_trusted)
        .code;
  });
}

extern "C" int32_t nemb_identity_trusts_device_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_key, size_t recovery_key_len,
    const uint8_t* device_key, size_t device_key_len, uint32_t* out_trusted,
    NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return trusts_device(log, log_len, recovery_key, recovery_key_len, device_key, device_key_len,
                         out_trusted);
  });
}

extern "C" int32_t nemb_identity_id(const uint8_t* log, size_t log_len, NembBuffer* out_id,
                                    NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> nemb::ffi::Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    args.required(out_id);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto id = identity::identity_id(log_bytes);
    if (!id) {
      return nemb::ffi::outcome_for(id.error(), nemb::ffi::IdentityPhase::Decoding);
    }
    nemb::ffi::commit(out_id, nemb::ffi::OutputBuffer::copy_of(*id));
    return nemb::ffi::kSucceeded;
  });
}
