// Message signatures: hybrid signatures of caller messages under caller-chosen contexts. Contexts
// that begin with "NEMB/" are reserved for the library's own signatures (challenge answers,
// identity-log entries, bindings, checkpoints): they can be verified but not signed here.
#pragma once

#include <cstddef>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/sign_error.h"
#include "nemb-sign/stream_signature.h"

namespace nemb::sign {

// kReservedContextPrefix begins every context the library signs under itself.
constexpr std::string_view kReservedContextPrefix = "NEMB/";

// is_reserved_context returns whether `context` is at least 5 bytes long and begins with the
// bytes "NEMB/" (case-sensitive). A context that holds the prefix elsewhere is not reserved.
[[nodiscard]] bool is_reserved_context(ByteView context);

// sign_message returns the hybrid signature of (context, message), or ReservedContext when the
// context is reserved. Otherwise as sign().
[[nodiscard]] Result<HybridSignature, SignError> sign_message(const HybridSigningKey& signing_key,
                                                              ByteView context, ByteView message);

// sign_message_stream returns the hybrid signature of (context, the message `input` gives), or
// ReservedContext, decided before anything is read, when the context is reserved. Otherwise as
// sign_stream().
[[nodiscard]] Result<HybridSignature, SignError> sign_message_stream(
    const HybridSigningKey& signing_key, ByteView context, MessageInput& input);

}  // namespace nemb::sign
