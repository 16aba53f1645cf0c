#include "probes.h"

#include <cstring>

#include "nemb.h"

#include "failure.h"

namespace nemb_tool {

namespace {

Bytes signature_key_from(uint8_t fill) {
  uint8_t seed[NEMB_SEED_BYTES];
  std::memset(seed, fill, sizeof seed);
  NembSigningIdentity* raw = nullptr;
  check(nemb_signing_identity_open(seed, sizeof seed, nullptr, &raw), "cannot make a key");
  const SigningIdentity identity(raw);
  Buffer public_key;
  check(nemb_signing_identity_public(identity.get(), public_key.out()), "cannot make a key");
  return Bytes(public_key.view());
}

// A second throwaway key, for the one case where the first is the key being asked about.
const Bytes& other_throwaway_signature_key() {
  static const Bytes kKey = signature_key_from(1);
  return kKey;
}

}  // namespace

const Bytes& throwaway_signature_key() {
  static const Bytes kKey = signature_key_from(0);
  return kKey;
}

bool log_has_recovery(ByteView log, ByteView recovery_key) {
  const Bytes& first = throwaway_signature_key();
  const bool is_first = recovery_key.size() == first.size() &&
                        std::memcmp(recovery_key.data(), first.data(), first.size()) == 0;
  const Bytes& other = is_first ? other_throwaway_signature_key() : first;
  uint64_t devices = 0;
  const int32_t code =
      nemb_identity_verify(log.data(), log.size(), other.data(), other.size(), &devices);
  if (code == NEMB_ERR_AUTHENTICATION) {
    return true;
  }
  check(code, "cannot replay the identity log");
  return false;
}

}  // namespace nemb_tool
