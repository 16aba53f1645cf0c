// Exports of the encrypted-object family.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "nemb.h"

#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-object/recipient_wrap.h"

namespace {

using nemb::ffi::ArgumentChecks;
using nemb::ffi::OutputBuffer;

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

// metadata_text turns an optional metadata text into its out-parameter's contents: the empty
// buffer when the field is absent.
OutputBuffer metadata_text(const std::optional<nemb::SecretBytes>& text) {
  return text ? OutputBuffer::copy_of(*text) : OutputBuffer();
}

}  // namespace

extern "C" int32_t nemb_encrypt(const uint8_t* plaintext, size_t plaintext_len,
                                const uint8_t* recipients, size_t recipient_count,
                                const char* file_name, const char* label,
                                NembBuffer* out_container) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    // The size limit first, then the recipient count and the out-parameter, then the pointers.
    if (plaintext_len > nemb::object::kMaxObjectSize || recipient_count == 0 ||
        recipient_count > nemb::format::kMaxRecipients) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    args.required(out_container);
    const nemb::ByteView keys =
        args.required_bytes(recipients, recipient_count * nemb::keyring::kRecipientPublicKeySize);
    const nemb::ByteView data = args.bytes(plaintext, plaintext_len, nemb::object::kMaxObjectSize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    // Every key is checked before anything is drawn or encrypted; the first unsound one stops.
    std::vector<nemb::crypto::xwing::ParsedPublicKey> parsed;
    parsed.reserve(recipient_count);
    for (size_t i = 0; i < recipient_count; ++i) {
      auto key = nemb::object::parse_recipient_public_key(keys.subspan(
          i * nemb::keyring::kRecipientPublicKeySize, nemb::keyring::kRecipientPublicKeySize));
      if (!key) {
        return NEMB_ERR_INVALID_ARGUMENT;
      }
      parsed.push_back(std::move(*key));
    }
    const std::optional<std::string_view> name = args.optional_utf8(file_name);
    const std::optional<std::string_view> text = args.optional_utf8(label);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }

    nemb::format::ObjectMetadata metadata;
    if (name) {
      metadata.file_name = nemb::format::secret_text(*name);
    }
    if (text) {
      metadata.label = nemb::format::secret_text(*text);
    }
    nemb::crypto::OsRandom random;
    OutputBufferSink container;
    const auto encrypted = nemb::object::encrypt(data, parsed, metadata, random, container);
    if (!encrypted) {
      return nemb::ffi::code_for(encrypted.error());
    }
    nemb::ffi::commit(out_container, std::move(container.buffer));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_decrypt(const uint8_t* container, size_t container_len,
                                const NembSecretKey* key, NembBuffer* out_plaintext,
                                NembBuffer* out_file_name, NembBuffer* out_label) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    if (container_len > nemb::object::kMaxContainerSize) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    args.required(key);
    args.required(out_plaintext);
    const nemb::ByteView input =
        args.bytes(container, container_len, nemb::object::kMaxContainerSize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }

    // On failure the plaintext storage has been wiped by decrypt and is released here.
    OutputBufferSink plaintext;
    auto decrypted = nemb::object::decrypt(input, key->seed, plaintext);
    if (!decrypted) {
      return nemb::ffi::code_for(decrypted.error());
    }
    OutputBuffer file_name_buffer;
    OutputBuffer label_buffer;
    if (out_file_name != nullptr) {
      file_name_buffer = metadata_text(decrypted->metadata.file_name);
    }
    if (out_label != nullptr) {
      label_buffer = metadata_text(decrypted->metadata.label);
    }
    if (out_file_name != nullptr) {
      nemb::ffi::commit(out_file_name, std::move(file_name_buffer));
    }
    if (out_label != nullptr) {
      nemb::ffi::commit(out_label, std::move(label_buffer));
    }
    nemb::ffi::commit(out_plaintext, std::move(plaintext.buffer));
    return NEMB_OK;
  });
}
