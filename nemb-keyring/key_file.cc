#include "nemb-keyring/key_file.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/argon2id.h"
#include "nemb-crypto/wrap/unicode.h"

namespace nemb::keyring {
namespace {

// The sizes and limits of the file format are tied to those of the crypto wrappers at compile
// time, so changing one side alone stops the build.
static_assert(kKeyFileNonceSize == crypto::kAeadNonceSize);
static_assert(kKeyFileTagSize == crypto::kAeadTagSize);
static_assert(kKeyFileMaxCosts.lanes <= crypto::kArgon2idMaxLanes);
static_assert(kKeyFileMaxCosts.memory_kib <= crypto::kArgon2idMaxMemoryKib);
// seal_key_file uses these costs without a runtime check. If they left the accepted range,
// parse_key_file would refuse the files it had just written.
static_assert(key_file_costs_accepted(kKeyFileCosts));

// KeyFileKey is the ChaCha20-Poly1305 key that Argon2id derives from a passphrase and a file's
// salt; it seals and opens that one file's secret and nothing else.
struct KeyFileKeyRole;
using KeyFileKey = RoleSecret<KeyFileKeyRole, crypto::kAeadKeySize>;

// The version byte follows the magic in both versions.
constexpr size_t kVersionOffset = 8;

// The constant-time check treats the passphrase as public. Normalisation branches on every
// character, and Argon2id's data-dependent passes index memory by values derived from the password
// (RFC 9106, Section 3.4.1.3); neither can run in constant time, and the design relies on
// Argon2id's cost rather than on hiding its memory accesses. The key derived from the passphrase
// is marked secret again, so everything after the derivation is still checked.
void declassify_passphrase(std::string_view passphrase) { ct::declassify(as_bytes(passphrase)); }

// normalized_nfc returns NFC(passphrase); the text has been checked as UTF-8 by the caller.
SecretBytes normalized_nfc(std::string_view passphrase) {
  auto normal = crypto::nfc(passphrase);
  check(normal.ok(), "passphrase is not valid UTF-8");
  return std::move(normal).value();
}

// The decomposed counterpart of normalized_nfc: "é" given as C3 A9 becomes 65 CC 81, an "e"
// followed by a combining accent.
SecretBytes normalized_nfd(std::string_view passphrase) {
  auto normal = crypto::nfd(passphrase);
  check(normal.ok(), "passphrase is not valid UTF-8");
  return std::move(normal).value();
}

// character_count counts the Unicode scalar values of UTF-8 text: every byte that is not a
// continuation byte (10xxxxxx) starts one.
size_t character_count(ByteView utf8) {
  // For "é" as C3 A9, C3 & C0 is C0 and counts, while A9 & C0 is 80 and does not, so two bytes
  // give one character.
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](uint8_t b) { return (b & 0xc0) != 0x80; }));
}

// derive_key runs Argon2id with the file's costs and salt, no secret value and no associated
// data, giving the 32-byte ChaCha20-Poly1305 key.
Result<KeyFileKey, KeyringError> derive_key(ByteView password, const KeyFileCosts& costs,
                                            FixedView<kKeyFileSaltSize> salt) {
  KeyFileKey key;
  const crypto::Argon2idCosts argon2_costs{costs.memory_kib, costs.iterations, costs.lanes};
  if (!crypto::argon2id(argon2_costs, password, salt, {}, {}, key.span())) {
    return fail(KeyringError::invalid_kdf_params());
  }
  ct::mark_secret(key.view());
  return key;
}

// seal_normalized builds the version-2 file from a passphrase already in NFC.
Result<KeyFileBytes, KeyringError> seal_normalized(KeyFileContent secret, ByteView normalized,
                                                   const KeyFileCosts& costs,
                                                   FixedView<kKeyFileSaltSize> salt,
                                                   FixedView<kKeyFileNonceSize> nonce) {
  // header = "NEMB-KEY" ‖ 2 ‖ lanes ‖ be32(memory) ‖ be32(iterations) ‖ salt ‖ nonce ‖ kind
  ByteWriter header(kKeyFileV2HeaderSize);
  header.append(kKeyFileMagic);
  header.append_u8(kKeyFileVersion2);
  header.append_u8(costs.lanes);
  header.append_be32(costs.memory_kib);
  header.append_be32(costs.iterations);
  header.append(salt);
  header.append(nonce);
  header.append_u8(static_cast<uint8_t>(secret.kind()));
  check(header.size() == kKeyFileV2HeaderSize, "key file header size");

  auto key = derive_key(normalized, costs, salt);
  if (!key) {
    return fail(std::move(key).error());
  }
  // file = header ‖ ChaCha20-Poly1305(key, nonce, aad = header, secret)
  KeyFileBytes file{};
  std::copy(header.view().begin(), header.view().end(), file.begin());
  crypto::aead_seal(key->view(), nonce, header.view(), secret.bytes(),
                    std::span<uint8_t>(file).subspan(kKeyFileV2HeaderSize));
  return file;
}

}  // namespace

