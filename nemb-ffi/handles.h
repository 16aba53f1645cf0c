// The layouts behind the opaque handle types of nemb.h. Handles are created with make_unique,
// handed out with release() and destroyed with delete in their release function; the members'
// destructors wipe what is secret.
#pragma once

#include <utility>

#include "nemb.h"

#include "nemb-keyring/recipient_key.h"

// NembSecretKey holds one recipient seed and nothing derived from it.
struct NembSecretKey {
  explicit NembSecretKey(nemb::keyring::RecipientSeed recipient_seed) noexcept
      : seed(std::move(recipient_seed)) {}

  nemb::keyring::RecipientSeed seed;
};
