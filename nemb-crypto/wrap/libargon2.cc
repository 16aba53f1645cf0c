// Argon2id through libargon2. This is the only file that includes libargon2's header.
#include <argon2.h>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/argon2id.h"

namespace nemb::crypto {
namespace {

static_assert(kArgon2idMaxMemoryKib <= ARGON2_MAX_MEMORY);
static_assert(kArgon2idMinSaltSize == ARGON2_MIN_SALT_LENGTH);
static_assert(kArgon2idMinTagSize == ARGON2_MIN_OUTLEN);

// The memory blocks hold values derived from the password. libargon2 clears them itself only
// while its global FLAG_clear_internal_memory is set, so we allocate them ourselves and wipe them
// on release whatever that flag says.
int allocate_blocks(uint8_t** memory, size_t size) {
  *memory = static_cast<uint8_t*>(std::malloc(size));
  return *memory == nullptr ? ARGON2_MEMORY_ALLOCATION_ERROR : ARGON2_OK;
}

void release_blocks(uint8_t* memory, size_t size) {
  secure_wipe(memory, size);
  std::free(memory);
}

bool fits_u32(size_t size) { return size <= std::numeric_limits<uint32_t>::max(); }

// mutable_pointer adapts a read-only view to libargon2's context, whose pointers are not const.
// Without ARGON2_FLAG_CLEAR_PASSWORD and ARGON2_FLAG_CLEAR_SECRET the library only reads them.
uint8_t* mutable_pointer(ByteView view) { return const_cast<uint8_t*>(view.data()); }

}  // namespace

Status<CryptoError> argon2id(const Argon2idCosts& costs, ByteView password, ByteView salt,
                             ByteView secret, ByteView associated_data, std::span<uint8_t> out) {
  // Refuse every cost outside our bounds before anything is allocated.
  const bool costs_ok = costs.lanes >= 1 && costs.lanes <= kArgon2idMaxLanes &&
                        costs.iterations >= 1 && costs.memory_kib >= 8 * costs.lanes &&
                        costs.memory_kib <= kArgon2idMaxMemoryKib;
  const bool sizes_ok = salt.size() >= kArgon2idMinSaltSize && out.size() >= kArgon2idMinTagSize &&
                        fits_u32(password.size()) && fits_u32(salt.size()) &&
                        fits_u32(secret.size()) && fits_u32(associated_data.size()) &&
                        fits_u32(out.size());
  if (!costs_ok || !sizes_ok) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }

  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<uint32_t>(out.size());
  context.pwd = mutable_pointer(password);
  context.pwdlen = static_cast<uint32_t>(password.size());
  context.salt = mutable_pointer(salt);
  context.saltlen = static_cast<uint32_t>(salt.size());
  context.secret = mutable_pointer(secret);
  context.secretlen = static_cast<uint32_t>(secret.size());
  context.ad = mutable_pointer(associated_data);
  context.adlen = static_cast<uint32_t>(associated_data.size());
  context.t_cost = costs.iterations;
  context.m_cost = costs.memory_kib;
  context.lanes = costs.lanes;
  // One thread: libargon2 then fills the lanes in turn in this thread and starts none of its own.
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  context.allocate_cbk = allocate_blocks;
  context.free_cbk = release_blocks;
  context.flags = ARGON2_DEFAULT_FLAGS;

  if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }
  return ok_status();
}

}  // namespace nemb::crypto
