// Transparency logs run by the caller: tiles, checkpoints signed, tlog-proofs and identity head
// entries. The exports that read and write tiles call the caller's store, which in Node is an
// object whose read and write may return Promises: each such call runs on a thread of its own
// (as the streams do), and each tile callback asks JavaScript on the main thread and waits for its
// reply, so the store can use asynchronous file calls.
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "call.h"

namespace nemb_node {
namespace {

constexpr napi_type_tag kStoreJobTag = {0x6e656d62'00000020ULL, 0x5d2e8f41'c7b09a36ULL};

struct StoreJob {
  const char* name = "";
  std::mutex mutex;
  std::condition_variable replied;
  bool has_reply = false;
  int32_t reply_status = 0;
  std::vector<uint8_t> reply_bytes;
  int32_t code = NEMB_ERR_INTERNAL;
  NembDetail detail{NEMB_REASON_NONE, 0};
  Out out;
  std::function<int32_t(StoreJob&)> body;
  std::function<Napi::Value(Napi::Env, StoreJob&)> result;
  Napi::ThreadSafeFunction events;
};

using StoreJobRef = std::shared_ptr<StoreJob>;

struct StoreJobHandle {
  StoreJobRef job;
};

Napi::Object tile_object(Napi::Env env, const NembTile& tile) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("kind", tile.kind);
  object.Set("level", tile.level);
  object.Set("index", static_cast<double>(tile.index));
  object.Set("width", tile.width);
  return object;
}

// ask posts a request to JavaScript and waits for its reply: the reply's status, and for a read
// the tile's bytes in job.reply_bytes.
int32_t ask(StoreJob& job, const char* kind, const NembTile* tile, uint64_t index,
            const uint8_t* data, size_t len) {
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.has_reply = false;
  }
  auto copy = std::make_shared<std::vector<uint8_t>>();
  if (data != nullptr) {
    copy->assign(data, data + len);
  }
  const NembTile asked = tile != nullptr ? *tile : NembTile{0, 0, 0, 0};
  const bool has_tile = tile != nullptr;
  const napi_status status = job.events.BlockingCall(
      [kind, asked, has_tile, index, copy](Napi::Env env, Napi::Function on_event) {
        Napi::Value subject = has_tile
                                  ? Napi::Value(tile_object(env, asked))
                                  : Napi::Value(Napi::Number::New(env, static_cast<double>(index)));
        on_event.Call({Napi::String::New(env, kind), subject,
                       Napi::Buffer<uint8_t>::Copy(env, copy->data(), copy->size())});
      });
  if (status != napi_ok) {
    return 1;
  }
  std::unique_lock<std::mutex> lock(job.mutex);
  job.replied.wait(lock, [&] { return job.has_reply; });
  return job.reply_status;
}

int32_t read_tile(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity, size_t* got) {
  StoreJob& job = *static_cast<StoreJob*>(ctx);
  if (ask(job, "read", tile, 0, nullptr, 0) != 0) {
    return 1;
  }
  std::lock_guard<std::mutex> lock(job.mutex);
  if (job.reply_bytes.size() > capacity) {
    return 1;
  }
  memcpy(buf, job.reply_bytes.data(), job.reply_bytes.size());
  *got = job.reply_bytes.size();
  return 0;
}

int32_t write_tile(void* ctx, const NembTile* tile, const uint8_t* data, size_t len) {
  return ask(*static_cast<StoreJob*>(ctx), "write", tile, 0, data, len);
}

int32_t take_entry(void* ctx, uint64_t index, const uint8_t* entry, size_t len) {
  return ask(*static_cast<StoreJob*>(ctx), "entry", nullptr, index, entry, len);
}

