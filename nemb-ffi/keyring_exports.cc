// Exports of the recipient-key family.
#include <cstdint>
#include <memory>

#include "nemb.h"

#include "nemb-crypto/random/random_source.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-keyring/recipient_key.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::OutputBuffer;

extern "C" int32_t nemb_keypair_generate(NembSecretKey** out_secret,
                                         NembBuffer* out_public) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(out_secret);
    args.required(out_public);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    nemb::crypto::OsRandom random;
    auto seed = nemb::keyring::generate_seed(random);
    if (!seed) {
      return nemb::ffi::code_for(seed.error());
    }
    auto handle = std::make_unique<NembSecretKey>(std::move(*seed));
    OutputBuffer public_buffer = OutputBuffer::copy_of(handle->key.public_key());
    nemb::ffi::commit(out_public, std::move(public_buffer));
    *out_secret = handle.release();
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_secret_key_public(const NembSecretKey* key,
                                          NembBuffer* out_public) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(key);
    args.required(out_public);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    OutputBuffer public_buffer = OutputBuffer::copy_of(key->key.public_key());
    nemb::ffi::commit(out_public, std::move(public_buffer));
    return NEMB_OK;
  });
}

extern "C" void nemb_secret_key_free(NembSecretKey* key) noexcept {
  // The key's members wipe the seed and the expanded key pair before the block is released.
  delete key;
}
