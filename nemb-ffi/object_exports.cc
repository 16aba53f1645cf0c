// Exports of the encrypted-object family: whole-buffer and streamed encryption and decryption,
// and the description of a container without a key.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "nemb.h"

#include "nemb-base/fault.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-format/container_records.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/container.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/stream.h"
#include "nemb-sign/device_id.h"

namespace {

using nemb::ffi::ArgumentChecks;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;
using nemb::object::ObjectError;
using nemb::object::ObjectErrorKind;
using ParsedRecipients = std::vector<nemb::crypto::xwing::ParsedPublicKey>;

// OutputBufferSink lets an object operation write its result straight into the storage that
// becomes the caller's NembBuffer: no copy of a container or a plaintext is ever made.
class OutputBufferSink final : public nemb::object::ByteSink {
 public:
  nemb::MutableByteView allocate(size_t size) override {
    buffer = OutputBuffer::with_capacity(size);
    return buffer.extend(size);
  }
  OutputBuffer buffer;
};

// CallbackInput reads through the caller's read and rewind callbacks. A callback that fails, or
// claims more bytes than it was given room for, is a failed stream.
class CallbackInput final : public nemb::object::InputStream {
 public:
  CallbackInput(NembReadCallback read_callback, NembRewindCallback rewind_callback, void* context)
      : read_(read_callback), rewind_(rewind_callback), context_(context) {}

  nemb::Result<size_t, ObjectError> read(nemb::MutableByteView buffer) override {
    size_t got = 0;
    if (read_(context_, buffer.data(), buffer.size(), &got) != 0 || got > buffer.size()) {
      return nemb::fail(ObjectError(ObjectErrorKind::ReadFailed));
    }
    return got;
  }

  nemb::Status<ObjectError> rewind() override {
    if (rewind_ == nullptr || rewind_(context_) != 0) {
      return nemb::fail(ObjectError(ObjectErrorKind::RewindFailed));
    }
    return nemb::ok_status();
  }

 private:
  NembReadCallback read_;
  NembRewindCallback rewind_;
  void* context_;
};

// CallbackPositioned reads through the caller's positioned read callback, asking again for the
// rest after a short read. A callback that fails, gives nothing before the range is read (the
// input ended early) or claims more bytes than it was given room for is a failed read.
class CallbackPositioned final : public nemb::object::PositionedInput {
 public:
  CallbackPositioned(NembReadAtCallback callback, void* context, uint64_t size)
      : read_at_(callback), context_(context), size_(size) {}

  uint64_t size() const override { return size_; }

  nemb::Status<ObjectError> read_at(uint64_t offset, nemb::MutableByteView buffer) override {
    size_t done = 0;
    while (done < buffer.size()) {
      const size_t wanted = buffer.size() - done;
      size_t got = 0;
      if (read_at_(context_, offset + done, buffer.data() + done, wanted, &got) != 0 || got == 0 ||
          got > wanted) {
        return nemb::fail(ObjectError(ObjectErrorKind::ReadFailed));
      }
      done += got;
    }
    return nemb::ok_status();
  }

 private:
  NembReadAtCallback read_at_;
  void* context_;
  uint64_t size_;
};

// CallbackOutput writes through the caller's write callback.
class CallbackOutput final : public nemb::object::OutputStream {
 public:
  CallbackOutput(NembWriteCallback write_callback, void* context)
      : write_(write_callback), context_(context) {}

  nemb::Status<ObjectError> write(nemb::ByteView bytes) override {
    if (write_(context_, bytes.data(), bytes.size()) != 0) {
      return nemb::fail(ObjectError(ObjectErrorKind::WriteFailed));
    }
    return nemb::ok_status();
  }

