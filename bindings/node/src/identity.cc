// Identity logs (verifying and making them), recovery bindings and epochs.
#include <string.h>

#include <vector>

#include "call.h"

namespace nemb_node {
namespace {

// A count the exports write into a uint64_t, as a Number (every count they give is far below
// 2^53).
struct Count {
  std::shared_ptr<uint64_t> value = std::make_shared<uint64_t>(0);
  uint64_t* operator&() const { return value.get(); }
  Napi::Value to_number(Napi::Env env) const {
    return Napi::Number::New(env, static_cast<double>(*value));
  }
};

static_assert(sizeof(NembIdentitySummary) == NEMB_IDENTITY_SUMMARY_BYTES);
static_assert(sizeof(NembDevice) == NEMB_DEVICE_BYTES);
static_assert(sizeof(NembHistoryEntry) == NEMB_HISTORY_ENTRY_BYTES);
static_assert(sizeof(NembEnrolmentRequestInfo) == NEMB_ENROLMENT_REQUEST_INFO_BYTES);

constexpr const char* kUnreadableRecords =
    "the library handed back records this binding cannot read";

// read_records copies the records of a listing out of its buffer (len is a whole number of them);
// the copies are what the result reads, so no record is read in place through a cast.
template <typename Record>
std::vector<Record> read_records(Napi::Env env, const Out& listing) {
  if (listing.buffer.len % sizeof(Record) != 0) {
    throw Napi::Error::New(env, kUnreadableRecords);
  }
  std::vector<Record> records(listing.buffer.len / sizeof(Record));
  if (!records.empty()) {
    memcpy(records.data(), listing.buffer.data, listing.buffer.len);
  }
  return records;
}

template <size_t N>
Napi::Value copy_bytes(Napi::Env env, const uint8_t (&field)[N]) {
  return Napi::Buffer<uint8_t>::Copy(env, field, N);
}

// label_of gives a record's label as its label_len bytes of UTF-8, not up to its first NUL: a log
// written elsewhere may carry a label that holds one.
template <typename Record>
Napi::Value label_of(Napi::Env env, const Record& record) {
  if (record.label_len > NEMB_MAX_DEVICE_LABEL_BYTES) {
    throw Napi::Error::New(env, kUnreadableRecords);
  }
  return Napi::String::New(env, record.label, record.label_len);
}

// count_of gives a seq or a number of entries as a Number: a log holds at most
// NEMB_MAX_LOG_ENTRIES of them.
Napi::Value count_of(Napi::Env env, uint64_t value) {
  return Napi::Number::New(env, static_cast<double>(value));
}

}  // namespace

void init_identity(Napi::Env env, Napi::Object exports) {
  // identity_verify_detailed(log, recovery_key) gives the device count; the count of Recover
  // entries is not asked for.
  def(env, exports, "identity_verify_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes recovery_key = call.bytes(info[1]);
    Count devices;
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_verify_detailed(log.data, log.len, recovery_key.data, recovery_key.len,
                                           &devices, nullptr, detail);
    });
    call.result([=](Napi::Env result_env) { return devices.to_number(result_env); });
  });
  def(env, exports, "identity_head", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes recovery_key = call.bytes(info[1]);
    Out* head = call.out();
    call.run([=] {
      return nemb_identity_head(log.data, log.len, recovery_key.data, recovery_key.len,
                                &head->buffer);
    });
    call.result([=](Napi::Env result_env) { return head->to_buffer(result_env); });
  });
  def(env, exports, "identity_verify_pinned_detailed",
      [](const Napi::CallbackInfo& info, Call& call) {
        const Bytes log = call.bytes(info[0]);
        const Bytes binding = call.bytes(info[1]);
        const Bytes id = call.bytes(info[2]);
        Count devices;
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_identity_verify_pinned_detailed(log.data, log.len, binding.data, binding.len,
                                                      id.data, id.len, &devices, detail);
        });
        call.result([=](Napi::Env result_env) { return devices.to_number(result_env); });
      });
  def(env, exports, "identity_id", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    Out* id = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_identity_id(log.data, log.len, &id->buffer, detail); });
    call.result([=](Napi::Env result_env) { return id->to_buffer(result_env); });
  });
  def(env, exports, "recovery_binding_key", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes binding = call.bytes(info[0]);
    Out* key = call.out();
    call.run([=] { return nemb_recovery_binding_key(binding.data, binding.len, &key->buffer); });
    call.result([=](Napi::Env result_env) { return key->to_buffer(result_env); });
  });
  def(env, exports, "identity_trusts_device_detailed",
      [](const Napi::CallbackInfo& info, Call& call) {
        const Bytes log = call.bytes(info[0]);
        const Bytes recovery_key = call.bytes(info[1]);
        const Bytes device_key = call.bytes(info[2]);
        auto trusted = std::make_shared<uint32_t>(0);
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_identity_trusts_device_detailed(log.data, log.len, recovery_key.data,
                                                      recovery_key.len, device_key.data,
                                                      device_key.len, trusted.get(), detail);
        });
        call.result([=](Napi::Env result_env) { return Napi::Boolean::New(result_env, *trusted); });
      });

  // Epochs.
  def(env, exports, "epoch_verify", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes chain = call.bytes(info[0]);
    Count epochs;
    call.run([=] { return nemb_epoch_verify(chain.data, chain.len, &epochs); });
    call.result([=](Napi::Env result_env) { return epochs.to_number(result_env); });
  });
  def(env, exports, "epoch_public_key", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes chain = call.bytes(info[0]);
    const uint64_t epoch = call.u64(info[1]);
    Out* key = call.out();
    call.run([=] { return nemb_epoch_public_key(chain.data, chain.len, epoch, &key->buffer); });
    call.result([=](Napi::Env result_env) { return key->to_buffer(result_env); });
  });
  // epoch_verify_bound_detailed(log, recovery_binding, identity_id, chain, epoch_binding)
  def(env, exports, "epoch_verify_bound_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes id = call.bytes(info[2]);
    const Bytes chain = call.bytes(info[3]);
    const Bytes epoch_binding = call.bytes(info[4]);
    Count epochs;
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_epoch_verify_bound_detailed(log.data, log.len, binding.data, binding.len, id.data,
                                              id.len, chain.data, chain.len, epoch_binding.data,
                                              epoch_binding.len, &epochs, detail);
    });
    call.result([=](Napi::Env result_env) { return epochs.to_number(result_env); });
  });

  // Making identity logs.
  def(env, exports, "identity_create", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSigningIdentity* device = call.signing_identity(info[0]);
    const char* label = call.text(info[1]);
    Out* log = call.out();
    NembDetail* detail = call.detail();
    call.run([=] { return nemb_identity_create(device, label, &log->buffer, detail); });
    call.result([=](Napi::Env result_env) { return log->to_buffer(result_env); });
  });
  // recovery_binding_create(log, first_device, recovery_key)
  def(env, exports, "recovery_binding_create", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const NembSigningIdentity* device = call.signing_identity(info[1]);
    const Bytes recovery_key = call.bytes(info[2]);
    Out* binding = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_recovery_binding_create(log.data, log.len, device, recovery_key.data,
                                          recovery_key.len, &binding->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return binding->to_buffer(result_env); });
  });
  // device_enrolment_request(new_device, identity_id, label)
  def(env, exports, "device_enrolment_request", [](const Napi::CallbackInfo& info, Call& call) {
    const NembSigningIdentity* device = call.signing_identity(info[0]);
    const Bytes id = call.bytes(info[1]);
    const char* label = call.text(info[2]);
    Out* request = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_device_enrolment_request(device, id.data, id.len, label, &request->buffer,
                                           detail);
    });
    call.result([=](Napi::Env result_env) { return request->to_buffer(result_env); });
  });
  // identity_add_device, identity_recover and identity_remove_device take
  // (log, recovery_binding, expected_head, signer, request or device id).
  def(env, exports, "identity_add_device", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes head = call.bytes(info[2]);
    const NembSigningIdentity* signer = call.signing_identity(info[3]);
    const Bytes request = call.bytes(info[4]);
    Out* new_log = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_add_device(log.data, log.len, binding.data, binding.len, head.data,
                                      head.len, signer, request.data, request.len, &new_log->buffer,
                                      detail);
    });
    call.result([=](Napi::Env result_env) { return new_log->to_buffer(result_env); });
  });
  def(env, exports, "identity_recover", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes head = call.bytes(info[2]);
    const NembSigningIdentity* recovery = call.signing_identity(info[3]);
    const Bytes request = call.bytes(info[4]);
    Out* new_log = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_recover(log.data, log.len, binding.data, binding.len, head.data,
                                   head.len, recovery, request.data, request.len, &new_log->buffer,
                                   detail);
    });
    call.result([=](Napi::Env result_env) { return new_log->to_buffer(result_env); });
  });
  def(env, exports, "identity_remove_device", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes head = call.bytes(info[2]);
    const NembSigningIdentity* signer = call.signing_identity(info[3]);
    const Bytes device_id = call.bytes(info[4]);
    Out* new_log = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_remove_device(log.data, log.len, binding.data, binding.len, head.data,
                                         head.len, signer, device_id.data, device_id.len,
                                         &new_log->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return new_log->to_buffer(result_env); });
  });
  // identity_devices and identity_history give their C records as JavaScript objects.
  def(env, exports, "identity_devices", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes id = call.bytes(info[2]);
    auto summary = std::make_shared<NembIdentitySummary>();
    Out* devices = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_devices(log.data, log.len, binding.data, binding.len, id.data, id.len,
                                   summary.get(), &devices->buffer, detail);
    });
    call.result([=](Napi::Env result_env) {
      const std::vector<NembDevice> records = read_records<NembDevice>(result_env, *devices);
      if (records.size() != summary->device_count) {
        throw Napi::Error::New(result_env, kUnreadableRecords);
      }
      Napi::Array listed = Napi::Array::New(result_env, records.size());
      for (uint32_t i = 0; i < records.size(); i++) {
        const NembDevice& device = records[i];
        Napi::Object entry = Napi::Object::New(result_env);
        entry.Set("deviceId", copy_bytes(result_env, device.device_id));
        entry.Set("publicKey", copy_bytes(result_env, device.public_key));
        entry.Set("label", label_of(result_env, device));
        entry.Set("added", count_of(result_env, device.added));
        listed[i] = entry;
      }
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("identityId", copy_bytes(result_env, summary->identity_id));
      result.Set("head", copy_bytes(result_env, summary->head));
      result.Set("entryCount", count_of(result_env, summary->entry_count));
      result.Set("devices", listed);
      return result;
    });
  });
  def(env, exports, "identity_history", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes id = call.bytes(info[2]);
    Out* history = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_history(log.data, log.len, binding.data, binding.len, id.data, id.len,
                                   &history->buffer, detail);
    });
    call.result([=](Napi::Env result_env) {
      const std::vector<NembHistoryEntry> records =
          read_records<NembHistoryEntry>(result_env, *history);
      Napi::Array listed = Napi::Array::New(result_env, records.size());
      for (uint32_t i = 0; i < records.size(); i++) {
        const NembHistoryEntry& record = records[i];
        Napi::Object entry = Napi::Object::New(result_env);
        entry.Set("seq", count_of(result_env, record.seq));
        entry.Set("event", record.event);
        entry.Set("deviceId", copy_bytes(result_env, record.device_id));
        entry.Set("label", label_of(result_env, record));
        entry.Set("signerId", copy_bytes(result_env, record.signer_id));
        listed[i] = entry;
      }
      return listed;
    });
  });
  def(env, exports, "device_enrolment_request_inspect",
      [](const Napi::CallbackInfo& info, Call& call) {
        const Bytes request = call.bytes(info[0]);
        auto asked = std::make_shared<NembEnrolmentRequestInfo>();
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_device_enrolment_request_inspect(request.data, request.len, asked.get(),
                                                       detail);
        });
        call.result([=](Napi::Env result_env) {
          Napi::Object result = Napi::Object::New(result_env);
          result.Set("identityId", copy_bytes(result_env, asked->identity_id));
          result.Set("deviceId", copy_bytes(result_env, asked->device_id));
          result.Set("publicKey", copy_bytes(result_env, asked->public_key));
          result.Set("label", label_of(result_env, *asked));
          return result;
        });
      });

  // Epochs and identity cards made.
  def(env, exports, "epoch_chain_append", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes chain = call.bytes(info[0]);
    const Bytes key = call.bytes(info[1]);
    Out* new_chain = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_epoch_chain_append(chain.data, chain.len, key.data, key.len, &new_chain->buffer,
                                     detail);
    });
    call.result([=](Napi::Env result_env) { return new_chain->to_buffer(result_env); });
  });
  // epoch_binding_create(log, recovery_binding, identity_id, chain, device)
  def(env, exports, "epoch_binding_create", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes id = call.bytes(info[2]);
    const Bytes chain = call.bytes(info[3]);
    const NembSigningIdentity* device = call.signing_identity(info[4]);
    Out* epoch_binding = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_epoch_binding_create(log.data, log.len, binding.data, binding.len, id.data,
                                       id.len, chain.data, chain.len, device,
                                       &epoch_binding->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return epoch_binding->to_buffer(result_env); });
  });
  // identity_card_make(log, recovery_binding, chain, epoch_binding, proof or null)
  def(env, exports, "identity_card_make", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes log = call.bytes(info[0]);
    const Bytes binding = call.bytes(info[1]);
    const Bytes chain = call.bytes(info[2]);
    const Bytes epoch_binding = call.bytes(info[3]);
    const Bytes proof = call.bytes(info[4]);
    Out* card = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_card_make(log.data, log.len, binding.data, binding.len, chain.data,
                                     chain.len, epoch_binding.data, epoch_binding.len, proof.data,
                                     proof.len, &card->buffer, detail);
    });
    call.result([=](Napi::Env result_env) { return card->to_buffer(result_env); });
  });
  // identity_card_open(card, identity_id) gives {publicKey, epoch, deviceCount}.
  def(env, exports, "identity_card_open", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes card = call.bytes(info[0]);
    const Bytes id = call.bytes(info[1]);
    Out* key = call.out();
    Count epoch;
    Count devices;
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_card_open(card.data, card.len, id.data, id.len, &key->buffer, &epoch,
                                     &devices, detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("publicKey", key->to_buffer(result_env));
      result.Set("epoch", epoch.to_number(result_env));
      result.Set("deviceCount", devices.to_number(result_env));
      return result;
    });
  });
  def(env, exports, "identity_card_pieces", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes card = call.bytes(info[0]);
    std::array<Out*, 6> pieces{call.out(), call.out(), call.out(),
                               call.out(), call.out(), call.out()};
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_identity_card_pieces(card.data, card.len, &pieces[0]->buffer, &pieces[1]->buffer,
                                       &pieces[2]->buffer, &pieces[3]->buffer, &pieces[4]->buffer,
                                       &pieces[5]->buffer, detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      const char* names[] = {"identityId", "log",          "recoveryBinding",
                             "chain",      "epochBinding", "proof"};
      for (size_t i = 0; i < pieces.size(); i++) {
        result.Set(names[i], pieces[i]->to_buffer(result_env));
      }
      return result;
    });
  });
}

}  // namespace nemb_node
