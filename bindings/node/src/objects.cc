// Encrypted objects as whole buffers, and what a container shows without a key.
#include <errno.h>
#include <unistd.h>

#include "call.h"

namespace nemb_node {
namespace {

// read_file_at reads the container from the file descriptor in ctx, as pread does; the thread of
// libuv's pool that runs the call reads the file, not the main thread.
int32_t read_file_at(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity, size_t* got) {
  const int fd = *static_cast<const int*>(ctx);
  ssize_t n;
  do {
    n = pread(fd, buf, capacity, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return 1;
  }
  *got = static_cast<size_t>(n);
  return 0;
}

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
  // inspect_container_at(fd, length): the file stays open, in JavaScript's hands, until the
  // call has returned.
  def(env, exports, "inspect_container_at", [](const Napi::CallbackInfo& info, Call& call) {
    auto fd = std::make_shared<int>(static_cast<int>(call.u32(info[0])));
    const uint64_t length = call.u64(info[1]);
    auto described = std::make_shared<NembContainerInfo>();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_inspect_container_at(read_file_at, fd.get(), length, described.get(), detail);
    });
    call.result([=](Napi::Env result_env) { return container_info(result_env, *described); });
  });
}

}  // namespace nemb_node
