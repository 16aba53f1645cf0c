// Exports that make identity records: a new log, its recovery binding, a device's enrolment
// request, and the entries that add, remove and recover devices; and, for front ends, what a
// request asks and the listings of a verified log, as C records. Every one reports a NembDetail.
// The refusals of the producers are mapped as replay failures, whose codes the verifier gives for
// the same faults; the decoding kinds among them (a label too long, too many entries, a malformed
// request) keep NEMB_ERR_MALFORMED.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/identity_opening.h"
#include "nemb-ffi/identity_records.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/identity_listing.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/producer.h"
#include "nemb-identity/recovery_binding.h"

namespace identity = nemb::identity;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::IdentityPhase;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kMaxEnrolmentRequestArgument;
using nemb::ffi::kMaxKeyArgument;
using nemb::ffi::kMaxLogArgument;
using nemb::ffi::kMaxRecoveryBindingArgument;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;

namespace {

identity::LinkHash hash_of(ByteView checked) {
  return nemb::to_array(nemb::ffi::fixed_view<identity::kLinkHashSize>(checked));
}

// produced commits a producer's bytes, or gives its refusal.
Outcome produced(const nemb::Result<nemb::Bytes, identity::IdentityError>& result,
                 NembBuffer* out) {
  if (!result) {
    return nemb::ffi::outcome_for(result.error(), IdentityPhase::Replaying);
  }
  nemb::ffi::commit(out, nemb::ffi::OutputBuffer::copy_of(*result));
  return kSucceeded;
}

// produced commits a grown log, its pieces copied into place: the input log's entries go
// straight from the caller's bytes into the output.
Outcome produced(const nemb::Result<identity::GrownLog, identity::IdentityError>& result,
                 NembBuffer* out) {
  if (!result) {
    return nemb::ffi::outcome_for(result.error(), IdentityPhase::Replaying);
  }
  nemb::ffi::OutputBuffer log = nemb::ffi::OutputBuffer::with_capacity(result->size());
  log.append(result->head);
  log.append(result->entries);
  log.append(result->entry);
  nemb::ffi::commit(out, std::move(log));
  return kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_identity_create(const NembSigningIdentity* first_device, const char* label,
                                        NembBuffer* out_log, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(first_device);
    args.required(out_log);
    const std::string_view text = args.utf8(label);
    if (args.failed()) {
      return kArgumentFailed;
    }
    return produced(identity::create_identity(first_device->key, text), out_log);
  });
}

extern "C" int32_t nemb_recovery_binding_create(const uint8_t* log, size_t log_len,
                                                const NembSigningIdentity* first_device,
                                                const uint8_t* recovery_key,
                                                size_t recovery_key_len, NembBuffer* out_binding,
                                                NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    args.required(first_device);
    const ByteView key = args.bytes(recovery_key, recovery_key_len, kMaxKeyArgument);
    args.required(out_binding);
    if (args.failed()) {
      return kArgumentFailed;
    }
    // The key is parsed before the log is read, as the verifying exports do.
    const auto parsed = identity::parse_recovery_key(key);
    if (!parsed) {
      return nemb::ffi::outcome_for(parsed.error(), IdentityPhase::Decoding);
    }
    const auto opened = nemb::ffi::open_with_recovery_key_detail(log_bytes, *parsed);
    if (!opened) {
      return opened.error();
    }
    return produced(identity::create_recovery_binding(*opened, first_device->key), out_binding);
  });
}

extern "C" int32_t nemb_device_enrolment_request(const NembSigningIdentity* new_device,
                                                 const uint8_t* identity_id, size_t identity_id_len,
                                                 const char* label, NembBuffer* out_request,
                                                 NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(new_device);
    const ByteView id = args.required_bytes(identity_id, identity_id_len);
    args.exact_size(id, identity::kLinkHashSize);
    const std::string_view text = args.utf8(label);
    args.required(out_request);
    if (args.failed()) {
      return kArgumentFailed;
    }
    return produced(identity::create_enrolment_request(new_device->key, hash_of(id), text),
                    out_request);
  });
}

extern "C" int32_t nemb_device_enrolment_request_inspect(const uint8_t* request, size_t request_len,
                                                         NembEnrolmentRequestInfo* out_info,
                                                         NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView request_bytes = args.bytes(request, request_len, kMaxEnrolmentRequestArgument);
    args.required(out_info);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto inspected = identity::inspect_enrolment_request(request_bytes);
    if (!inspected) {
      return nemb::ffi::outcome_for(inspected.error(), IdentityPhase::Decoding);
    }
    NembEnrolmentRequestInfo info;
    nemb::ffi::request_record(*inspected, info);
    std::memcpy(out_info, &info, sizeof info);
    return kSucceeded;
  });
}

