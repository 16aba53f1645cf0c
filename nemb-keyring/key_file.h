// Passphrase-protected key files: one 32-byte secret (an identity seed or a recipient seed)
// sealed with ChaCha20-Poly1305 (RFC 8439) under a key that Argon2id (RFC 9106) derives from the
// passphrase.
//
// Version 2, the only version written, is 95 bytes, all integers big-endian:
//
//   offset size field
//        0    8 magic "NEMB-KEY"
//        8    1 format version, 2
//        9    1 Argon2id lanes (parallelism)
//       10    4 Argon2id memory in KiB
//       14    4 Argon2id iterations
//       18   16 salt
//       34   12 nonce
//       46    1 kind of secret: 1 identity seed, 2 recipient seed
//       47   32 ciphertext of the secret
//       79   16 tag
//
// The 47 header bytes (offsets 0 to 46) are the associated data, so every one is authenticated.
// Version 1 (read only, 94 bytes) has no kind byte: its 46-byte header ends with the nonce, and it
// always holds a recipient seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-keyring/identity_seed.h"
#include "nemb-keyring/keyring_error.h"
#include "nemb-keyring/recipient_key.h"

namespace nemb::keyring {

constexpr std::string_view kKeyFileMagic = "NEMB-KEY";
constexpr uint8_t kKeyFileVersion1 = 1;
constexpr uint8_t kKeyFileVersion2 = 2;
constexpr size_t kKeyFileSecretSize = 32;
constexpr size_t kKeyFileSaltSize = 16;
constexpr size_t kKeyFileNonceSize = 12;
constexpr size_t kKeyFileTagSize = 16;
constexpr size_t kKeyFileV1HeaderSize = 46;
constexpr size_t kKeyFileV2HeaderSize = 47;
constexpr size_t kKeyFileV1Size = kKeyFileV1HeaderSize + kKeyFileSecretSize + kKeyFileTagSize;
constexpr size_t kKeyFileV2Size = kKeyFileV2HeaderSize + kKeyFileSecretSize + kKeyFileTagSize;
static_assert(kKeyFileV1Size == 94 && kKeyFileV2Size == 95);

static_assert(kKeyFileSecretSize == kIdentitySeedSize && kKeyFileSecretSize == kRecipientSeedSize);

// A sealing passphrase has at least this many Unicode scalar values once in NFC. Opening accepts
// any passphrase, so files sealed with shorter ones elsewhere still open.
constexpr size_t kMinPassphraseCharacters = 8;

enum class KeyFileKind : uint8_t {
  Identity = 1,
  Recipient = 2,
};

// KeyFileSecret is the secret a key file holds, typed by its kind: an identity seed (Identity)
// or a recipient seed (Recipient).
using KeyFileSecret = std::variant<IdentitySeed, RecipientSeed>;

// KeyFileContent is what a file is sealed from: a seed of either role, by reference, with the
// kind that role gives. It converts from the two seed types and from an opened file's secret and
// from nothing else, so a secret is always sealed as the kind it is. It only lives as an argument.
class KeyFileContent {
 public:
  KeyFileContent(const IdentitySeed& seed) noexcept  // NOLINT: implicit by design
      : kind_(KeyFileKind::Identity), bytes_(seed.view()) {}
  KeyFileContent(const RecipientSeed& seed) noexcept  // NOLINT: implicit by design
      : kind_(KeyFileKind::Recipient), bytes_(seed.view()) {}
  KeyFileContent(const KeyFileSecret& secret);  // NOLINT: implicit by design

  KeyFileKind kind() const noexcept { return kind_; }
  FixedView<kKeyFileSecretSize> bytes() const noexcept { return bytes_; }

 private:
  KeyFileKind kind_;
  FixedView<kKeyFileSecretSize> bytes_;
};

// KeyFileCosts are the Argon2id costs recorded in a key file.
struct KeyFileCosts {
  uint8_t lanes;
  uint32_t memory_kib;
  uint32_t iterations;
};

// kKeyFileCosts are the costs every sealed file gets: 19456 KiB, 2 passes, 1 lane.
constexpr KeyFileCosts kKeyFileCosts{1, 19456, 2};

// Accepted on opening: 1 to 4 lanes, 8192 to 262144 KiB (so no file can make a derivation
// allocate more than 256 MiB), 1 to 64 iterations.
constexpr KeyFileCosts kKeyFileMinCosts{1, 8192, 1};
constexpr KeyFileCosts kKeyFileMaxCosts{4, 262144, 64};

// key_file_costs_accepted says whether every cost lies in its accepted range.
[[nodiscard]] constexpr bool key_file_costs_accepted(const KeyFileCosts& costs) {
  return costs.lanes >= kKeyFileMinCosts.lanes && costs.lanes <= kKeyFileMaxCosts.lanes &&
         costs.memory_kib >= kKeyFileMinCosts.memory_kib &&
         costs.memory_kib <= kKeyFileMaxCosts.memory_kib &&
         costs.iterations >= kKeyFileMinCosts.iterations &&
         costs.iterations <= kKeyFileMaxCosts.iterations;
}

using KeyFileBytes = std::array<uint8_t, kKeyFileV2Size>;

// OpenedKeyFile is the secret of an opened key file.
struct OpenedKeyFile {
  KeyFileSecret secret;