 private:
  NembWriteCallback write_;
  void* context_;
};

// EncryptArguments are the checked arguments that every encryption export shares.
struct EncryptArguments {
  ParsedRecipients recipients;
  nemb::format::ObjectMetadata metadata;
};

// check_encrypt_arguments runs the checks of the encryption exports after the size limit and the
// pointer checks: every recipient key in order (the first unsound one stops, with its index),
// then the UTF-8 of the file name and the label. Nothing is drawn or encrypted before they all
// pass.
nemb::Result<EncryptArguments, Outcome> check_encrypt_arguments(ArgumentChecks& args,
                                                                nemb::ByteView recipients,
                                                                size_t recipient_count,
                                                                const char* file_name,
                                                                const char* label) {
  auto parsed = nemb::object::parse_recipient_public_keys(recipients, recipient_count);
  if (!parsed) {
    return nemb::fail(nemb::ffi::outcome_for(parsed.error()));
  }
  const std::optional<std::string_view> name = args.optional_utf8(file_name);
  const std::optional<std::string_view> text = args.optional_utf8(label);
  if (args.failed()) {
    return nemb::fail(kArgumentFailed);
  }
  EncryptArguments checked{std::move(*parsed), {}};
  if (name) {
    checked.metadata.file_name = nemb::format::secret_text(*name);
  }
  if (text) {
    checked.metadata.label = nemb::format::secret_text(*text);
  }
  return checked;
}

// recipient_count_is_valid checks the count of 1 to 64 recipients.
bool recipient_count_is_valid(size_t recipient_count) {
  return recipient_count >= nemb::format::kMinRecipients &&
         recipient_count <= nemb::format::kMaxRecipients;
}

// recipient_count_refused is the outcome of a count outside 1 to 64, an argument error with a
// reason of its own and the count as its position.
Outcome recipient_count_refused(size_t recipient_count) {
  ObjectError refused(ObjectErrorKind::BadRecipientCount);
  refused.position = recipient_count;
  return nemb::ffi::outcome_for(refused);
}

// recipient_keys views the array of `recipient_count` public keys, which must not be null.
nemb::ByteView recipient_keys(ArgumentChecks& args, const uint8_t* recipients,
                              size_t recipient_count) {
  return args.required_bytes(recipients, recipient_count * nemb::keyring::kRecipientPublicKeySize);
}

// Whole-buffer encryption, signed by `sender` when it is not null.
Outcome encrypt_buffer(const uint8_t* plaintext, size_t plaintext_len, const uint8_t* recipients,
                       size_t recipient_count, const char* file_name, const char* label,
                       const NembSigningIdentity* sender, bool sender_required,
                       NembBuffer* out_container) {
  ArgumentChecks args;
  // The size limit first, then the recipient count and the out-parameter, then the pointers.
  if (plaintext_len > nemb::ffi::kMaxObjectArgument) {
    return kArgumentFailed;
  }
  if (!recipient_count_is_valid(recipient_count)) {
    return recipient_count_refused(recipient_count);
  }
  args.required(out_container);
  const nemb::ByteView keys = recipient_keys(args, recipients, recipient_count);
  const nemb::ByteView data = args.bytes(plaintext, plaintext_len, nemb::ffi::kMaxObjectArgument);
  if (args.failed()) {
    return kArgumentFailed;
  }
  auto checked = check_encrypt_arguments(args, keys, recipient_count, file_name, label);
  if (!checked) {
    return checked.error();
  }
  if (sender_required) {
    args.required(sender);
  }
  if (args.failed()) {
    return kArgumentFailed;
  }

  nemb::crypto::OsRandom random;
  OutputBufferSink container;
  const auto encrypted =
      nemb::object::encrypt(data, checked->recipients, checked->metadata,
                            sender != nullptr ? &sender->key : nullptr, random, container);
  if (!encrypted) {
    return nemb::ffi::outcome_for(encrypted.error());
  }
  nemb::ffi::commit(out_container, std::move(container.buffer));
  return kSucceeded;
}

// DecryptForm says what a decryption export adds to the checks they all share: the detailed ones
// also take a device id as the expected sender, and give out the signer of a container refused
// for its sender.
enum class DecryptForm { CodeOnly, Detailed };

// check_expected_sender checks an optional expected sender: length 0 is none; a 1984-byte key
// that does not parse is NEMB_ERR_NOT_KEY_FILE; with DecryptForm::Detailed, 32 bytes are a device
// id, which any 32 bytes can be. Another length, or a null pointer with a nonzero length, is an
// argument error. Succeeds and sets `expected` otherwise.
Outcome check_expected_sender(const uint8_t* key, size_t key_len, DecryptForm form,
                              nemb::object::ExpectedSender& expected) {
  ArgumentChecks args;
  const nemb::ByteView view = args.bytes(key, key_len, nemb::sign::kHybridPublicKeySize);
  const bool is_key = view.size() == nemb::sign::kHybridPublicKeySize;
  const bool is_id = form == DecryptForm::Detailed && view.size() == nemb::sign::kDeviceIdSize;
  if (args.failed() || (!view.empty() && !is_key && !is_id)) {
    return kArgumentFailed;
  }
  if (view.empty()) {
    expected.reset();
  } else if (is_id) {
    expected.emplace(nemb::to_array(nemb::ffi::fixed_view<nemb::sign::kDeviceIdSize>(view)));
  } else if (const auto parsed = nemb::sign::parse_verifying_key(view); !parsed) {
    return {nemb::ffi::code_for(parsed.error()), NEMB_REASON_EXPECTED_SENDER_KEY};
  } else {
    expected.emplace(nemb::to_array(nemb::ffi::fixed_view<nemb::sign::kHybridPublicKeySize>(view)));
  }
  return kSucceeded;
}

// DecryptOutputs are the optional out-parameters every decryption export may fill.
struct DecryptOutputs {
  NembBuffer* file_name = nullptr;
  NembBuffer* label = nullptr;
  NembBuffer* sender = nullptr;
};

// metadata_text turns an optional metadata text into its out-parameter's contents: the empty
// buffer when the field is absent.
OutputBuffer metadata_text(const std::optional<nemb::SecretBytes>& text) {
  return text ? OutputBuffer::copy_of(*text) : OutputBuffer();
}

// commit_decrypt_outputs builds every wanted output of a decryption first, then hands them over
// in the order file name, label, sender.
void commit_decrypt_outputs(const nemb::object::DecryptedObject& decrypted,
                            const DecryptOutputs& outputs) {
  OutputBuffer file_name;
  OutputBuffer label;
  OutputBuffer sender;
  if (outputs.file_name != nullptr) {
    file_name = metadata_text(decrypted.metadata.file_name);
  }
  if (outputs.label != nullptr) {
    label = metadata_text(decrypted.metadata.label);
  }
  if (outputs.sender != nullptr && decrypted.signer) {
    sender = OutputBuffer::copy_of(nemb::sign::encode_verifying_key(*decrypted.signer));
  }
  if (outputs.file_name != nullptr) {
    nemb::ffi::commit(outputs.file_name, std::move(file_name));
  }
  if (outputs.label != nullptr) {
    nemb::ffi::commit(outputs.label, std::move(label));
  }
  if (outputs.sender != nullptr) {
    nemb::ffi::commit(outputs.sender, std::move(sender));
  }
}

// decryption_failure returns the outcome of a failed decryption. With DecryptForm::Detailed, a
// container refused for its sender also hands its verified signer to `out_sender` (the empty
// buffer when it is unsigned): it passed every other check, so the key is authentic and names who
// did send it.
Outcome decryption_failure(const nemb::object::ObjectError& error, DecryptForm form,
                           NembBuffer* out_sender) {
  const Outcome outcome = nemb::ffi::outcome_for(error);
  if (form == DecryptForm::Detailed && error.kind == ObjectErrorKind::SenderMismatch &&
      out_sender != nullptr) {
    OutputBuffer sender;
    if (error.signer) {
      sender = OutputBuffer::copy_of(nemb::sign::encode_verifying_key(*error.signer));
    }
    nemb::ffi::commit(out_sender, std::move(sender));
  }
  return outcome;
}

// Whole-buffer decryption with an optional expected sender.
Outcome decrypt_buffer(const uint8_t* container, size_t container_len, const NembSecretKey* key,
                       const uint8_t* expected_sender, size_t expected_sender_len,
                       NembBuffer* out_plaintext, const DecryptOutputs& outputs, DecryptForm form) {
  ArgumentChecks args;
  if (container_len > nemb::ffi::kMaxContainerArgument) {
    return kArgumentFailed;
  }
  args.required(key);
  args.required(out_plaintext);
  const nemb::ByteView input =
      args.bytes(container, container_len, nemb::ffi::kMaxContainerArgument);
  if (args.failed()) {
    return kArgumentFailed;
  }
  nemb::object::ExpectedSender expected;
  if (const Outcome checked =
          check_expected_sender(expected_sender, expected_sender_len, form, expected);
      checked.code != NEMB_OK) {
    return checked;
  }

  // On failure the plaintext storage has been wiped by decrypt and is released here.
  OutputBufferSink plaintext;
  const auto decrypted = nemb::object::decrypt(input, key->key, expected, plaintext);
  if (!decrypted) {
    return decryption_failure(decrypted.error(), form, outputs.sender);
  }
  commit_decrypt_outputs(*decrypted, outputs);
  nemb::ffi::commit(out_plaintext, std::move(plaintext.buffer));
  return kSucceeded;
}

// Streamed encryption, signed by `sender` when it is not null.
Outcome encrypt_streamed(NembReadCallback read, NembRewindCallback rewind, void* input_ctx,
                         uint64_t plaintext_len, const uint8_t* recipients, size_t recipient_count,
                         const char* file_name, const char* label,
                         const NembSigningIdentity* sender, NembWriteCallback write,
                         void* output_ctx) {
  ArgumentChecks args;
  if (!recipient_count_is_valid(recipient_count)) {
    return recipient_count_refused(recipient_count);
  }
  args.required(write);
  args.required(read);
  const nemb::ByteView keys = recipient_keys(args, recipients, recipient_count);
  if (args.failed()) {
    return kArgumentFailed;
  }
  auto checked = check_encrypt_arguments(args, keys, recipient_count, file_name, label);
  if (!checked) {
    return checked.error();
  }
  if (sender != nullptr && rewind == nullptr) {
    return kArgumentFailed;
  }

  std::optional<uint64_t> length;
  if (plaintext_len != NEMB_LENGTH_UNKNOWN) {
    length = plaintext_len;
  }
  CallbackInput input(read, rewind, input_ctx);
  CallbackOutput output(write, output_ctx);
  nemb::crypto::OsRandom random;
  const auto encrypted =
      nemb::object::encrypt_stream(input, length, checked->recipients, checked->metadata,
                                   sender != nullptr ? &sender->key : nullptr, random, output);
  return encrypted ? kSucceeded : nemb::ffi::outcome_for(encrypted.error());
}

// Streamed decryption with an optional expected sender.
Outcome decrypt_streamed(NembReadCallback read, void* input_ctx, const NembSecretKey* key,
                         const uint8_t* expected_sender, size_t expected_sender_len,
                         NembWriteCallback write, void* output_ctx, const DecryptOutputs& outputs,
                         DecryptForm form) {
  ArgumentChecks args;
  args.required(read);
  args.required(key);
  args.required(write);
  if (args.failed()) {
    return kArgumentFailed;
  }
  nemb::object::ExpectedSender expected;
  if (const Outcome checked =
          check_expected_sender(expected_sender, expected_sender_len, form, expected);
      checked.code != NEMB_OK) {
    return checked;
  }

  CallbackInput input(read, nullptr, input_ctx);
  CallbackOutput output(write, output_ctx);
  const auto decrypted = nemb::object::decrypt_stream(input, key->key, expected, output);
  if (!decrypted) {
    return decryption_failure(decrypted.error(), form, outputs.sender);
  }
  commit_decrypt_outputs(*decrypted, outputs);
  return kSucceeded;
}

// payload_state_code is the NEMB_PAYLOAD_* value of a payload state.
uint32_t payload_state_code(nemb::object::PayloadState state) {
  switch (state) {
    case nemb::object::PayloadState::Complete:
      return NEMB_PAYLOAD_COMPLETE;
    case nemb::object::PayloadState::CutShort:
      return NEMB_PAYLOAD_CUT_SHORT;
    case nemb::object::PayloadState::Malformed:
      return NEMB_PAYLOAD_MALFORMED;
  }
  nemb::fault("unmapped PayloadState");
}

// container_info is the NembContainerInfo of a summary.
NembContainerInfo container_info(const nemb::object::ContainerSummary& summary) {
  NembContainerInfo info{};
  info.version_byte = summary.prefix.version;
  info.is_signed = summary.prefix.signature_required() ? 1 : 0;
  info.recipient_count = summary.recipient_count;
  info.header_len = summary.header_size;
  info.payload_len = summary.payload_size;
  info.chunk_count = summary.chunk_count;
  info.plaintext_len = summary.plaintext_size;
  info.payload_state = payload_state_code(summary.payload_state);
  return info;
}

}  // namespace

