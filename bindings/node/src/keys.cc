// Recipient keys, their armor and fingerprints, the checked armor, and key files.
#include "call.h"

namespace nemb_node {
namespace {

Napi::Object key_file_info(Napi::Env env, const NembKeyFileInfo& info) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("version", info.version);
  result.Set("kind", info.kind);
  result.Set("lanes", info.lanes);
  result.Set("memoryKiB", info.memory_kib);
  result.Set("iterations", info.iterations);
  return result;
}

}  // namespace

void init_keys(Napi::Env env, Napi::Object exports) {
  def(env, exports, "keypair_generate", [](const Napi::CallbackInfo&, Call& call) {
    SecretKeyOut secret;
    Out* public_key = call.out();
    call.run([=] { return nemb_keypair_generate(&secret, &public_key->buffer); });
    call.result([=](Napi::Env result_env) {
      Napi::Array pair = Napi::Array::New(result_env, 2);
      pair.Set(0u, secret.take(result_env));
      pair.Set(1u, public_key->to_buffer(result_env));
      return pair;
    });
  });
  def(env, exports, "secret_key_public", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSecretKey* key = call.secret_key(info[0]);
    Out* public_key = call.out();
    call.run([=] { return nemb_secret_key_public(key, &public_key->buffer); });
    call.result([=](Napi::Env result_env) { return public_key->to_buffer(result_env); });
  });
  def(env, exports, "public_key_armor", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes key = call.bytes(info[0]);
    Out* text = call.out();
    call.run([=] { return nemb_public_key_armor(key.data, key.len, &text->buffer); });
    call.result([=](Napi::Env result_env) { return text->to_string(result_env); });
  });
  def(env, exports, "public_key_dearmor", [](const Napi::CallbackInfo& info, Call& call) {
    const char* text = call.text(info[0]);
    Out* key = call.out();
    call.run([=] { return nemb_public_key_dearmor(text, &key->buffer); });
    call.result([=](Napi::Env result_env) { return key->to_buffer(result_env); });
  });
  def(env, exports, "public_key_fingerprint", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes key = call.bytes(info[0]);
    Out* text = call.out();
    call.run([=] { return nemb_public_key_fingerprint(key.data, key.len, &text->buffer); });
    call.result([=](Napi::Env result_env) { return text->to_string(result_env); });
  });
  def(env, exports, "armor", [](const Napi::CallbackInfo& info, Call& call) {
    const uint32_t kind = call.u32(info[0]);
    const Bytes data = call.bytes(info[1]);
    Out* text = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_armor(kind, data.data, data.len, &text->buffer, detail); });
    call.result([=](Napi::Env result_env) { return text->to_string(result_env); });
  });
  def(env, exports, "dearmor", [](const Napi::CallbackInfo& info, Call& call) {
    const char* text = call.text(info[0]);
    const uint32_t kind = call.u32(info[1]);
    Out* data = call.out();
    auto checked = std::make_shared<uint32_t>(0);
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_dearmor(text, kind, &data->buffer, checked.get(), detail); });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("data", data->to_buffer(result_env));
      result.Set("checked", Napi::Boolean::New(result_env, *checked == 1));
      return result;
    });
  });

  // Key files.
  def(env, exports, "secret_key_protect", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSecretKey* key = call.secret_key(info[0]);
    const char* passphrase = call.secret_text(info[1]);
    Out* file = call.out();
    call.run([=] { return nemb_secret_key_protect(key, passphrase, &file->buffer); });
    call.result([=](Napi::Env result_env) { return file->to_buffer(result_env); });
  });
  def(env, exports, "identity_generate", [](const Napi::CallbackInfo& info, Call& call) {
    const char* passphrase = call.secret_text(info[0]);
    Out* file = call.out();
    call.run([=] { return nemb_identity_generate(passphrase, &file->buffer); });
    call.result([=](Napi::Env result_env) { return file->to_buffer(result_env); });
  });
  def(env, exports, "secret_key_open_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes data = call.bytes(info[0]);
    const char* passphrase = call.secret_text(info[1]);
    SecretKeyOut key;
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_secret_key_open_detailed(data.data, data.len, passphrase, &key, detail);
    });
    call.result([=](Napi::Env result_env) { return key.take(result_env); });
  });
  def(env, exports, "inspect_key", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes data = call.bytes(info[0]);
    auto is_key_file = std::make_shared<uint32_t>(0);
    call.run([=] { return nemb_inspect_key(data.data, data.len, is_key_file.get()); });
    call.result(
        [=](Napi::Env result_env) { return Napi::Boolean::New(result_env, *is_key_file == 1); });
  });
  def(env, exports, "key_file_change_passphrase", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes data = call.bytes(info[0]);
    const char* old_passphrase = call.secret_text(info[1]);
    const char* new_passphrase = call.secret_text(info[2]);
    Out* file = call.out();
    call.run([=] {
      return nemb_key_file_change_passphrase(data.data, data.len, old_passphrase, new_passphrase,
                                             &file->buffer);
    });
    call.result([=](Napi::Env result_env) { return file->to_buffer(result_env); });
  });
  def(env, exports, "inspect_key_file", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes data = call.bytes(info[0]);
    auto described = std::make_shared<NembKeyFileInfo>();
    call.run([=] { return nemb_inspect_key_file(data.data, data.len, described.get()); });
    call.result([=](Napi::Env result_env) { return key_file_info(result_env, *described); });
  });
  def(env, exports, "passphrase_check", [](const Napi::CallbackInfo& info, Call& call) {
    const char* passphrase = call.secret_text(info[0]);
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_passphrase_check(passphrase, detail); });
  });
}

}  // namespace nemb_node
