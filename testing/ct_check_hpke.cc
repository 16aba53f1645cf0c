// Constant-time check of HPKE with X-Wing, run under valgrind with the secrets marked undefined:
// the recipient's seed, the encapsulation randomness (drawn bytes and their expansion), the
// plaintext (an object key), and everything derived from them. It covers SetupBaseS, seal,
// SetupBaseR, open of a valid message and of altered ones, and export. testing/ct_check.cc calls
// it.
// Only what the protocol publishes is declassified here: the public key, the encapsulation, the
// sealed message, and, to check the runs, the opened plaintext.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/hpke/hpke.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "testing/ct_check.h"
#include "testing/pattern.h"

namespace {

namespace crypto = nemb::crypto;
namespace hpke = nemb::crypto::hpke;
namespace xwing = nemb::crypto::xwing;
namespace ct = nemb::ct;
using nemb::Bytes;
using nemb::ByteView;

// SecretRandom hands out a fixed pattern marked secret, as the operating system's bytes are.
class SecretRandom final : public crypto::RandomSource {
 public:
  [[nodiscard]] nemb::Status<crypto::CryptoError> fill(std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(91 + 7 * i);
    }
    ct::mark_secret(out.data(), out.size());
    return nemb::ok_status();
  }
};

// info = "NEMB/0.1 object-key" ‖ S ‖ 0x00 0x01, associated data = S ‖ 0x00 0x01: public.
Bytes info_for(ByteView salt) {
  nemb::ByteWriter w;
  w.append(std::string_view("NEMB/0.1 object-key"));
  w.append(salt);
  w.append_be16(1);
  return std::move(w).take();
}

Bytes aad_for(ByteView salt) {
  nemb::ByteWriter w;
  w.append(salt);
  w.append_be16(1);
  return std::move(w).take();
}

// open_verdict opens `sealed` with a fresh recipient context and returns whether it opened,
// checking that an opened plaintext equals `want`. The verdict is public: a recipient learns
// and acts on whether a wrapped key opened.
bool open_verdict(const xwing::SecretKey& secret_key, const hpke::Encapsulation& enc, ByteView info,
                  ByteView aad, ByteView sealed, ByteView want) {
  hpke::Context recipient = hpke::setup_base_r(secret_key, enc, info);
  const auto opened = hpke::open(recipient, aad, sealed);
  if (!opened) {
    nemb::check(opened.error().kind == crypto::CryptoErrorKind::AuthenticationFailed,
                "HPKE open failed with an unexpected kind");
    return false;
  }
  // Compared only to check the run; the caller receives this plaintext anyway.
  ct::declassify(opened->data(), opened->size());
  ct::declassify(want);
  nemb::check(
      opened->size() == want.size() && std::memcmp(opened->data(), want.data(), want.size()) == 0,
      "HPKE open returned the wrong plaintext");
  return true;
}

}  // namespace

void ct_check_hpke() {
  // The recipient's key pair from a secret seed; the public key is published.
  const std::array<uint8_t, xwing::kSeedSize> seed = nemb::test::pattern<xwing::kSeedSize>(3, 37);
  ct::mark_secret(seed.data(), seed.size());
  const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed);
  xwing::PublicKeyBytes public_key = secret_key.public_key();
  ct::declassify(public_key.data(), public_key.size());
  const auto parsed = xwing::parse_public_key(public_key);
  nemb::check(parsed.ok(), "X-Wing public key does not parse");

  const std::array<uint8_t, 32> salt = nemb::test::pattern<32>(17, 37);
  const Bytes info = info_for(salt);
  const Bytes aad = aad_for(salt);
  const std::array<uint8_t, 32> object_key = nemb::test::pattern<32>(29, 37);
  ct::mark_secret(object_key.data(), object_key.size());

  // SetupBaseS with secret drawn bytes, expanded into the encapsulation seed, then seal.
  SecretRandom random;
  auto sender = hpke::setup_base_s(*parsed, info, random);
  nemb::check(sender.ok(), "HPKE setup_base_s failed");
  hpke::Encapsulation enc = sender->encapsulation;
  ct::declassify(enc.data(), enc.size());  // sent in the clear
  auto sealed = hpke::seal(sender->context, aad, object_key);
  nemb::check(sealed.ok(), "HPKE seal failed");
  Bytes wrapped = std::move(sealed).value();
  ct::declassify(wrapped.data(), wrapped.size());  // sent in the clear

  // Export from the sender's secret exporter secret.
  const auto exported = hpke::export_secret(sender->context, aad, 32);
  nemb::check(exported.ok(), "HPKE export failed");

  // SetupBaseR and open: the valid message, then altered tag, ciphertext and encapsulation.
  nemb::check(open_verdict(secret_key, enc, info, aad, wrapped, object_key),
              "HPKE open refused a valid message");
  Bytes bad_tag = wrapped;
  bad_tag.back() ^= 0x01;
  nemb::check(!open_verdict(secret_key, enc, info, aad, bad_tag, object_key),
              "HPKE open accepted an altered tag");
  Bytes bad_ciphertext = wrapped;
  bad_ciphertext.front() ^= 0x01;
  nemb::check(!open_verdict(secret_key, enc, info, aad, bad_ciphertext, object_key),
              "HPKE open accepted an altered ciphertext");
  hpke::Encapsulation bad_enc = enc;
  bad_enc[5] ^= 0x01;
  nemb::check(!open_verdict(secret_key, bad_enc, info, aad, wrapped, object_key),
              "HPKE open accepted an altered encapsulation");
}
