// The frame: the library's version, the texts of result codes and failure reasons, and the panic
// that shows faults are caught at the boundary.
#include "call.h"

namespace nemb_node {

void init_frame(Napi::Env env, Napi::Object exports) {
  exports.Set("version", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return Napi::String::New(info.Env(), nemb_version());
              }));
  exports.Set("error_message", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                const int32_t code = info[0].As<Napi::Number>().Int32Value();
                return Napi::String::New(info.Env(), nemb_error_message(code));
              }));
  exports.Set("reason_message", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                const uint32_t reason = info[0].As<Napi::Number>().Uint32Value();
                return Napi::String::New(info.Env(), nemb_reason_message(reason));
              }));
  def(env, exports, "test_panic",
      [](const Napi::CallbackInfo&, Call& call) { call.run([] { return nemb_test_panic(); }); });
}

}  // namespace nemb_node