extern "C" int32_t nemb_encrypt(const uint8_t* plaintext, size_t plaintext_len,
                                const uint8_t* recipients, size_t recipient_count,
                                const char* file_name, const char* label,
                                NembBuffer* out_container) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return encrypt_buffer(plaintext, plaintext_len, recipients, recipient_count, file_name, label,
                          nullptr, false, out_container)
        .code;
  });
}

extern "C" int32_t nemb_encrypt_signed(const uint8_t* plaintext, size_t plaintext_len,
                                       const uint8_t* recipients, size_t recipient_count,
                                       const char* file_name, const char* label,
                                       const NembSigningIdentity* sender,
                                       NembBuffer* out_container) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return encrypt_buffer(plaintext, plaintext_len, recipients, recipient_count, file_name, label,
                          sender, true, out_container)
        .code;
  });
}

extern "C" int32_t nemb_encrypt_detailed(const uint8_t* plaintext, size_t plaintext_len,
                                         const uint8_t* recipients, size_t recipient_count,
                                         const char* file_name, const char* label,
                                         const NembSigningIdentity* sender,
                                         NembBuffer* out_container,
                                         NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return encrypt_buffer(plaintext, plaintext_len, recipients, recipient_count, file_name, label,
                          sender, false, out_container);
  });
}