Napi::Value start(Napi::Env env, const char* name, const Napi::Value& on_event,
                  const StoreJobRef& job) {
  job->name = name;
  job->events = Napi::ThreadSafeFunction::New(env, on_event.As<Napi::Function>(), name, 0, 1);
  std::thread([job] {
    job->code = job->body(*job);
    job->events.BlockingCall([job](Napi::Env done_env, Napi::Function callback) {
      Napi::Value error = done_env.Null();
      Napi::Value value = done_env.Undefined();
      if (job->code == NEMB_OK) {
        value = job->result ? job->result(done_env, *job) : job->out.to_buffer(done_env);
      } else {
        error = make_error(done_env, job->name, job->code, &job->detail);
      }
      callback.Call({Napi::String::New(done_env, "done"), error, value});
    });
    job->events.Release();
  }).detach();
  auto external = Napi::External<StoreJobHandle>::New(
      env, new StoreJobHandle{job}, [](Napi::Env, StoreJobHandle* handle) { delete handle; });
  external.TypeTag(&kStoreJobTag);
  return external;
}

NembTile tile_of(Call& call, const Napi::Value& value) {
  if (!value.IsObject()) {
    throw Napi::TypeError::New(value.Env(), "expected a tile object");
  }
  const Napi::Object object = value.As<Napi::Object>();
  return NembTile{call.u32(object.Get("kind")), call.u32(object.Get("level")),
                  call.u64(object.Get("index")), call.u32(object.Get("width"))};
}

std::vector<uint8_t> copy_bytes(Call& call, const Napi::Value& value) {
  const Bytes given = call.bytes(value);
  return std::vector<uint8_t>(given.data, given.data + given.len);
}

Napi::Object identity_head(Napi::Env env, const NembIdentityHead& head) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("identityId", Napi::Buffer<uint8_t>::Copy(env, head.identity_id, 32));
  result.Set("logHead", Napi::Buffer<uint8_t>::Copy(env, head.log_head, 32));
  result.Set("epochHead", Napi::Buffer<uint8_t>::Copy(env, head.epoch_head, 32));
  result.Set("epochCount", static_cast<double>(head.epoch_count));
  return result;
}

// A function of the addon that starts a store job: it reads its arguments into copies the job's
// thread owns, then the last argument is the event callback.
using StartStoreJob = Napi::Value (*)(const Napi::CallbackInfo& info);

void store_job(Napi::Env env, Napi::Object exports, const char* name, StartStoreJob starter) {
  exports.Set(name, Napi::Function::New(env, starter, name));
}

}  // namespace

