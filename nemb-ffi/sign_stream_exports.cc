// Exports of the signature family over messages read through the caller's callbacks.
#include <cstdint>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/message_signature.h"
#include "nemb-sign/stream_signature.h"

namespace sign = nemb::sign;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;

namespace {

// CallbackMessage reads the message through the caller's read and rewind callbacks. A callback
// that fails, or claims more bytes than it was given room for, is a failed input.
class CallbackMessage final : public sign::MessageInput {
 public:
  CallbackMessage(NembReadCallback read_callback, NembRewindCallback rewind_callback, void* context)
      : read_(read_callback), rewind_(rewind_callback), context_(context) {}

  nemb::Result<size_t, sign::SignError> read(nemb::MutableByteView buffer) override {
    size_t got = 0;
    if (read_(context_, buffer.data(), buffer.size(), &got) != 0 || got > buffer.size()) {
      return nemb::fail(sign::SignError::read_failed());
    }
    return got;
  }

  nemb::Status<sign::SignError> rewind() override {
    if (rewind_ == nullptr || rewind_(context_) != 0) {
      return nemb::fail(sign::SignError::rewind_failed());
    }
    return nemb::ok_status();
  }

 private:
  NembReadCallback read_;
  NembRewindCallback rewind_;
  void* context_;
};

}  // namespace

extern "C" int32_t nemb_sign_stream(const NembSigningIdentity* identity, const uint8_t* context,
                                    size_t context_len, NembReadCallback read,
                                    NembRewindCallback rewind, void* input_ctx,
                                    NembBuffer* out_signature, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView ctx = args.bytes(context, context_len, nemb::ffi::kMaxContextArgument);
    args.required(identity);
    args.required(read);
    args.required(rewind);
    args.required(out_signature);
    if (args.failed()) {
      return nemb::ffi::kArgumentFailed;
    }
    CallbackMessage input(read, rewind, input_ctx);
    const auto signature = sign::sign_message_stream(identity->key, ctx, input);
    if (!signature) {
      return nemb::ffi::outcome_for(signature.error());
    }
    OutputBuffer buffer = OutputBuffer::copy_of(*signature);
    nemb::ffi::commit(out_signature, std::move(buffer));
    return nemb::ffi::kSucceeded;
  });
}

extern "C" int32_t nemb_verify_stream(const uint8_t* public_key, size_t public_key_len,
                                      const uint8_t* context, size_t context_len,
                                      NembReadCallback read, void* input_ctx,
                                      const uint8_t* signature, size_t signature_len,
                                      NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView key = args.bytes(public_key, public_key_len, nemb::ffi::kMaxKeyArgument);
    const ByteView ctx = args.bytes(context, context_len, nemb::ffi::kMaxContextArgument);
    args.required(read);
    const ByteView sig = args.required_bytes(signature, signature_len);
    args.exact_size(key, sign::kHybridPublicKeySize);
    args.exact_size(sig, sign::kHybridSignatureSize);
    if (args.failed()) {
      return nemb::ffi::kArgumentFailed;
    }
    const auto verifying_key = sign::parse_verifying_key(key);
    if (!verifying_key) {
      return nemb::ffi::outcome_for(verifying_key.error());
    }
    CallbackMessage input(read, nullptr, input_ctx);
    const auto verified = sign::verify_stream(*verifying_key, ctx, input, sig);
    return verified ? nemb::ffi::kSucceeded : nemb::ffi::outcome_for(verified.error());
  });
}