KeyFileContent::KeyFileContent(const KeyFileSecret& secret)
    : kind_(std::holds_alternative<IdentitySeed>(secret) ? KeyFileKind::Identity
                                                         : KeyFileKind::Recipient),
      bytes_(std::visit([](const auto& seed) { return seed.view(); }, secret)) {}

Result<SecretBytes, KeyringError> sealing_passphrase(std::string_view passphrase) {
  declassify_passphrase(passphrase);
  SecretBytes normalized = normalized_nfc(passphrase);
  if (character_count(normalized) < kMinPassphraseCharacters) {
    return fail(KeyringError::passphrase_too_short(kMinPassphraseCharacters));
  }
  return normalized;
}

Result<KeyFileBytes, KeyringError> seal_key_file(KeyFileContent secret, std::string_view passphrase,
                                                 crypto::RandomSource& random) {
  const auto normalized = sealing_passphrase(passphrase);
  if (!normalized) {
    return fail(normalized.error());
  }
  std::array<uint8_t, kKeyFileSaltSize> salt{};
  std::array<uint8_t, kKeyFileNonceSize> nonce{};
  for (const std::span<uint8_t> field : {std::span<uint8_t>(salt), std::span<uint8_t>(nonce)}) {
    auto filled = random.fill(field);
    if (!filled) {
      return fail(KeyringError::crypto(crypto::message(filled.error())));
    }
  }
  return seal_normalized(secret, *normalized, kKeyFileCosts, salt, nonce);
}

Result<KeyFileBytes, KeyringError> change_passphrase(ByteView bytes,
                                                     std::string_view old_passphrase,
                                                     std::string_view new_passphrase,
                                                     crypto::RandomSource& random) {
  if (auto checked = sealing_passphrase(new_passphrase); !checked) {
    return fail(std::move(checked).error());
  }
  auto opened = open_key_file(bytes, old_passphrase);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  return seal_key_file(opened->secret, new_passphrase, random);
}

Result<KeyFileBytes, KeyringError> seal_key_file_derand(KeyFileContent secret,
                                                        std::string_view passphrase,
                                                        const KeyFileCosts& costs,
                                                        FixedView<kKeyFileSaltSize> salt,
                                                        FixedView<kKeyFileNonceSize> nonce) {
  const auto normalized = sealing_passphrase(passphrase);
  if (!normalized) {
    return fail(normalized.error());
  }
  if (!key_file_costs_accepted(costs)) {
    return fail(KeyringError::invalid_kdf_params());
  }
  return seal_normalized(secret, *normalized, costs, salt, nonce);
}

Result<KeyFileLayout, KeyringError> parse_key_file(ByteView bytes) {
  if (!is_key_file(bytes)) {
    return fail(KeyringError::not_key_file());
  }
  // The magic alone has no ninth byte, so reading the version below would run past the end.
  if (bytes.size() == kKeyFileMagic.size()) {
    return fail(KeyringError::malformed());
  }
  // The version has to be known before the length can be judged, so an unknown version is reported
  // as such even when the file is also truncated.
  const uint8_t version = bytes[kVersionOffset];
  size_t header_size = 0;
  if (version == kKeyFileVersion1) {
    header_size = kKeyFileV1HeaderSize;
  } else if (version == kKeyFileVersion2) {
    header_size = kKeyFileV2HeaderSize;
  } else {
    return fail(KeyringError::unsupported_version(version));
  }
  // The total must be 46 + 48 = 94 bytes for version 1 or 47 + 48 = 95 for version 2; trailing
  // bytes are refused as well as missing ones.
  if (bytes.size() != header_size + kKeyFileSecretSize + kKeyFileTagSize) {
    return fail(KeyringError::malformed());
  }

  // The length is now exact, so every read below succeeds.
  ByteReader reader(bytes.subspan(kVersionOffset + 1));
  KeyFileCosts costs{};
  costs.lanes = reader.read_u8().value();
  costs.memory_kib = reader.read_be32().value();
  costs.iterations = reader.read_be32().value();
  const FixedView<kKeyFileSaltSize> salt = reader.take<kKeyFileSaltSize>().value();
  const FixedView<kKeyFileNonceSize> nonce = reader.take<kKeyFileNonceSize>().value();
  // Out-of-range costs are refused before any derivation.
  if (!key_file_costs_accepted(costs)) {
    return fail(KeyringError::invalid_kdf_params());
  }
  // Version 1 has no kind byte, so this default stands for it; version 2 replaces or confirms it
  // below.
  KeyFileKind kind = KeyFileKind::Recipient;
  if (version == kKeyFileVersion2) {
    const uint8_t kind_byte = reader.read_u8().value();
    if (kind_byte == static_cast<uint8_t>(KeyFileKind::Identity)) {
      kind = KeyFileKind::Identity;
    } else if (kind_byte != static_cast<uint8_t>(KeyFileKind::Recipient)) {
      return fail(KeyringError::malformed());
    }
  }
  // Magic and version take 9 bytes and the fields 1 + 4 + 4 + 16 + 12 = 37, which makes 46, plus
  // the kind byte for 47. What the reader has left is then exactly ciphertext and tag.
  check(reader.position() + kVersionOffset + 1 == header_size, "key file header parsed");
  return KeyFileLayout{version, costs, kind, salt, nonce, bytes.first(header_size), reader.rest()};
}

