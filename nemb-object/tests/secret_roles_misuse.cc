// Compiled by the secret_roles_* tests (cmake/check_misuse.cmake), never linked. Each case uses a
// secret in a role it does not have, which must not compile, or, as its control, takes the same
// step through the derivation between the two roles, which must. NEMB_MISUSE_CASE picks the case
// and NEMB_MISUSE_WRONG the line that must fail.
#include <array>
#include <cstdint>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-keyring/identity_seed.h"
#include "nemb-keyring/key_file.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/object_keys.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/signing_identity.h"

#ifndef NEMB_MISUSE_CASE
#error "NEMB_MISUSE_CASE selects the case"
#endif

namespace nemb {

struct Inputs {
  keyring::IdentitySeed identity_seed;
  keyring::RecipientSeed recipient_seed;
  object::ObjectKey object_key;
  std::array<uint8_t, 32> header_salt{};
  std::array<uint8_t, object::kPayloadSaltSize> payload_salt{};
  object::HeaderHash hash{};
  ByteView header;
};

void use(const Inputs& in, crypto::RandomSource& random) {
#if NEMB_MISUSE_CASE == 1
  // A signing key straight from an identity seed, skipping derive_signing_seed.
#ifdef NEMB_MISUSE_WRONG
  const sign::HybridSigningKey key = sign::derive_signing_key(in.identity_seed.view());
#else
  const sign::HybridSigningKey key =
      sign::derive_signing_key(sign::derive_signing_seed(in.identity_seed));
#endif
  static_cast<void>(key);
  static_cast<void>(random);

#elif NEMB_MISUSE_CASE == 2
  // Chunks sealed under the object key, skipping derive_payload_key.
#ifdef NEMB_MISUSE_WRONG
  const object::ChunkCipher cipher(in.object_key.view(), in.header_salt, in.hash);
#else
  const object::PayloadKey payload_key =
      object::derive_payload_key(in.object_key, in.payload_salt, in.header_salt);
  const object::ChunkCipher cipher(payload_key, in.header_salt, in.hash);
#endif
  static_cast<void>(cipher);
  static_cast<void>(random);

#elif NEMB_MISUSE_CASE == 3
  // A ChunkCipher holding a payload key that dies at the end of the statement.
#ifdef NEMB_MISUSE_WRONG
  const object::ChunkCipher cipher(
      object::derive_payload_key(in.object_key, in.payload_salt, in.header_salt), in.header_salt,
      in.hash);
#else
  const object::PayloadKey payload_key =
      object::derive_payload_key(in.object_key, in.payload_salt, in.header_salt);
  const object::ChunkCipher cipher(payload_key, in.header_salt, in.hash);
#endif
  static_cast<void>(cipher);
  static_cast<void>(random);

#elif NEMB_MISUSE_CASE == 4
  // The header MAC computed under the metadata key.
#ifdef NEMB_MISUSE_WRONG
  const object::HeaderMac mac = object::compute_header_mac(
      object::derive_metadata_key(in.object_key, in.header_salt), in.header);
#else
  const object::HeaderMac mac = object::compute_header_mac(
      object::derive_header_mac_key(in.object_key, in.header_salt), in.header);
#endif
  static_cast<void>(mac);
  static_cast<void>(random);

#elif NEMB_MISUSE_CASE == 5
  // A recipient seed taken for an identity seed.
#ifdef NEMB_MISUSE_WRONG
  const keyring::RecipientSeed seed = keyring::identity_encryption_seed(in.recipient_seed);
#else
  const keyring::RecipientSeed seed = keyring::identity_encryption_seed(in.identity_seed);
#endif
  static_cast<void>(seed);
  static_cast<void>(random);

#elif NEMB_MISUSE_CASE == 6
  // A key file sealed from bytes, whose kind nothing would say.
#ifdef NEMB_MISUSE_WRONG
  const auto file = keyring::seal_key_file(in.identity_seed.view(), "a passphrase", random);
#else
  const auto file = keyring::seal_key_file(in.identity_seed, "a passphrase", random);
#endif
  static_cast<void>(file);

#else
#error "unknown NEMB_MISUSE_CASE"
#endif
}

}  // namespace nemb
