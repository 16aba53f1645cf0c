// The layouts behind the opaque handle types of nemb.h. Handles are created with make_unique,
// handed out with release() and destroyed with delete in their release function; the members'
// destructors wipe what is secret.
#pragma once

#include <utility>

#include "nemb.h"

#include "nemb-keyring/recipient_key.h"
#include "nemb-sign/challenge.h"
#include "nemb-sign/hybrid_signature.h"

// NembSecretKey holds one recipient seed, which defines it, and the X-Wing key pair expanded
// from it when the handle is made, so that decryption derives nothing from the seed. It is
// immutable, so threads may share it; everything in it is wiped when it is released.
struct NembSecretKey {
  explicit NembSecretKey(nemb::keyring::RecipientSeed recipient_seed)
      : key(nemb::keyring::RecipientKey::expand(std::move(recipient_seed))) {}

  nemb::keyring::RecipientKey key;
};

// NembSigningIdentity owns one hybrid signing key and nothing else (not the identity seed).
struct NembSigningIdentity {
  explicit NembSigningIdentity(nemb::sign::HybridSigningKey signing_key) noexcept
      : key(std::move(signing_key)) {}

  nemb::sign::HybridSigningKey key;
};

// NembSpentNonces holds the nonces of accepted challenge answers; nothing in it is secret.
struct NembSpentNonces {
  nemb::sign::SpentNonces spent;
};
