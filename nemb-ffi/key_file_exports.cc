// Exports of the key-file family.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "nemb.h"

#include "nemb-base/secret.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-keyring/key_file.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;
using nemb::keyring::KeyFileKind;

namespace {

// open_secret_key is the body of nemb_secret_key_open and its detailed variant.
Outcome open_secret_key(const uint8_t* data, size_t data_len, const char* passphrase,
                        NembSecretKey** out_secret) {
  ArgumentChecks args;
  const nemb::ByteView input = args.bytes(data, data_len, nemb::ffi::kMaxKeyArgument);
  args.required(out_secret);
  if (args.failed()) {
    return kArgumentFailed;
  }
  // Optional, but checked as UTF-8 whenever given, even if the input turns out to be a raw
  // identity seed that needs no passphrase.
  const std::optional<std::string_view> text = args.optional_utf8(passphrase);
  if (args.failed()) {
    return nemb::ffi::kPassphraseNotUtf8;
  }
  auto seed = nemb::keyring::open_recipient_seed(input, text);
  if (!seed) {
    return nemb::ffi::outcome_for(seed.error());
  }
  auto handle = std::make_unique<NembSecretKey>(std::move(*seed));
  *out_secret = handle.release();
  return kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_secret_key_protect(const NembSecretKey* key, const char* passphrase,
                                           NembBuffer* out_file) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(key);
    args.required(out_file);
    const std::string_view text = args.utf8(passphrase);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    nemb::crypto::OsRandom random;
    const auto sealed = nemb::keyring::seal_key_file(key->key.seed(), text, random);
    if (!sealed) {
      return nemb::ffi::code_for(sealed.error());
    }
    OutputBuffer file = OutputBuffer::copy_of(*sealed);
    nemb::ffi::commit(out_file, std::move(file));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_identity_generate(const char* passphrase, NembBuffer* out_file) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(out_file);
    const std::string_view text = args.utf8(passphrase);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    nemb::crypto::OsRandom random;
    // The sealed file is the only copy of the identity seed that survives this call.
    nemb::keyring::IdentitySeed identity_seed;
    auto drawn = random.fill(identity_seed.span());
    if (!drawn) {
      // The random source failing here is the environment's fault: NEMB_ERR_INTERNAL.
      return nemb::ffi::code_for(drawn.error());
    }
    const auto sealed = nemb::keyring::seal_key_file(identity_seed, text, random);
    if (!sealed) {
      return nemb::ffi::code_for(sealed.error());
    }
    OutputBuffer file = OutputBuffer::copy_of(*sealed);
    nemb::ffi::commit(out_file, std::move(file));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_secret_key_open(const uint8_t* data, size_t data_len,
                                        const char* passphrase,
                                        NembSecretKey** out_secret) noexcept {
  return nemb::ffi::guarded(
      [&]() -> int32_t { return open_secret_key(data, data_len, passphrase, out_secret).code; });
}

extern "C" int32_t nemb_secret_key_open_detailed(const uint8_t* data, size_t data_len,
                                                 const char* passphrase, NembSecretKey** out_secret,
                                                 NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return open_secret_key(data, data_len, passphrase, out_secret);
  });
}

extern "C" int32_t nemb_passphrase_check(const char* passphrase, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(passphrase);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const std::string_view text = args.utf8(passphrase);
    if (args.failed()) {
      return nemb::ffi::kPassphraseNotUtf8;
    }
    const auto checked = nemb::keyring::sealing_passphrase(text);
    return checked ? kSucceeded : nemb::ffi::outcome_for(checked.error());
  });
}

extern "C" int32_t nemb_inspect_key(const uint8_t* data, size_t data_len,
                                    uint32_t* out_is_key_file) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView input = args.bytes(data, data_len, nemb::ffi::kMaxKeyArgument);
    args.required(out_is_key_file);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    *out_is_key_file = nemb::keyring::is_key_file(input) ? 1 : 0;
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_key_file_change_passphrase(const uint8_t* data, size_t data_len,
                                                   const char* old_passphrase,
                                                   const char* new_passphrase,
                                                   NembBuffer* out_file) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView input = args.bytes(data, data_len, nemb::ffi::kMaxKeyArgument);
    const std::string_view old_text = args.utf8(old_passphrase);
    const std::string_view new_text = args.utf8(new_passphrase);
    args.required(out_file);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    nemb::crypto::OsRandom random;
    const auto sealed = nemb::keyring::change_passphrase(input, old_text, new_text, random);
    if (!sealed) {
      return nemb::ffi::code_for(sealed.error());
    }
    OutputBuffer file = OutputBuffer::copy_of(*sealed);
    nemb::ffi::commit(out_file, std::move(file));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_inspect_key_file(const uint8_t* data, size_t data_len,
                                         NembKeyFileInfo* out_info) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView input = args.bytes(data, data_len, nemb::ffi::kMaxKeyArgument);
    args.required(out_info);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto layout = nemb::keyring::parse_key_file(input);
    if (!layout) {
      return nemb::ffi::code_for(layout.error());
    }
    NembKeyFileInfo info{};
    info.version = layout->version;
    info.kind =
        layout->kind == KeyFileKind::Identity ? NEMB_KEY_FILE_IDENTITY : NEMB_KEY_FILE_RECIPIENT;
    info.lanes = layout->costs.lanes;
    info.memory_kib = layout->costs.memory_kib;
    info.iterations = layout->costs.iterations;
    *out_info = info;
    return NEMB_OK;
  });
}