extern "C" int32_t nemb_decrypt(const uint8_t* container, size_t container_len,
                                const NembSecretKey* key, NembBuffer* out_plaintext,
                                NembBuffer* out_file_name, NembBuffer* out_label) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return decrypt_buffer(container, container_len, key, nullptr, 0, out_plaintext,
                          {out_file_name, out_label, nullptr}, DecryptForm::CodeOnly)
        .code;
  });
}

extern "C" int32_t nemb_decrypt_verified(const uint8_t* container, size_t container_len,
                                         const NembSecretKey* key, const uint8_t* expected_sender,
                                         size_t expected_sender_len, NembBuffer* out_plaintext,
                                         NembBuffer* out_file_name, NembBuffer* out_label,
                                         NembBuffer* out_sender) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return decrypt_buffer(container, container_len, key, expected_sender, expected_sender_len,
                          out_plaintext, {out_file_name, out_label, out_sender},
                          DecryptForm::CodeOnly)
        .code;
  });
}

extern "C" int32_t nemb_decrypt_detailed(const uint8_t* container, size_t container_len,
                                         const NembSecretKey* key, const uint8_t* expected_sender,
                                         size_t expected_sender_len, NembBuffer* out_plaintext,
                                         NembBuffer* out_file_name, NembBuffer* out_label,
                                         NembBuffer* out_sender, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return decrypt_buffer(container, container_len, key, expected_sender, expected_sender_len,
                          out_plaintext, {out_file_name, out_label, out_sender},
                          DecryptForm::Detailed);
  });
}