extern "C" int32_t nemb_identity_add_device(const uint8_t* log, size_t log_len,
                                            const uint8_t* recovery_binding,
                                            size_t recovery_binding_len,
                                            const uint8_t* expected_head, size_t expected_head_len,
                                            const NembSigningIdentity* signer,
                                            const uint8_t* request, size_t request_len,
                                            NembBuffer* out_log, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView head = args.required_bytes(expected_head, expected_head_len);
    args.exact_size(head, identity::kLinkHashSize);
    args.required(signer);
    const ByteView request_bytes = args.bytes(request, request_len, kMaxEnrolmentRequestArgument);
    args.required(out_log);
    if (args.failed()) {
      return kArgumentFailed;
    }
    auto opened = nemb::ffi::open_pinned_identity_detail(log_bytes, binding, std::nullopt);
    if (!opened) {
      return opened.error();
    }
    return produced(identity::add_device(std::move(*opened), log_bytes, hash_of(head), signer->key,
                                         request_bytes),
                    out_log);
  });
}

extern "C" int32_t nemb_identity_recover(const uint8_t* log, size_t log_len,
                                         const uint8_t* recovery_binding,
                                         size_t recovery_binding_len, const uint8_t* expected_head,
                                         size_t expected_head_len,
                                         const NembSigningIdentity* recovery,
                                         const uint8_t* request, size_t request_len,
                                         NembBuffer* out_log, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView head = args.required_bytes(expected_head, expected_head_len);
    args.exact_size(head, identity::kLinkHashSize);
    args.required(recovery);
    const ByteView request_bytes = args.bytes(request, request_len, kMaxEnrolmentRequestArgument);
    args.required(out_log);
    if (args.failed()) {
      return kArgumentFailed;
    }
    auto opened = nemb::ffi::open_pinned_identity_detail(log_bytes, binding, std::nullopt);
    if (!opened) {
      return opened.error();
    }
    return produced(identity::recover_identity(std::move(*opened), log_bytes, hash_of(head),
                                               recovery->key, request_bytes),
                    out_log);
  });
}

extern "C" int32_t nemb_identity_remove_device(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* expected_head, size_t expected_head_len,
    const NembSigningIdentity* signer, const uint8_t* device_id, size_t device_id_len,
    NembBuffer* out_log, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView head = args.required_bytes(expected_head, expected_head_len);
    args.exact_size(head, identity::kLinkHashSize);
    args.required(signer);
    const ByteView removed = args.required_bytes(device_id, device_id_len);
    args.exact_size(removed, identity::kDeviceIdSize);
    args.required(out_log);
    if (args.failed()) {
      return kArgumentFailed;
    }
    auto opened = nemb::ffi::open_pinned_identity_detail(log_bytes, binding, std::nullopt);
    if (!opened) {
      return opened.error();
    }
    return produced(identity::remove_device(std::move(*opened), log_bytes, hash_of(head),
                                            signer->key, hash_of(removed)),
                    out_log);
  });
}

extern "C" int32_t nemb_identity_devices(const uint8_t* log, size_t log_len,
                                         const uint8_t* recovery_binding,
                                         size_t recovery_binding_len, const uint8_t* identity_id,
                                         size_t identity_id_len, NembIdentitySummary* out_summary,
                                         NembBuffer* out_devices, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
    args.exact_size(pinned, identity::kLinkHashSize);
    args.required(out_summary);
    args.required(out_devices);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto opened = nemb::ffi::open_pinned_identity_detail(log_bytes, binding, hash_of(pinned));
    if (!opened) {
      return opened.error();
    }
    const identity::DeviceListing listing = identity::list_devices(*opened);
    NembIdentitySummary summary;
    nemb::ffi::summary_record(listing, summary);
    nemb::ffi::OutputBuffer devices = nemb::ffi::device_records(listing);
    std::memcpy(out_summary, &summary, sizeof summary);
    nemb::ffi::commit(out_devices, std::move(devices));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_identity_history(const uint8_t* log, size_t log_len,
                                         const uint8_t* recovery_binding,
                                         size_t recovery_binding_len, const uint8_t* identity_id,
                                         size_t identity_id_len, NembBuffer* out_history,
                                         NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView log_bytes = args.bytes(log, log_len, kMaxLogArgument);
    const ByteView binding =
        args.bytes(recovery_binding, recovery_binding_len, kMaxRecoveryBindingArgument);
    const ByteView pinned = args.required_bytes(identity_id, identity_id_len);
    args.exact_size(pinned, identity::kLinkHashSize);
    args.required(out_history);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto opened = nemb::ffi::open_pinned_identity_detail(log_bytes, binding, hash_of(pinned));
    if (!opened) {
      return opened.error();
    }
    nemb::ffi::OutputBuffer history = nemb::ffi::history_records(identity::list_history(*opened));
    nemb::ffi::commit(out_history, std::move(history));
    return kSucceeded;
  });
}
