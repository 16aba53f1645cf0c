// The frame of the addon: one Call per invocation of an export. A Call takes its arguments from
// JavaScript on the main thread, runs the export once (on the main thread, or on a worker of
// libuv's pool for the asynchronous form), and builds its JavaScript result on the main thread
// again. Every export is defined once, with def(), and gets both forms; the JavaScript layer
// decides which it offers.
#ifndef NEMB_NODE_CALL_H
#define NEMB_NODE_CALL_H

#include <napi.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nemb.h"

namespace nemb_node {

// Bytes is a view of a byte argument: a Uint8Array (a Buffer included) that the JavaScript layer
// passes, or nothing (null pointer, length 0) for null and undefined.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t len = 0;
};

// Handle owns one library handle; close() and the finalizer of the JavaScript object that holds it
// drop the owner's reference, and a Call that uses the handle keeps its own until it has
// returned, so that closing a key while an asynchronous call reads it is safe.
template <typename T>
struct Handle {
  std::shared_ptr<T> handle;
};

using SecretKeyHandle = Handle<NembSecretKey>;
using SigningIdentityHandle = Handle<NembSigningIdentity>;
using SpentNoncesHandle = Handle<NembSpentNonces>;

// wrap_secret_key and its neighbours hand a new library handle to JavaScript as an External whose
// finalizer releases (and so wipes) it.
Napi::Value wrap_secret_key(Napi::Env env, NembSecretKey* key);
Napi::Value wrap_signing_identity(Napi::Env env, NembSigningIdentity* identity);
Napi::Value wrap_spent_nonces(Napi::Env env, NembSpentNonces* spent);

// HandleOut receives a new handle from an export (`&*out` is the `T**` out-parameter); the
// result hands it to JavaScript with take(), and one never taken is released with the Call.
template <typename T, void (*Free)(T*), Napi::Value (*Wrap)(Napi::Env, T*)>
class HandleOut {
 public:
  HandleOut() : raw_(std::make_shared<T*>(nullptr)) {}
  T** operator&() const { return raw_.get(); }
  Napi::Value take(Napi::Env env) const {
    T* raw = *raw_;
    *raw_ = nullptr;
    return Wrap(env, raw);
  }
  ~HandleOut() {
    if (raw_.use_count() == 1 && *raw_ != nullptr) {
      Free(*raw_);
    }
  }
  HandleOut(const HandleOut&) = default;
  HandleOut& operator=(const HandleOut&) = delete;

 private:
  std::shared_ptr<T*> raw_;
};

using SecretKeyOut = HandleOut<NembSecretKey, nemb_secret_key_free, wrap_secret_key>;
using SigningIdentityOut =
    HandleOut<NembSigningIdentity, nemb_signing_identity_free, wrap_signing_identity>;

// Wiped is a string or byte copy that is overwritten with zeros when it is destroyed.
class Wiped {
 public:
  explicit Wiped(std::string value) : value_(std::move(value)) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped();
  const char* c_str() const { return value_.c_str(); }

 private:
  std::string value_;
};

// Out is an out-parameter NembBuffer that is released (and wiped) with its Call.
struct Out {
  NembBuffer buffer = nemb_buffer_empty();
  Out() = default;
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { nemb_buffer_free(&buffer); }
  // to_buffer moves the bytes into a Node Buffer that releases (and wipes) them when it is
  // collected; to_string copies them as UTF-8 text.
  Napi::Value to_buffer(Napi::Env env);
  Napi::Value to_string(Napi::Env env);
};

class Call {
 public:
  Call(Napi::Env env, const char* name) : env_(env), name_(name) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Argument readers, in the order of the export's parameters. Each keeps what it returns alive
  // until the Call ends, and throws a TypeError for a value of the wrong type (the JavaScript
  // layer checks types first, with the argument's name; these checks keep the addon safe).
  Bytes bytes(const Napi::Value& value);
  // text gives a NUL-terminated copy of a string or Uint8Array argument, null for null/undefined;
  // secret_text wipes its copy when the Call ends (passphrases).
  const char* text(const Napi::Value& value);
  const char* secret_text(const Napi::Value& value);
  uint64_t u64(const Napi::Value& value);
  uint32_t u32(const Napi::Value& value);
  const NembSecretKey* secret_key(const Napi::Value& value);
  const NembSigningIdentity* signing_identity(const Napi::Value& value);
  NembSpentNonces* spent_nonces(const Napi::Value& value);
  // keep_secret_key and keep_signing_identity give the caller its own reference, for a stream's
  // thread that outlives the Call.
  std::shared_ptr<const NembSecretKey> keep_secret_key(const Napi::Value& value);
  std::shared_ptr<const NembSigningIdentity> keep_signing_identity(const Napi::Value& value);
  Out* out();
  NembDetail* detail() {
    detailed_ = true;
    return &detail_;
  }

  // run gives the export's call; result turns its outputs into the JavaScript value returned
  // for NEMB_OK (undefined when not set).
  void run(std::function<int32_t()> body) { body_ = std::move(body); }
  void result(std::function<Napi::Value(Napi::Env)> build) { build_ = std::move(build); }
  // on_error adds to the error value what a failed call also handed out.
  void on_error(std::function<void(Napi::Env, Napi::Object)> amend) { amend_ = std::move(amend); }

  int32_t execute() { return code_ = body_(); }
  int32_t code() const { return code_; }
  // value is the result for NEMB_OK; error the error value for any other code.
  Napi::Value value(Napi::Env env);
  Napi::Value error(Napi::Env env);

 private:
  Napi::Env env_;
  const char* name_;
  std::vector<Napi::Reference<Napi::Value>> kept_;
  std::deque<std::string> texts_;
  std::deque<Wiped> secrets_;
  std::deque<Out> outs_;
  std::vector<std::shared_ptr<void>> handles_;
  NembDetail detail_{NEMB_REASON_NONE, 0};
  bool detailed_ = false;
  int32_t code_ = NEMB_ERR_INTERNAL;
  std::function<int32_t()> body_;
  std::function<Napi::Value(Napi::Env)> build_;
  std::function<void(Napi::Env, Napi::Object)> amend_;
};

// check_recipients throws unless `recipients` holds exactly `count` keys of
// NEMB_RECIPIENT_PUBLIC_KEY_BYTES, which the exports read without a length of their own.
void check_recipients(Napi::Env env, const Bytes& recipients, uint64_t count);

// Define reads a Call's arguments from the callback info and sets its run and result.
using Define = void (*)(const Napi::CallbackInfo& info, Call& call);

// def adds `name` (synchronous) and `name_async` (returning a Promise) to exports.
void def(Napi::Env env, Napi::Object exports, const char* name, Define define);

// make_error builds the error value for a result code through the factory that the JavaScript
// layer registered: factory(export name, code, reason or undefined, position).
Napi::Value make_error(Napi::Env env, const char* name, int32_t code, const NembDetail* detail);

// init registers every export of the addon.
Napi::Object init(Napi::Env env, Napi::Object exports);

// The families of exports, each in its own file.
void init_frame(Napi::Env env, Napi::Object exports);
void init_keys(Napi::Env env, Napi::Object exports);
void init_objects(Napi::Env env, Napi::Object exports);
void init_signatures(Napi::Env env, Napi::Object exports);
void init_identity(Napi::Env env, Napi::Object exports);
void init_transparency(Napi::Env env, Napi::Object exports);
void init_streams(Napi::Env env, Napi::Object exports);
void init_tlog(Napi::Env env, Napi::Object exports);

}  // namespace nemb_node

#endif  // NEMB_NODE_CALL_H