extern "C" int32_t nemb_encrypt_stream(NembReadCallback read, NembRewindCallback rewind,
                                       void* input_ctx, uint64_t plaintext_len,
                                       const uint8_t* recipients, size_t recipient_count,
                                       const char* file_name, const char* label,
                                       const NembSigningIdentity* sender, NembWriteCallback write,
                                       void* output_ctx) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return encrypt_streamed(read, rewind, input_ctx, plaintext_len, recipients, recipient_count,
                            file_name, label, sender, write, output_ctx)
        .code;
  });
}

extern "C" int32_t nemb_encrypt_stream_detailed(NembReadCallback read, NembRewindCallback rewind,
                                                void* input_ctx, uint64_t plaintext_len,
                                                const uint8_t* recipients, size_t recipient_count,
                                                const char* file_name, const char* label,
                                                const NembSigningIdentity* sender,
                                                NembWriteCallback write, void* output_ctx,
                                                NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return encrypt_streamed(read, rewind, input_ctx, plaintext_len, recipients, recipient_count,
                            file_name, label, sender, write, output_ctx);
  });
}

extern "C" int32_t nemb_decrypt_stream(NembReadCallback read, void* input_ctx,
                                       const NembSecretKey* key, const uint8_t* expected_sender,
                                       size_t expected_sender_len, NembWriteCallback write,
                                       void* output_ctx, NembBuffer* out_file_name,
                                       NembBuffer* out_label, NembBuffer* out_sender) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return decrypt_streamed(read, input_ctx, key, expected_sender, expected_sender_len, write,
                            output_ctx, {out_file_name, out_label, out_sender},
                            DecryptForm::CodeOnly)
        .code;
  });
}

