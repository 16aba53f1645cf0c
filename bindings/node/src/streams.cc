// Streams: the library's stream exports run on a thread of their own, one per stream, and pull
// their input through a read callback that waits for the chunks JavaScript writes. Each chunk is
// read in place (JavaScript keeps it until the thread reports it consumed, which is when the
// Transform asks for the next one), and every piece of output goes back to JavaScript as a Buffer
// through a thread-safe function, in order, followed by the outcome.
//
// A thread of its own rather than one of libuv's pool: a stream waits for its input for as long
// as the input takes, and four such waits would hold the whole pool, file reads included.
//
// Inputs that the library reads twice (a signed encryption, a stream signature) are copied, on
// their first reading, to an unnamed temporary file (mode 0600, gone when closed), which the
// rewind callback reads back; a Node stream cannot go back.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "call.h"

namespace nemb_node {
namespace {

constexpr napi_type_tag kStreamTag = {0x6e656d62'00000010ULL, 0x39c1d7a2'0f6e84b5ULL};

// Owned output bytes handed to JavaScript; wiped when the Buffer is collected, since they may be
// plaintext.
struct Piece {
  std::vector<uint8_t> bytes;
  ~Piece() { explicit_bzero(bytes.data(), bytes.size()); }
};

struct Stream {
  const char* name = "";
  // Input, shared between the main thread (write, end, cancel) and the stream's thread.
  std::mutex mutex;
  std::condition_variable changed;
  const uint8_t* chunk = nullptr;
  size_t chunk_len = 0;
  size_t chunk_read = 0;
  bool has_chunk = false;
  bool ended = false;
  bool cancelled = false;
  // Main thread only: the chunk being read, kept alive until it is consumed.
  Napi::Reference<Napi::Value> chunk_ref;
  // The stream's thread only.
  int spool = -1;
  bool replaying = false;
  uint64_t replay_offset = 0;
  int spool_errno = 0;
  // Results, written by the stream's thread before it posts the outcome.
  int32_t code = NEMB_ERR_INTERNAL;
  NembDetail detail{NEMB_REASON_NONE, 0};
  Out file_name;
  Out label;
  Out sender;
  Out signature;
  bool detailed = true;
  std::function<int32_t(Stream&)> body;
  std::function<Napi::Value(Napi::Env, Stream&)> result;
  Napi::ThreadSafeFunction events;

  ~Stream() {
    if (spool >= 0) {
      close(spool);
    }
  }
};

using StreamRef = std::shared_ptr<Stream>;

struct StreamHandle {
  StreamRef stream;
};

// open_spool opens an unnamed file in `folder` for the first reading of an input read twice.
int open_spool(const char* folder) {
  int fd = open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) {
    return fd;
  }
  // File systems without O_TMPFILE: a named file, removed at once.
  std::string name = std::string(folder) + "/.nemb-stream-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    unlink(name.c_str());
  }
  return fd;
}

