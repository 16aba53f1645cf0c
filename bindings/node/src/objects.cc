// Encrypted objects as whole buffers, and what a container shows without a key.
#include "call.h"

namespace nemb_node {
namespace {

Napi::Object container_info(Napi::Env env, const NembContainerInfo& info) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("versionByte", info.version_byte);
  result.Set("isSigned", Napi::Boolean::New(env, info.is_signed == 1));
  result.Set("recipientCount", static_cast<double>(info.recipient_count));
  result.Set("headerLength", static_cast<double>(info.header_len));
  result.Set("payloadLength", static_cast<double>(info.payload_len));
  result.Set("chunkCount", static_cast<double>(info.chunk_count));
  result.Set("plaintextLength", static_cast<double>(info.plaintext_len));
  result.Set("payloadState", info.payload_state);
  return result;
}

}  // namespace

void init_objects(Napi::Env env, Napi::Object exports) {
  // encrypt_detailed(plaintext, recipients, recipient_count, file_name, label, sender)
  def(env, exports, "encrypt_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes plaintext = call.bytes(info[0]);
    const Bytes recipients = call.bytes(info[1]);
    const uint64_t count = call.u64(info[2]);
    check_recipients(info.Env(), recipients, count);
    const char* file_name = call.text(info[3]);
    const char* label = call.text(info[4]);
    const NembSigningIdentity* sender = call.signing_identity(info[5]);
    Out* container = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_encrypt_detailed(plaintext.data, plaintext.len, recipients.data, count, file_name,
                                   label, sender, &container->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return container->to_buffer(result_env); });
  });
  // decrypt_detailed(container, key, expected_sender) gives
  // [plaintext, file name, label, sender]; a sender refusal gives the sender to the error.
  def(env, exports, "decrypt_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes container = call.bytes(info[0]);
    const NembSecretKey* key = call.secret_key(info[1]);
    const Bytes expected = call.bytes(info[2]);
    Out* plaintext = call.out();
    Out* file_name = call.out();
    Out* label = call.out();
    Out* sender = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_decrypt_detailed(container.data, container.len, key, expected.data, expected.len,
                                   &plaintext->buffer, &file_name->buffer, &label->buffer,
                                   &sender->buffer, detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Array result = Napi::Array::New(result_env, 4);
      result.Set(0u, plaintext->to_buffer(result_env));
      result.Set(1u, file_name->to_string(result_env));
      result.Set(2u, label->to_string(result_env));
      result.Set(3u, sender->to_buffer(result_env));
      return result;
    });
    call.on_error([=](Napi::Env error_env, Napi::Object error) {
      if (detail->reason == NEMB_REASON_SENDER_MISMATCH ||
          detail->reason == NEMB_REASON_NOT_SIGNED) {
        error.Set("sender", sender->to_buffer(error_env));
      }
    });
  });
  def(env, exports, "inspect_container", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes container = call.bytes(info[0]);
    auto described = std::make_shared<NembContainerInfo>();
    call.run(
        [=] { return nemb_inspect_container(container.data, container.len, described.get()); });
    call.result([=](Napi::Env result_env) { return container_info(result_env, *described); });
  });
}

}  // namespace nemb_node