Result<OpenedKeyFile, KeyringError> open_key_file(ByteView bytes, std::string_view passphrase) {
  const auto layout = parse_key_file(bytes);
  if (!layout) {
    return fail(layout.error());
  }
  declassify_passphrase(passphrase);
  const std::vector<SecretBytes> candidates = passphrase_candidates(passphrase);
  check(!candidates.empty() && candidates.size() <= 3, "one to three passphrase candidates");
  // The plaintext is taken as the seed of the file's kind, and only once it has authenticated.
  SecretArray<kKeyFileSecretSize> secret;
  for (const SecretBytes& candidate : candidates) {
    auto key = derive_key(candidate, layout->costs, layout->salt);
    if (!key) {
      return fail(std::move(key).error());
    }
    if (crypto::aead_open(key->view(), layout->nonce, layout->header, layout->sealed,
                          secret.span())) {
      if (layout->kind == KeyFileKind::Identity) {
        return OpenedKeyFile{IdentitySeed(std::move(secret))};
      }
      return OpenedKeyFile{RecipientSeed(std::move(secret))};
    }
  }
  return fail(KeyringError::wrong_passphrase());
}

bool is_key_file(ByteView bytes) noexcept {
  // The size test must come first, because std::equal with a single iterator for the second range
  // does not check where that range ends.
  return bytes.size() >= kKeyFileMagic.size() &&
         std::equal(kKeyFileMagic.begin(), kKeyFileMagic.end(), bytes.begin(),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

std::vector<SecretBytes> passphrase_candidates(std::string_view passphrase) {
  std::vector<SecretBytes> candidates;
  candidates.reserve(3);
  const auto add = [&candidates](SecretBytes form) {
    // A duplicate would cost a whole Argon2id run for an attempt that has already failed.
    const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                  [&form](const SecretBytes& earlier) { return earlier == form; });
    if (!seen) {
      candidates.push_back(std::move(form));
    }
  };
  // Plain ASCII gives one candidate, since all three forms agree. "é" typed as C3 A9 gives two,
  // because the given form equals NFC and is dropped. Text mixing composed and decomposed accents
  // can give three.
  add(normalized_nfc(passphrase));
  const ByteView given = as_bytes(passphrase);
  add(SecretBytes(given.begin(), given.end()));
  add(normalized_nfd(passphrase));
  return candidates;
}

Result<RecipientSeed, KeyringError> open_recipient_seed(
    ByteView data, std::optional<std::string_view> passphrase) {
  if (!is_key_file(data)) {
    if (data.size() != kIdentitySeedSize) {
      return fail(KeyringError::not_key_file_or_seed());
    }
    return identity_encryption_seed(IdentitySeed(data.first<kIdentitySeedSize>()));
  }
  if (!passphrase) {
    return fail(KeyringError::passphrase_missing());
  }
  auto opened = open_key_file(data, *passphrase);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  if (auto* identity = std::get_if<IdentitySeed>(&opened->secret)) {
    return identity_encryption_seed(*identity);
  }
  return std::move(std::get<RecipientSeed>(opened->secret));
}

}  // namespace nemb::keyring