void init_tlog(Napi::Env env, Napi::Object exports) {
  def(env, exports, "tlog_tile_path", [](const Napi::CallbackInfo& info, Call& call) {
    auto tile = std::make_shared<NembTile>(tile_of(call, info[0]));
    Out* path = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_tlog_tile_path(tile.get(), &path->buffer, detail); });
    call.result([=](Napi::Env result_env) { return path->to_string(result_env); });
  });
  def(env, exports, "tlog_leaf_hash", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes entry = call.bytes(info[0]);
    Out* hash = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_tlog_leaf_hash(entry.data, entry.len, &hash->buffer, detail); });
    call.result([=](Napi::Env result_env) { return hash->to_buffer(result_env); });
  });
  // checkpoint_sign(origin, tree_size, root, log_identity, flags)
  def(env, exports, "checkpoint_sign", [](const Napi::CallbackInfo& info, Call& call) {
    const char* origin = call.text(info[0]);
    const uint64_t tree_size = call.u64(info[1]);
    const Bytes root = call.bytes(info[2]);
    const NembSigningIdentity* identity = call.signing_identity(info[3]);
    const uint32_t flags = call.u32(info[4]);
    Out* text = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_checkpoint_sign(origin, tree_size, root.data, root.len, identity, flags,
                                  &text->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return text->to_string(result_env); });
  });
  // checkpoint_verifier_key(origin, log_identity, key_type)
  def(env, exports, "checkpoint_verifier_key", [](const Napi::CallbackInfo& info, Call& call) {
    const char* origin = call.text(info[0]);
    const NembSigningIdentity* identity = call.signing_identity(info[1]);
    const uint32_t key_type = call.u32(info[2]);
    Out* text = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_checkpoint_verifier_key(origin, identity, key_type, &text->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return text->to_string(result_env); });
  });
  def(env, exports, "checkpoint_verifier_key_parse",
      [](const Napi::CallbackInfo& info, Call& call) {
        const char* text = call.text(info[0]);
        Out* name = call.out();
        Out* key = call.out();
        auto key_type = std::make_shared<uint32_t>(0);
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_checkpoint_verifier_key_parse(text, &name->buffer, key_type.get(),
                                                    &key->buffer, detail);
        });
        call.result([=](Napi::Env result_env) {
          Napi::Object result = Napi::Object::New(result_env);
          result.Set("name", name->to_string(result_env));
          result.Set("keyType", *key_type);
          result.Set("publicKey", key->to_buffer(result_env));
          return result;
        });
      });
  // tlog_proof_verify(proof, entry, origin, public_key) gives {index, treeSize, extra}.
  def(env, exports, "tlog_proof_verify", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes proof = call.bytes(info[0]);
    const Bytes entry = call.bytes(info[1]);
    const char* origin = call.text(info[2]);
    const Bytes key = call.bytes(info[3]);
    auto numbers = std::make_shared<std::array<uint64_t, 2>>();
    Out* extra = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_tlog_proof_verify(proof.data, proof.len, entry.data, entry.len, origin, key.data,
                                    key.len, &(*numbers)[0], &(*numbers)[1], &extra->buffer,
                                    detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("index", Napi::BigInt::New(result_env, (*numbers)[0]));
      result.Set("treeSize", Napi::BigInt::New(result_env, (*numbers)[1]));
      result.Set("extra", extra->to_buffer(result_env));
      return result;
    });
  });
  // tlog_identity_head_encode(identity_id, log_head, epoch_head, epoch_count)
  def(env, exports, "tlog_identity_head_encode", [](const Napi::CallbackInfo& info, Call& call) {
    auto head = std::make_shared<NembIdentityHead>();
    const Bytes parts[] = {call.bytes(info[0]), call.bytes(info[1]), call.bytes(info[2])};
    uint8_t* fields[] = {head->identity_id, head->log_head, head->epoch_head};
    for (size_t i = 0; i < 3; i++) {
      if (parts[i].len != 32) {
        throw Napi::RangeError::New(info.Env(), "the hashes of an identity head have 32 bytes");
      }
      memcpy(fields[i], parts[i].data, 32);
    }
    head->epoch_count = call.u64(info[3]);
    Out* entry = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_tlog_identity_head_encode(head.get(), &entry->buffer, detail); });
    call.result([=](Napi::Env result_env) { return entry->to_buffer(result_env); });
  });
  def(env, exports, "tlog_identity_head_decode", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes entry = call.bytes(info[0]);
    auto head = std::make_shared<NembIdentityHead>();
    NembDetail* detail = call.detail();
    call.run(
        [=] { return nemb_tlog_identity_head_decode(entry.data, entry.len, head.get(), detail); });
    call.result([=](Napi::Env result_env) { return identity_head(result_env, *head); });
  });

  // The store jobs; each takes the event callback last and gives its job handle.
  // tlog_append(tree_size, root, entries (an array of Uint8Array), on_event)
  store_job(env, exports, "tlog_append", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_append");
    const uint64_t tree_size = call.u64(info[0]);
    auto root = copy_bytes(call, info[1]);
    auto entries = std::make_shared<std::vector<std::vector<uint8_t>>>();
    const Napi::Array given = info[2].As<Napi::Array>();
    for (uint32_t i = 0; i < given.Length(); i++) {
      entries->push_back(copy_bytes(call, given.Get(i)));
    }
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      std::vector<const uint8_t*> pointers;
      std::vector<size_t> lengths;
      for (const auto& entry : *entries) {
        pointers.push_back(entry.data());
        lengths.push_back(entry.size());
      }
      return nemb_tlog_append(tree_size, root.data(), root.size(), pointers.data(), lengths.data(),
                              entries->size(), read_tile, write_tile, &j, &j.out.buffer, &j.detail);
    };
    return start(info.Env(), "nemb_tlog_append", info[3], job);
  });
  // tlog_root(tree_size, size, on_event)
  store_job(env, exports, "tlog_root", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_root");
    const uint64_t tree_size = call.u64(info[0]);
    const uint64_t size = call.u64(info[1]);
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      return nemb_tlog_root(tree_size, size, read_tile, &j, &j.out.buffer, &j.detail);
    };
    return start(info.Env(), "nemb_tlog_root", info[2], job);
  });
  // tlog_prove_inclusion(tree_size, index, size, on_event)
  store_job(env, exports, "tlog_prove_inclusion", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_prove_inclusion");
    const uint64_t tree_size = call.u64(info[0]);
    const uint64_t index = call.u64(info[1]);
    const uint64_t size = call.u64(info[2]);
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      return nemb_tlog_prove_inclusion(tree_size, index, size, read_tile, &j, &j.out.buffer,
                                       &j.detail);
    };
    return start(info.Env(), "nemb_tlog_prove_inclusion", info[3], job);
  });
  // tlog_prove_consistency(tree_size, old_size, new_size, on_event)
  store_job(env, exports, "tlog_prove_consistency", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_prove_consistency");
    const uint64_t tree_size = call.u64(info[0]);
    const uint64_t old_size = call.u64(info[1]);
    const uint64_t new_size = call.u64(info[2]);
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      return nemb_tlog_prove_consistency(tree_size, old_size, new_size, read_tile, &j,
                                         &j.out.buffer, &j.detail);
    };
    return start(info.Env(), "nemb_tlog_prove_consistency", info[3], job);
  });
  // tlog_check(tree_size, root, with_entries, on_event)
  store_job(env, exports, "tlog_check", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_check");
    const uint64_t tree_size = call.u64(info[0]);
    auto root = copy_bytes(call, info[1]);
    const bool with_entries = info[2].ToBoolean();
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      return nemb_tlog_check(tree_size, root.data(), root.size(), read_tile, &j,
                             with_entries ? take_entry : nullptr, &j, &j.detail);
    };
    job->result = [](Napi::Env result_env, StoreJob&) { return result_env.Undefined(); };
    return start(info.Env(), "nemb_tlog_check", info[3], job);
  });
  // tlog_proof_make(checkpoint, origin, public_key, index, extra or null, on_event)
  store_job(env, exports, "tlog_proof_make", [](const Napi::CallbackInfo& info) {
    Call call(info.Env(), "nemb_tlog_proof_make");
    auto checkpoint = copy_bytes(call, info[0]);
    const char* given_origin = call.text(info[1]);
    const bool has_origin = given_origin != nullptr;
    std::string origin = has_origin ? given_origin : "";
    auto key = copy_bytes(call, info[2]);
    const uint64_t index = call.u64(info[3]);
    auto extra = copy_bytes(call, info[4]);
    auto job = std::make_shared<StoreJob>();
    job->body = [=](StoreJob& j) {
      return nemb_tlog_proof_make(
          checkpoint.data(), checkpoint.size(), has_origin ? origin.c_str() : nullptr, key.data(),
          key.size(), index, extra.data(), extra.size(), read_tile, &j, &j.out.buffer, &j.detail);
    };
    job->result = [](Napi::Env result_env, StoreJob& j) { return j.out.to_string(result_env); };
    return start(info.Env(), "nemb_tlog_proof_make", info[5], job);
  });
  // store_reply(job, status, bytes or undefined): JavaScript's answer to a store request.
  exports.Set("store_reply", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                const Napi::Value value = info[0];
                if (!value.IsExternal() || !value.As<Napi::Object>().CheckTypeTag(&kStoreJobTag)) {
                  throw Napi::TypeError::New(info.Env(), "expected a store job");
                }
                StoreJobRef job = value.As<Napi::External<StoreJobHandle>>().Data()->job;
                Call call(info.Env(), "store_reply");
                const int32_t status = info[1].As<Napi::Number>().Int32Value();
                std::vector<uint8_t> bytes = copy_bytes(call, info[2]);
                {
                  std::lock_guard<std::mutex> lock(job->mutex);
                  job->reply_status = status;
                  job->reply_bytes = std::move(bytes);
                  job->has_reply = true;
                }
                job->replied.notify_all();
                return info.Env().Undefined();
              }));
}

}  // namespace nemb_node
