#include "call.h"

#include <string.h>

#include <cmath>
#include <utility>

namespace nemb_node {
namespace {

// The type tags of the three kinds of handle, so that a handle of one kind passed where another
// is expected is refused instead of being read as the wrong type.
constexpr napi_type_tag kSecretKeyTag = {0x6e656d62'00000001ULL, 0x8b1f4a0c'7d3e2a51ULL};
constexpr napi_type_tag kSigningIdentityTag = {0x6e656d62'00000002ULL, 0x4c9d02e7'b15a6f38ULL};
constexpr napi_type_tag kSpentNoncesTag = {0x6e656d62'00000003ULL, 0xe2076b93'5a0cd4f1ULL};

template <typename T, void (*Free)(T*)>
Napi::Value wrap(Napi::Env env, T* raw, const napi_type_tag& tag) {
  auto* owner = new Handle<T>{std::shared_ptr<T>(raw, Free)};
  auto external = Napi::External<Handle<T>>::New(
      env, owner, [](Napi::Env, Handle<T>* finalized) { delete finalized; });
  external.TypeTag(&tag);
  return external;
}

template <typename T>
std::shared_ptr<T> unwrap(const Napi::Value& value, const napi_type_tag& tag, const char* what) {
  if (!value.IsExternal() || !value.As<Napi::Object>().CheckTypeTag(&tag)) {
    throw Napi::TypeError::New(value.Env(), std::string("expected ") + what);
  }
  auto* owner = value.As<Napi::External<Handle<T>>>().Data();
  if (!owner->handle) {
    throw Napi::Error::New(value.Env(), std::string("this ") + what + " is closed");
  }
  return owner->handle;
}

struct InstanceData {
  Napi::FunctionReference error_factory;
};

// The handles' release functions, exported under the names of the library's own.
template <typename T>
Napi::Value release(const Napi::CallbackInfo& info, const napi_type_tag& tag) {
  const Napi::Value value = info[0];
  if (!value.IsExternal() || !value.As<Napi::Object>().CheckTypeTag(&tag)) {
    throw Napi::TypeError::New(info.Env(), "expected a handle");
  }
  value.As<Napi::External<Handle<T>>>().Data()->handle.reset();
  return info.Env().Undefined();
}

class Worker final : public Napi::AsyncWorker {
 public:
  Worker(Napi::Env env, const char* name, std::unique_ptr<Call> call)
      : Napi::AsyncWorker(env, name),
        deferred_(Napi::Promise::Deferred::New(env)),
        call_(std::move(call)) {}
  Napi::Promise promise() const { return deferred_.Promise(); }
  void Execute() override { call_->execute(); }
  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    try {
      if (call_->code() == NEMB_OK) {
        deferred_.Resolve(call_->value(env));
      } else {
        deferred_.Reject(call_->error(env));
      }
    } catch (const Napi::Error& error) {
      deferred_.Reject(error.Value());
    }
  }

 private:
  Napi::Promise::Deferred deferred_;
  std::unique_ptr<Call> call_;
};

}  // namespace

Napi::Value wrap_secret_key(Napi::Env env, NembSecretKey* key) {
  return wrap<NembSecretKey, nemb_secret_key_free>(env, key, kSecretKeyTag);
}

Napi::Value wrap_signing_identity(Napi::Env env, NembSigningIdentity* identity) {
  return wrap<NembSigningIdentity, nemb_signing_identity_free>(env, identity, kSigningIdentityTag);
}

Napi::Value wrap_spent_nonces(Napi::Env env, NembSpentNonces* spent) {
  return wrap<NembSpentNonces, nemb_spent_nonces_free>(env, spent, kSpentNoncesTag);
}

Wiped::~Wiped() { explicit_bzero(value_.data(), value_.size()); }

Napi::Value Out::to_buffer(Napi::Env env) {
  if (buffer.len == 0) {
    return Napi::Buffer<uint8_t>::New(env, 0);
  }
  // The Buffer takes the library's block itself: nemb_buffer_free wipes it when the Buffer is
  // collected (or at once, where the runtime copies instead).
  auto* owned = new NembBuffer(buffer);
  buffer = nemb_buffer_empty();
  return Napi::Buffer<uint8_t>::NewOrCopy(env, owned->data, owned->len,
                                          [owned](Napi::Env, uint8_t*) {
                                            nemb_buffer_free(owned);
                                            delete owned;
                                          });
}

