// Signing identities, message signatures and challenges.
#include "call.h"

namespace nemb_node {

void init_signatures(Napi::Env env, Napi::Object exports) {
  def(env, exports, "signing_identity_open_detailed",
      [](const Napi::CallbackInfo& info, Call& call) {
        const Bytes data = call.bytes(info[0]);
        const char* passphrase = call.secret_text(info[1]);
        SigningIdentityOut identity;
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_signing_identity_open_detailed(data.data, data.len, passphrase, &identity,
                                                     detail);
        });
        call.result([=](Napi::Env result_env) { return identity.take(result_env); });
      });
  def(env, exports, "signing_identity_public", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSigningIdentity* identity = call.signing_identity(info[0]);
    Out* public_key = call.out();
    call.run([=] { return nemb_signing_identity_public(identity, &public_key->buffer); });
    call.result([=](Napi::Env result_env) { return public_key->to_buffer(result_env); });
  });
  def(env, exports, "sign_message", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSigningIdentity* identity = call.signing_identity(info[0]);
    const Bytes context = call.bytes(info[1]);
    const Bytes message = call.bytes(info[2]);
    Out* signature = call.out();
    call.run([=] {
      return nemb_sign_message(identity, context.data, context.len, message.data, message.len,
                               &signature->buffer);
    });
    call.result([=](Napi::Env result_env) { return signature->to_buffer(result_env); });
  });
  def(env, exports, "verify_message", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes public_key = call.bytes(info[0]);
    const Bytes context = call.bytes(info[1]);
    const Bytes message = call.bytes(info[2]);
    const Bytes signature = call.bytes(info[3]);
    call.run([=] {
      return nemb_verify_message(public_key.data, public_key.len, context.data, context.len,
                                 message.data, message.len, signature.data, signature.len);
    });
  });

  def(env, exports, "challenge_new", [](const Napi::CallbackInfo& info, Call& call) {
    const char* purpose = call.text(info[0]);
    const uint64_t issued_at = call.u64(info[1]);
    const uint64_t lifetime = call.u64(info[2]);
    Out* challenge = call.out();
    call.run([=] { return nemb_challenge_new(purpose, issued_at, lifetime, &challenge->buffer); });
    call.result([=](Napi::Env result_env) { return challenge->to_buffer(result_env); });
  });
  def(env, exports, "challenge_inspect", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes challenge = call.bytes(info[0]);
    Out* purpose = call.out();
    auto times = std::make_shared<std::array<uint64_t, 2>>();
    call.run([=] {
      return nemb_challenge_inspect(challenge.data, challenge.len, &purpose->buffer, &(*times)[0],
                                    &(*times)[1]);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("purpose", purpose->to_string(result_env));
      result.Set("issuedAt", Napi::BigInt::New(result_env, (*times)[0]));
      result.Set("lifetime", Napi::BigInt::New(result_env, (*times)[1]));
      return result;
    });
  });
  def(env, exports, "challenge_answer", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSigningIdentity* identity = call.signing_identity(info[0]);
    const Bytes challenge = call.bytes(info[1]);
    Out* answer = call.out();
    call.run([=] {
      return nemb_challenge_answer(identity, challenge.data, challenge.len, &answer->buffer);
    });
    call.result([=](Napi::Env result_env) { return answer->to_buffer(result_env); });
  });
  // challenge_accept(spent, challenge, answer, public_key, now)
  def(env, exports, "challenge_accept", [](const Napi::CallbackInfo& info, Call& call) {
    NembSpentNonces* spent = call.spent_nonces(info[0]);
    const Bytes challenge = call.bytes(info[1]);
    const Bytes answer = call.bytes(info[2]);
    const Bytes public_key = call.bytes(info[3]);
    const uint64_t now = call.u64(info[4]);
    call.run([=] {
      return nemb_challenge_accept(spent, challenge.data, challenge.len, answer.data, answer.len,
                                   public_key.data, public_key.len, now);
    });
  });
  exports.Set("spent_nonces_new", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                NembSpentNonces* spent = nemb_spent_nonces_new();
                if (spent == nullptr) {
                  throw Napi::Error::New(info.Env(), "out of memory for a set of spent nonces");
                }
                return wrap_spent_nonces(info.Env(), spent);
              }));
}

}  // namespace nemb_node
