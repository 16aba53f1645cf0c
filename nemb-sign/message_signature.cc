#include "nemb-sign/message_signature.h"

#include <algorithm>

namespace nemb::sign {

bool is_reserved_context(ByteView context) {
  const ByteView prefix = as_bytes(kReservedContextPrefix);
  return context.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), context.begin());
}

Result<HybridSignature, SignError> sign_message(const HybridSigningKey& signing_key,
                                                ByteView context, ByteView message) {
  if (is_reserved_context(context)) {
    return fail(SignError::reserved_context());
  }
  return sign(signing_key, context, message);
}

Result<HybridSignature, SignError> sign_message_stream(const HybridSigningKey& signing_key,
                                                       ByteView context, MessageInput& input) {
  if (is_reserved_context(context)) {
    return fail(SignError::reserved_context());
  }
  return sign_stream(signing_key, context, input);
}

}  // namespace nemb::sign