Napi::Value Out::to_string(Napi::Env env) {
  return Napi::String::New(env, reinterpret_cast<const char*>(buffer.data), buffer.len);
}

Bytes Call::bytes(const Napi::Value& value) {
  if (value.IsNull() || value.IsUndefined()) {
    return {};
  }
  if (!value.IsTypedArray() || value.As<Napi::TypedArray>().TypedArrayType() != napi_uint8_array) {
    throw Napi::TypeError::New(env_, "expected a Uint8Array");
  }
  auto array = value.As<Napi::Uint8Array>();
  kept_.push_back(Napi::Persistent(value));
  return {array.Data(), array.ByteLength()};
}

const char* Call::text(const Napi::Value& value) {
  if (value.IsNull() || value.IsUndefined()) {
    return nullptr;
  }
  std::string copy;
  if (value.IsString()) {
    copy = value.As<Napi::String>().Utf8Value();
  } else {
    const Bytes given = bytes(value);
    copy.assign(reinterpret_cast<const char*>(given.data), given.len);
  }
  if (copy.find('\0') != std::string::npos) {
    throw Napi::TypeError::New(env_, "a string argument contains a NUL character");
  }
  return texts_.emplace_back(std::move(copy)).c_str();
}

const char* Call::secret_text(const Napi::Value& value) {
  if (value.IsNull() || value.IsUndefined()) {
    return nullptr;
  }
  std::string copy;
  if (value.IsString()) {
    copy = value.As<Napi::String>().Utf8Value();
  } else {
    const Bytes given = bytes(value);
    copy.assign(reinterpret_cast<const char*>(given.data), given.len);
  }
  const bool has_nul = copy.find('\0') != std::string::npos;
  const char* kept = secrets_.emplace_back(std::move(copy)).c_str();
  if (has_nul) {
    throw Napi::TypeError::New(env_, "a passphrase contains a NUL character");
  }
  return kept;
}

uint64_t Call::u64(const Napi::Value& value) {
  if (value.IsBigInt()) {
    bool lossless = false;
    const uint64_t result = value.As<Napi::BigInt>().Uint64Value(&lossless);
    if (!lossless) {
      throw Napi::RangeError::New(env_, "expected an integer from 0 to 2^64 - 1");
    }
    return result;
  }
  if (value.IsNumber()) {
    const double number = value.As<Napi::Number>().DoubleValue();
    if (number >= 0 && number <= 9007199254740991.0 && std::floor(number) == number) {
      return static_cast<uint64_t>(number);
    }
  }
  throw Napi::RangeError::New(env_, "expected an integer from 0 to 2^64 - 1");
}

uint32_t Call::u32(const Napi::Value& value) {
  const uint64_t result = u64(value);
  if (result > UINT32_MAX) {
    throw Napi::RangeError::New(env_, "expected an integer from 0 to 2^32 - 1");
  }
  return static_cast<uint32_t>(result);
}

const NembSecretKey* Call::secret_key(const Napi::Value& value) {
  auto handle = unwrap<NembSecretKey>(value, kSecretKeyTag, "SecretKey");
  handles_.push_back(handle);
  return handle.get();
}

const NembSigningIdentity* Call::signing_identity(const Napi::Value& value) {
  if (value.IsNull() || value.IsUndefined()) {
    return nullptr;
  }
  auto handle = unwrap<NembSigningIdentity>(value, kSigningIdentityTag, "SigningIdentity");
  handles_.push_back(handle);
  return handle.get();
}

NembSpentNonces* Call::spent_nonces(const Napi::Value& value) {
  auto handle = unwrap<NembSpentNonces>(value, kSpentNoncesTag, "SpentNonces");
  handles_.push_back(handle);
  return handle.get();
}

