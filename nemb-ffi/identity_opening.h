// The openings of an identity log shared by the identity and epoch exports. They take arguments
// that the export's prologue has already checked and return either the opened identity or the
// outcome of the first failure (the exports without a detail use its code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-ffi/detail.h"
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

}  // namespace nemb::ffi