extern "C" int32_t nemb_decrypt_stream_detailed(NembReadCallback read, void* input_ctx,
                                                const NembSecretKey* key,
                                                const uint8_t* expected_sender,
                                                size_t expected_sender_len, NembWriteCallback write,
                                                void* output_ctx, NembBuffer* out_file_name,
                                                NembBuffer* out_label, NembBuffer* out_sender,
                                                NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return decrypt_streamed(read, input_ctx, key, expected_sender, expected_sender_len, write,
                            output_ctx, {out_file_name, out_label, out_sender},
                            DecryptForm::Detailed);
  });
}

extern "C" int32_t nemb_inspect_container(const uint8_t* container, size_t container_len,
                                          NembContainerInfo* out_info) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView input = args.bytes(
        container, container_len,
        static_cast<size_t>(std::min<uint64_t>(nemb::ffi::kMaxStreamContainerArgument, SIZE_MAX)));
    args.required(out_info);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto summary = nemb::object::inspect_container(input);
    if (!summary) {
      return nemb::ffi::code_for(summary.error());
    }
    *out_info = container_info(*summary);
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_inspect_container_at(NembReadAtCallback read_at, void* ctx,
                                             uint64_t container_len, NembContainerInfo* out_info,
                                             NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(read_at);
    if (container_len > nemb::ffi::kMaxStreamContainerArgument) {
      return kArgumentFailed;
    }
    args.required(out_info);
    if (args.failed()) {
      return kArgumentFailed;
    }
    CallbackPositioned input(read_at, ctx, container_len);
    const auto summary = nemb::object::inspect_container(input);
    if (!summary) {
      return nemb::ffi::outcome_for(summary.error());
    }
    *out_info = container_info(*summary);
    return kSucceeded;
  });
}