bool write_all(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void post_consumed(Stream& stream) {
  stream.events.NonBlockingCall([](Napi::Env env, Napi::Function on_event) {
    on_event.Call({Napi::String::New(env, "consumed")});
  });
}

int32_t read_input(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  Stream& stream = *static_cast<Stream*>(ctx);
  if (stream.replaying) {
    ssize_t n;
    do {
      n = pread(stream.spool, buf, capacity, static_cast<off_t>(stream.replay_offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      stream.spool_errno = errno;
      return 1;
    }
    stream.replay_offset += static_cast<uint64_t>(n);
    *got = static_cast<size_t>(n);
    return 0;
  }
  std::unique_lock<std::mutex> lock(stream.mutex);
  stream.changed.wait(lock, [&] { return stream.has_chunk || stream.ended || stream.cancelled; });
  if (stream.cancelled) {
    return 1;
  }
  if (!stream.has_chunk) {
    *got = 0;
    return 0;
  }
  const size_t n = std::min(capacity, stream.chunk_len - stream.chunk_read);
  memcpy(buf, stream.chunk + stream.chunk_read, n);
  stream.chunk_read += n;
  const bool consumed = stream.chunk_read == stream.chunk_len;
  if (consumed) {
    stream.has_chunk = false;
    stream.chunk = nullptr;
  }
  lock.unlock();
  if (stream.spool >= 0 && !write_all(stream.spool, buf, n)) {
    stream.spool_errno = errno == 0 ? EIO : errno;
    return 1;
  }
  if (consumed) {
    post_consumed(stream);
  }
  *got = n;
  return 0;
}

int32_t rewind_input(void* ctx) {
  Stream& stream = *static_cast<Stream*>(ctx);
  if (stream.spool < 0) {
    return 1;
  }
  stream.replaying = true;
  stream.replay_offset = 0;
  return 0;
}

int32_t write_output(void* ctx, const uint8_t* data, size_t len) {
  Stream& stream = *static_cast<Stream*>(ctx);
  {
    std::lock_guard<std::mutex> lock(stream.mutex);
    if (stream.cancelled) {
      return 1;
    }
  }
  auto* piece = new Piece{std::vector<uint8_t>(data, data + len)};
  const napi_status status =
      stream.events.BlockingCall([piece](Napi::Env env, Napi::Function on_event) {
        Napi::Value buffer =
            Napi::Buffer<uint8_t>::NewOrCopy(env, piece->bytes.data(), piece->bytes.size(),
                                             [piece](Napi::Env, uint8_t*) { delete piece; });
        on_event.Call({Napi::String::New(env, "data"), buffer});
      });
  if (status != napi_ok) {
    delete piece;
    return 1;
  }
  return 0;
}

// on_done runs on the main thread with the outcome.
void on_done(Napi::Env env, Napi::Function on_event, const StreamRef& stream) {
  stream->chunk_ref.Reset();
  Napi::Value error = env.Null();
  Napi::Value value = env.Undefined();
  if (stream->code == NEMB_OK) {
    value = stream->result ? stream->result(env, *stream) : env.Undefined();
  } else {
    error =
        make_error(env, stream->name, stream->code, stream->detailed ? &stream->detail : nullptr);
    if (error.IsObject()) {
      Napi::Object object = error.As<Napi::Object>();
      if (stream->spool_errno != 0) {
        object.Set("spoolError", Napi::String::New(env, strerror(stream->spool_errno)));
      }
      if (stream->detail.reason == NEMB_REASON_SENDER_MISMATCH ||
          stream->detail.reason == NEMB_REASON_NOT_SIGNED) {
        object.Set("sender", stream->sender.to_buffer(env));
      }
    }
  }
  on_event.Call({Napi::String::New(env, "done"), error, value});
}

// start runs the stream's export on its thread and gives JavaScript its handle.
Napi::Value start(Napi::Env env, const char* name, const Napi::Value& on_event,
                  const StreamRef& stream) {
  stream->name = name;
  stream->events = Napi::ThreadSafeFunction::New(env, on_event.As<Napi::Function>(), name, 0, 1);
  // An abandoned stream must not keep the process alive: the function holds the event loop only
  // while JavaScript waits for the thread (see write and end below).
  stream->events.Unref(env);
  std::thread([stream] {
    stream->code = stream->body(*stream);
    stream->events.BlockingCall([stream](Napi::Env done_env, Napi::Function callback) {
      on_done(done_env, callback, stream);
    });
    stream->events.Release();
  }).detach();
  auto* handle = new StreamHandle{stream};
  auto external =
      Napi::External<StreamHandle>::New(env, handle, [](Napi::Env, StreamHandle* finalized) {
        {
          std::lock_guard<std::mutex> lock(finalized->stream->mutex);
          finalized->stream->cancelled = true;
        }
        finalized->stream->changed.notify_all();
        delete finalized;
      });
  external.TypeTag(&kStreamTag);
  return external;
}

StreamRef stream_of(const Napi::Value& value) {
  if (!value.IsExternal() || !value.As<Napi::Object>().CheckTypeTag(&kStreamTag)) {
    throw Napi::TypeError::New(value.Env(), "expected a stream handle");
  }
  return value.As<Napi::External<StreamHandle>>().Data()->stream;
}

std::vector<uint8_t> copy_bytes(Call& call, const Napi::Value& value) {
  const Bytes given = call.bytes(value);
  return std::vector<uint8_t>(given.data, given.data + given.len);
}

std::string copy_text(Call& call, const Napi::Value& value, bool* present) {
  const char* given = call.text(value);
  *present = given != nullptr;
  return given == nullptr ? std::string() : std::string(given);
}

void spool_in(const StreamRef& stream, const Napi::Value& folder, Napi::Env env) {
  if (folder.IsNull() || folder.IsUndefined()) {
    return;
  }
  const std::string path = folder.As<Napi::String>().Utf8Value();
  stream->spool = open_spool(path.c_str());
  if (stream->spool < 0) {
    throw Napi::Error::New(env, "cannot open a temporary file in " + path + ": " + strerror(errno));
  }
}

}  // namespace

void init_streams(Napi::Env env, Napi::Object exports) {
  // encrypt_stream_detailed(recipients, count, file_name, label, sender, plaintext_len,
  //                         spool folder or null, on_event)
  exports.Set(
      "encrypt_stream_detailed", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
        Napi::Env call_env = info.Env();
        Call call(call_env, "nemb_encrypt_stream_detailed");
        auto recipients = copy_bytes(call, info[0]);
        const uint64_t count = call.u64(info[1]);
        check_recipients(call_env, Bytes{recipients.data(), recipients.size()}, count);
        bool has_name = false;
        bool has_label = false;
        std::string file_name = copy_text(call, info[2], &has_name);
        std::string label = copy_text(call, info[3], &has_label);
        std::shared_ptr<const NembSigningIdentity> sender;
        if (!info[4].IsNull() && !info[4].IsUndefined()) {
          sender = call.keep_signing_identity(info[4]);
        }
        const uint64_t length = call.u64(info[5]);
        auto stream = std::make_shared<Stream>();
        spool_in(stream, info[6], call_env);
        stream->body = [=](Stream& s) {
          return nemb_encrypt_stream_detailed(
              read_input, sender ? rewind_input : nullptr, &s, length, recipients.data(), count,
              has_name ? file_name.c_str() : nullptr, has_label ? label.c_str() : nullptr,
              sender.get(), write_output, &s, &s.detail);
        };
        return start(call_env, "nemb_encrypt_stream_detailed", info[7], stream);
      }));
  // decrypt_stream_detailed(key, expected_sender, on_event); the outcome is
  // [file name, label, sender].
  exports.Set("decrypt_stream_detailed",
              Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                Napi::Env call_env = info.Env();
                Call call(call_env, "nemb_decrypt_stream_detailed");
                std::shared_ptr<const NembSecretKey> key = call.keep_secret_key(info[0]);
                auto expected = copy_bytes(call, info[1]);
                auto stream = std::make_shared<Stream>();
                stream->body = [=](Stream& s) {
                  return nemb_decrypt_stream_detailed(
                      read_input, &s, key.get(), expected.data(), expected.size(), write_output, &s,
                      &s.file_name.buffer, &s.label.buffer, &s.sender.buffer, &s.detail);
                };
                stream->result = [](Napi::Env result_env, Stream& s) {
                  Napi::Array result = Napi::Array::New(result_env, 3);
                  result.Set(0u, s.file_name.to_string(result_env));
                  result.Set(1u, s.label.to_string(result_env));
                  result.Set(2u, s.sender.to_buffer(result_env));
                  return result;
                };
                return start(call_env, "nemb_decrypt_stream_detailed", info[2], stream);
              }));
  // sign_stream(identity, context, spool folder, on_event); the outcome is the signature.
  exports.Set(
      "sign_stream", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
        Napi::Env call_env = info.Env();
        Call call(call_env, "nemb_sign_stream");
        std::shared_ptr<const NembSigningIdentity> identity = call.keep_signing_identity(info[0]);
        auto context = copy_bytes(call, info[1]);
        auto stream = std::make_shared<Stream>();
        spool_in(stream, info[2], call_env);
        stream->body = [=](Stream& s) {
          return nemb_sign_stream(identity.get(), context.data(), context.size(), read_input,
                                  rewind_input, &s, &s.signature.buffer, &s.detail);
        };
        stream->result = [](Napi::Env result_env, Stream& s) {
          return s.signature.to_buffer(result_env);
        };
        return start(call_env, "nemb_sign_stream", info[3], stream);
      }));
  // verify_stream(public_key, context, signature, on_event)
  exports.Set("verify_stream", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                Napi::Env call_env = info.Env();
                Call call(call_env, "nemb_verify_stream");
                auto public_key = copy_bytes(call, info[0]);
                auto context = copy_bytes(call, info[1]);
                auto signature = copy_bytes(call, info[2]);
                auto stream = std::make_shared<Stream>();
                stream->body = [=](Stream& s) {
                  return nemb_verify_stream(public_key.data(), public_key.size(), context.data(),
                                            context.size(), read_input, &s, signature.data(),
                                            signature.size(), &s.detail);
                };
                return start(call_env, "nemb_verify_stream", info[3], stream);
              }));

  // stream_write(stream, chunk): hands the thread the next chunk (never empty), which JavaScript
  // must not change until the "consumed" event.
  exports.Set("stream_write", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                StreamRef stream = stream_of(info[0]);
                auto chunk = info[1].As<Napi::Uint8Array>();
                stream->chunk_ref = Napi::Persistent(info[1]);
                stream->events.Ref(info.Env());
                {
                  std::lock_guard<std::mutex> lock(stream->mutex);
                  stream->chunk = chunk.Data();
                  stream->chunk_len = chunk.ByteLength();
                  stream->chunk_read = 0;
                  stream->has_chunk = stream->chunk_len > 0;
                }
                stream->changed.notify_all();
                return info.Env().Undefined();
              }));
  // stream_consumed(stream): JavaScript's acknowledgement of the "consumed" event.
  exports.Set("stream_consumed", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                StreamRef stream = stream_of(info[0]);
                stream->chunk_ref.Reset();
                stream->events.Unref(info.Env());
                return info.Env().Undefined();
              }));
  exports.Set("stream_end", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                StreamRef stream = stream_of(info[0]);
                stream->events.Ref(info.Env());
                {
                  std::lock_guard<std::mutex> lock(stream->mutex);
                  stream->ended = true;
                }
                stream->changed.notify_all();
                return info.Env().Undefined();
              }));
  exports.Set("stream_cancel", Napi::Function::New(env, [](const Napi::CallbackInfo& info) {
                StreamRef stream = stream_of(info[0]);
                {
                  std::lock_guard<std::mutex> lock(stream->mutex);
                  stream->cancelled = true;
                }
                stream->changed.notify_all();
                return info.Env().Undefined();
              }));
}

}  // namespace nemb_node