std::shared_ptr<const NembSecretKey> Call::keep_secret_key(const Napi::Value& value) {
  return unwrap<NembSecretKey>(value, kSecretKeyTag, "SecretKey");
}

std::shared_ptr<const NembSigningIdentity> Call::keep_signing_identity(const Napi::Value& value) {
  return unwrap<NembSigningIdentity>(value, kSigningIdentityTag, "SigningIdentity");
}

void check_recipients(Napi::Env env, const Bytes& recipients, uint64_t count) {
  // The bound keeps the product from overflowing; the library refuses any count above
  // NEMB_MAX_RECIPIENTS before it reads a key.
  if (count > 1024 || recipients.len != count * NEMB_RECIPIENT_PUBLIC_KEY_BYTES) {
    throw Napi::RangeError::New(env, "recipients must hold `count` keys of 1216 bytes");
  }
}

Out* Call::out() { return &outs_.emplace_back(); }

Napi::Value Call::value(Napi::Env env) { return build_ ? build_(env) : env.Undefined(); }

Napi::Value Call::error(Napi::Env env) {
  Napi::Value error = make_error(env, name_, code_, detailed_ ? &detail_ : nullptr);
  if (amend_ && error.IsObject()) {
    amend_(env, error.As<Napi::Object>());
  }
  return error;
}

Napi::Value make_error(Napi::Env env, const char* name, int32_t code, const NembDetail* detail) {
  auto* data = env.GetInstanceData<InstanceData>();
  if (data == nullptr || data->error_factory.IsEmpty()) {
    return Napi::Error::New(env, std::string(name) + ": " + nemb_error_message(code)).Value();
  }
  Napi::Value reason = env.Undefined();
  Napi::Value position = env.Undefined();
  if (detail != nullptr) {
    reason = Napi::Number::New(env, detail->reason);
    position = Napi::Number::New(env, static_cast<double>(detail->position));
  }
  return data->error_factory.Call(
      {Napi::String::New(env, name), Napi::Number::New(env, code), reason, position});
}

void def(Napi::Env env, Napi::Object exports, const char* name, Define define) {
  exports.Set(name, Napi::Function::New(
                        env,
                        [name, define](const Napi::CallbackInfo& info) -> Napi::Value {
                          Napi::Env call_env = info.Env();
                          Call call(call_env, name);
                          define(info, call);
                          if (call.execute() == NEMB_OK) {
                            return call.value(call_env);
                          }
                          throw Napi::Error(call_env, call.error(call_env));
                        },
                        name));
  const std::string async_name = std::string(name) + "_async";
  exports.Set(async_name, Napi::Function::New(
                              env,
                              [name, define](const Napi::CallbackInfo& info) -> Napi::Value {
                                auto call = std::make_unique<Call>(info.Env(), name);
                                define(info, *call);
                                auto* worker = new Worker(info.Env(), name, std::move(call));
                                Napi::Promise promise = worker->promise();
                                worker->Queue();
                                return promise;
                              },
                              async_name));
}

Napi::Object init(Napi::Env env, Napi::Object exports) {
  env.SetInstanceData(new InstanceData());
  exports.Set("set_error_factory",
              Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
                auto* data = info.Env().GetInstanceData<InstanceData>();
                data->error_factory = Napi::Persistent(info[0].As<Napi::Function>());
                return info.Env().Undefined();
              }));
  exports.Set("secret_key_free", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return release<NembSecretKey>(info, kSecretKeyTag);
              }));
  exports.Set("signing_identity_free", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return release<NembSigningIdentity>(info, kSigningIdentityTag);
              }));
  exports.Set("spent_nonces_free", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                return release<NembSpentNonces>(info, kSpentNoncesTag);
              }));
  init_frame(env, exports);
  init_keys(env, exports);
  init_objects(env, exports);
  init_signatures(env, exports);
  init_identity(env, exports);
  init_transparency(env, exports);
  init_streams(env, exports);
  init_tlog(env, exports);
  return exports;
}

}  // namespace nemb_node

namespace {

Napi::Object init_addon(Napi::Env env, Napi::Object exports) {
  return nemb_node::init(env, exports);
}

}  // namespace

NODE_API_MODULE(nemb, init_addon)
