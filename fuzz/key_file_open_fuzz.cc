// Opening arbitrary key files with arbitrary passphrases. Input: one byte n, then n bytes of
// passphrase (fewer if the input ends), then the file.
//
// A file whose costs are in range would make every run pay for a full Argon2id derivation at the
// file's costs (up to 256 MiB and 64 passes), so the target rewrites them to the cheapest
// accepted costs (8192 KiB, 1 pass, the file's lane count) before opening; the seeds are sealed
// with those costs, so their tags still verify. Out-of-range costs are left as they are, to check
// that they are refused before any derivation.
//
// Checked: the structural verdict agrees with an independent reading of the layout; a file that
// passes the structure either opens or gives WrongPassphrase; and the passphrase candidates are
// one to three distinct strings, the first of them in NFC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/utf8.h"
#include "nemb-crypto/wrap/unicode.h"
#include "nemb-keyring/key_file.h"

namespace {

namespace kr = nemb::keyring;

// expected_structure reads the layout independently of open_key_file: the error it must give, or
// nothing if the file is structurally sound.
std::optional<kr::KeyringErrorKind> expected_structure(nemb::ByteView file) {
  using Kind = kr::KeyringErrorKind;
  if (file.size() < 8 || !std::equal(file.begin(), file.begin() + 8, "NEMB-KEY")) {
    return Kind::NotKeyFile;
  }
  if (file.size() == 8) {
    return Kind::Malformed;
  }
  const uint8_t version = file[8];
  if (version != 1 && version != 2) {
    return Kind::UnsupportedVersion;
  }
  if (file.size() != (version == 1 ? 94u : 95u)) {
    return Kind::Malformed;
  }
  const uint32_t memory = nemb::load_be32(file.data() + 10);
  const uint32_t iterations = nemb::load_be32(file.data() + 14);
  if (file[9] < 1 || file[9] > 4 || memory < 8192 || memory > 262144 || iterations < 1 ||
      iterations > 64) {
    return Kind::InvalidKdfParams;
  }
  if (version == 2 && file[46] != 1 && file[46] != 2) {
    return Kind::Malformed;
  }
  return std::nullopt;
}

// cheapen rewrites in-range costs to the cheapest accepted ones.
void cheapen(std::vector<uint8_t>& file) {
  if (file.size() < 18) {
    return;
  }
  const kr::KeyFileCosts costs{file[9], nemb::load_be32(file.data() + 10),
                               nemb::load_be32(file.data() + 14)};
  if (kr::key_file_costs_accepted(costs)) {
    nemb::store_be32(file.data() + 10, kr::kKeyFileMinCosts.memory_kib);
    nemb::store_be32(file.data() + 14, kr::kKeyFileMinCosts.iterations);
  }
}

void check_candidates(std::string_view passphrase) {
  const std::vector<nemb::SecretBytes> candidates = kr::passphrase_candidates(passphrase);
  nemb::check(!candidates.empty() && candidates.size() <= 3, "one to three candidates");
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      nemb::check(candidates[i] != candidates[j], "candidates are distinct");
    }
  }
  const auto again = nemb::crypto::nfc(nemb::as_text(candidates[0]));
  nemb::check(again.ok() && *again == candidates[0], "the first candidate is in NFC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t passphrase_size = std::min<size_t>(data[0], size - 1);
  const std::string_view passphrase(reinterpret_cast<const char*>(data + 1), passphrase_size);
  // The exports refuse a passphrase that is not UTF-8 before anything else.
  if (!nemb::is_valid_utf8(nemb::as_bytes(passphrase))) {
    return 0;
  }
  check_candidates(passphrase);

  std::vector<uint8_t> file(data + 1 + passphrase_size, data + size);
  cheapen(file);
  const auto expected = expected_structure(file);
  const auto opened = kr::open_key_file(file, passphrase);
  if (expected) {
    nemb::check(!opened.ok() && opened.error().kind == *expected, "structural verdict agrees");
  } else if (opened.ok()) {
    nemb::check(opened->kind() == (file[8] == 2 && file[46] == 1 ? kr::KeyFileKind::Identity
                                                                 : kr::KeyFileKind::Recipient),
                "the kind is the file's");
  } else {
    nemb::check(opened.error().kind == kr::KeyringErrorKind::WrongPassphrase,
                "a sound file opens or gives WrongPassphrase");
  }
  return 0;
}
