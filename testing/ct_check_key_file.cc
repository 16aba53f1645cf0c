// Constant-time check of opening a key file, run under valgrind with the secrets marked undefined:
// the 32-byte secret a file holds and, inside the library, the key Argon2id derives (marked secret
// again right after the derivation). It covers the ChaCha20-Poly1305 opening with the derived key
// (right and wrong passphrase, the verdict aside), the identity encryption seed of an opened
// identity seed, and sealing. testing/ct_check.cc calls it.
// The passphrase is public here, as the library declares it: normalisation and Argon2id's
// data-dependent passes cannot run in constant time (see declassify_passphrase in key_file.cc).
// Declassified here: the sealed files (stored in the clear), and, to check the runs, the opened
// secrets.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-keyring/key_file.h"
#include "nemb-keyring/keyring_error.h"
#include "testing/ct_check.h"
#include "testing/pattern.h"

namespace {

namespace keyring = nemb::keyring;
namespace ct = nemb::ct;
using nemb::ByteView;

// The cheapest accepted costs keep Argon2id (which runs on public data here) short under valgrind.
constexpr keyring::KeyFileCosts kCheapCosts = keyring::kKeyFileMinCosts;
constexpr std::string_view kPassphrase = "correct horse battery";

// sealed returns a key file holding `secret`; the file is stored in the clear.
keyring::KeyFileBytes sealed(keyring::KeyFileContent secret) {
  const auto salt = nemb::test::pattern<keyring::kKeyFileSaltSize>(3, 43);
  const auto nonce = nemb::test::pattern<keyring::kKeyFileNonceSize>(9, 43);
  auto file = keyring::seal_key_file_derand(secret, kPassphrase, kCheapCosts, salt, nonce);
  nemb::check(file.ok(), "sealing a key file failed");
  ct::declassify(file->data(), file->size());
  return *file;
}

// expect_same compares two secrets after declassifying them, only to check the run.
void expect_same(const char* what, ByteView got, ByteView want) {
  ct::declassify(got);
  ct::declassify(want);
  nemb::check(got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size()) == 0,
              what);
}

}  // namespace

void ct_check_key_file() {
  const auto secret = nemb::test::pattern<keyring::kKeyFileSecretSize>(61, 43);
  const keyring::RecipientSeed recipient_seed(secret);
  const keyring::IdentitySeed identity_seed(secret);
  ct::mark_secret(recipient_seed.view());
  ct::mark_secret(identity_seed.view());

  // A recipient seed: the derived key opens the file, and the seed comes out secret.
  const keyring::KeyFileBytes recipient_file = sealed(recipient_seed);
  auto opened = keyring::open_key_file(recipient_file, kPassphrase);
  nemb::check(opened.ok(), "a key file did not open with its passphrase");
  nemb::check(opened->kind() == keyring::KeyFileKind::Recipient, "key file kind");
  expect_same("the key file returned another secret",
              std::get<keyring::RecipientSeed>(opened->secret).view(), recipient_seed.view());
  ct::mark_secret(recipient_seed.view());

  // A wrong passphrase: the derived key fails the tag, and only the verdict is public.
  const auto refused = keyring::open_key_file(recipient_file, "correct horse battery!");
  nemb::check(!refused.ok() && refused.error().kind == keyring::KeyringErrorKind::WrongPassphrase,
              "a key file opened with a wrong passphrase");

  // An identity seed opened for decryption: the encryption seed is derived from the opened seed.
  const keyring::KeyFileBytes identity_file = sealed(identity_seed);
  const auto seed = keyring::open_recipient_seed(identity_file, kPassphrase);
  nemb::check(seed.ok(), "an identity key file did not open");
  const keyring::RecipientSeed expected = keyring::identity_encryption_seed(identity_seed);
  expect_same("the identity key file gave another encryption seed", seed->view(), expected.view());
}
