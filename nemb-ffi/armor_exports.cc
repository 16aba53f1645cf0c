// Exports of the public-key armor family.
#include <cstdint>
#include <string>

#include "nemb.h"

#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-keyring/armor.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::OutputBuffer;

extern "C" int32_t nemb_public_key_armor(const uint8_t* public_key, size_t public_key_len,
                                         NembBuffer* out_text) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView key = args.required_bytes(public_key, public_key_len);
    args.exact_size(key, nemb::keyring::kRecipientPublicKeySize);
    args.required(out_text);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const std::string text = nemb::keyring::armor_public_key(
        nemb::ffi::fixed_view<nemb::keyring::kRecipientPublicKeySize>(key));
    OutputBuffer buffer = OutputBuffer::copy_of(nemb::as_bytes(text));
    nemb::ffi::commit(out_text, std::move(buffer));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_public_key_dearmor(const char* text, NembBuffer* out_public_key) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const std::string_view armored = args.utf8(text);
    args.required(out_public_key);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto key = nemb::keyring::dearmor_public_key(armored);
    if (!key) {
      return nemb::ffi::code_for(key.error());
    }
    OutputBuffer buffer = OutputBuffer::copy_of(*key);
    nemb::ffi::commit(out_public_key, std::move(buffer));
    return NEMB_OK;
  });
}