  KeyFileKind kind() const noexcept {
    return std::holds_alternative<IdentitySeed>(secret) ? KeyFileKind::Identity
                                                        : KeyFileKind::Recipient;
  }
};

// Every passphrase below is UTF-8 text; the exports check that before calling in, and text that
// is not valid UTF-8 is an internal fault here.

// sealing_passphrase returns the NFC form of `passphrase`, the bytes a file is sealed under, in
// wiping storage. Fails with PassphraseTooShort if it has fewer than kMinPassphraseCharacters
// Unicode scalar values. It is the one check a passphrase for sealing meets.
Result<SecretBytes, KeyringError> sealing_passphrase(std::string_view passphrase);

// seal_key_file returns a version-2 key file holding `secret` as the kind its role gives, sealed
// under sealing_passphrase(passphrase) with kKeyFileCosts. Fails with PassphraseTooShort (before
// drawing any randomness), with Crypto if `random` fails while drawing the salt or the nonce, and
// with InvalidKdfParams if the key derivation fails. The normalised passphrase and the derived key
// are wiped on every path.
Result<KeyFileBytes, KeyringError> seal_key_file(KeyFileContent secret, std::string_view passphrase,
                                                 crypto::RandomSource& random);

// seal_key_file_derand is seal_key_file with the salt and nonce given and the costs chosen; costs
// outside the accepted ranges fail with InvalidKdfParams before any derivation. It lets tests and
// the fuzz target build cheap files; files for users come from seal_key_file.
Result<KeyFileBytes, KeyringError> seal_key_file_derand(KeyFileContent secret,
                                                        std::string_view passphrase,
                                                        const KeyFileCosts& costs,
                                                        FixedView<kKeyFileSaltSize> salt,
                                                        FixedView<kKeyFileNonceSize> nonce);

// KeyFileLayout is a key file's fields as read, before anything is derived or opened. The views
// point into the file.
struct KeyFileLayout {
  uint8_t version = kKeyFileVersion2;
  KeyFileCosts costs{};
  KeyFileKind kind = KeyFileKind::Recipient;
  FixedView<kKeyFileSaltSize> salt;
  FixedView<kKeyFileNonceSize> nonce;
  // The authenticated header (46 or 47 bytes) and ciphertext ‖ tag.
  ByteView header;
  ByteView sealed;
};

// parse_key_file checks a version-1 or version-2 key file's layout, in this order, the first
// failure deciding: NotKeyFile (under 8 bytes or no magic), Malformed (exactly 8 bytes), the
// version (UnsupportedVersion; Malformed for the wrong length), InvalidKdfParams (a cost outside
// its range), Malformed (a kind byte other than 1 and 2). Version 1 files hold recipient seeds.
Result<KeyFileLayout, KeyringError> parse_key_file(ByteView bytes);

// open_key_file parses a key file (parse_key_file's errors, before any derivation) and decrypts
// its secret: each of passphrase_candidates(passphrase) is tried in order, one Argon2id derivation
// each (so at most three); the first whose key authenticates the file wins.
// Fails with InvalidKdfParams if a derivation fails (no further candidate is tried) and with
// WrongPassphrase if none authenticates. Candidates, keys and rejected plaintext are wiped.
Result<OpenedKeyFile, KeyringError> open_key_file(ByteView bytes, std::string_view passphrase);

// change_passphrase opens a key file with `old_passphrase` and seals the same secret, as the same
// kind, under `new_passphrase` with fresh salt and nonce and kKeyFileCosts. The new passphrase is
// checked first (PassphraseTooShort, before any derivation); then open_key_file's errors, then
// seal_key_file's. A version-1 file comes back as version 2. Everything secret is wiped.
Result<KeyFileBytes, KeyringError> change_passphrase(ByteView bytes,
                                                     std::string_view old_passphrase,
                                                     std::string_view new_passphrase,
                                                     crypto::RandomSource& random);

// is_key_file says whether `bytes` has at least 8 bytes and begins with the magic; nothing else is
// looked at.
[[nodiscard]] bool is_key_file(ByteView bytes) noexcept;

// passphrase_candidates returns the byte strings a file is opened with, in the order tried:
// NFC(passphrase), the passphrase as given, NFD(passphrase), each left out if it equals an earlier
// one. A file sealed under any canonically equivalent spelling therefore opens, and a file sealed
// by seal_key_file opens on the first attempt.
std::vector<SecretBytes> passphrase_candidates(std::string_view passphrase);

// open_recipient_seed turns the input of a secret-key open into a recipient seed:
//   - under 8 bytes: NotKeyFileOrSeed;
//   - without the magic: exactly 32 bytes are a raw identity seed, whose identity encryption seed
//     is returned (the passphrase is ignored); any other length is NotKeyFileOrSeed;
//   - a key file without a passphrase: PassphraseMissing;
//   - otherwise open_key_file's result: a recipient seed as it is, an identity seed through
//     identity_encryption_seed.
Result<RecipientSeed, KeyringError> open_recipient_seed(ByteView data,
                                                        std::optional<std::string_view> passphrase);

}  // namespace nemb::keyring
