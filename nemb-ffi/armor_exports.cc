// Exports of the public-key armor family.
#include <array>
#include <cstdint>
#include <string>

#include "nemb.h"

#include "nemb-base/fingerprint.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-keyring/armor.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"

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

extern "C" int32_t nemb_public_key_fingerprint(const uint8_t* public_key, size_t public_key_len,
                                               NembBuffer* out_fingerprint) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView key = args.required_bytes(public_key, public_key_len);
    args.required(out_fingerprint);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    std::array<uint8_t, nemb::kFingerprintDigestSize> digest{};
    if (key.size() == nemb::keyring::kRecipientPublicKeySize) {
      // The checks of a recipient key before anything is encrypted to it.
      if (!nemb::object::parse_recipient_public_key(key)) {
        return NEMB_ERR_INVALID_ARGUMENT;
      }
      digest = nemb::keyring::recipient_fingerprint(
          nemb::ffi::fixed_view<nemb::keyring::kRecipientPublicKeySize>(key));
    } else if (key.size() == nemb::sign::kHybridPublicKeySize) {
      if (const auto parsed = nemb::sign::parse_verifying_key(key); !parsed) {
        return nemb::ffi::code_for(parsed.error());
      }
      digest = nemb::sign::device_id(nemb::ffi::fixed_view<nemb::sign::kHybridPublicKeySize>(key));
    } else {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const std::string text = nemb::fingerprint_text(digest);
    OutputBuffer buffer = OutputBuffer::copy_of(nemb::as_bytes(text));
    nemb::ffi::commit(out_fingerprint, std::move(buffer));
    return NEMB_OK;
  });
}
