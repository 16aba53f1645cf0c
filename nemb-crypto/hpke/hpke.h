// HPKE (RFC 9180) in base mode with one fixed suite: the X-Wing KEM (0x647A), HKDF-SHA256
// (0x0001) and ChaCha20-Poly1305 (0x0003). X-Wing's 32-byte shared secret is the KEM shared
// secret as it stands; X-Wing is not a DHKEM, so there is no ExtractAndExpand step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"

namespace nemb::crypto::hpke {

constexpr uint16_t kKemId = 0x647A;
constexpr uint16_t kKdfId = 0x0001;
constexpr uint16_t kAeadId = 0x0003;
constexpr uint8_t kModeBase = 0x00;

// Nenc, Nk, Nn, Nh and Nt of the suite (RFC 9180, Section 7).
constexpr size_t kEncapsulationSize = xwing::kCiphertextSize;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kExporterSecretSize = 32;
constexpr size_t kTagSize = 16;
static_assert(kEncapsulationSize == 1120);

// Export can produce at most 255 · Nh bytes (RFC 9180, Section 5.3).
constexpr size_t kMaxExportSize = 255 * kExporterSecretSize;

// suite_id = "HPKE" ‖ I2OSP(kem_id, 2) ‖ I2OSP(kdf_id, 2) ‖ I2OSP(aead_id, 2)
constexpr std::array<uint8_t, 10> kSuiteId = {'H',  'P',  'K',  'E',  0x64,
                                              0x7a, 0x00, 0x01, 0x00, 0x03};
static_assert(kSuiteId[4] == kKemId >> 8 && kSuiteId[5] == (kKemId & 0xff) &&
              kSuiteId[7] == kKdfId && kSuiteId[9] == kAeadId);

using Encapsulation = std::array<uint8_t, kEncapsulationSize>;

class Context;
[[nodiscard]] Result<Bytes, CryptoError> seal(Context& context, ByteView aad, ByteView plaintext);
[[nodiscard]] Result<SecretBytes, CryptoError> open(Context& context, ByteView aad,
                                                    ByteView ciphertext);

// Context is an HPKE encryption context (RFC 9180, Section 5.2): the AEAD key, the base nonce,
// the exporter secret and the sequence number. Its secrets wipe themselves; moving a context
// wipes the source. The same type serves the sender (seal) and the recipient (open).
class Context {
 public:
  Context(SecretArray<kKeySize> key, SecretArray<kNonceSize> base_nonce,
          SecretArray<kExporterSecretSize> exporter_secret) noexcept
      : key_(std::move(key)),
        base_nonce_(std::move(base_nonce)),
        exporter_secret_(std::move(exporter_secret)) {}

  FixedView<kKeySize> key() const noexcept { return key_.view(); }
  FixedView<kNonceSize> base_nonce() const noexcept { return base_nonce_.view(); }
  FixedView<kExporterSecretSize> exporter_secret() const noexcept {
    return exporter_secret_.view();
  }
  // sequence is the number of messages sealed or opened so far.
  uint64_t sequence() const noexcept { return seq_; }

  // compute_nonce returns the nonce of the next message: base_nonce XOR I2OSP(seq, Nn)
  // (RFC 9180, Section 5.2). At sequence 0 it is the base nonce itself.
  SecretArray<kNonceSize> compute_nonce() const noexcept;

 private:
  friend Result<Bytes, CryptoError> seal(Context& context, ByteView aad, ByteView plaintext);
  friend Result<SecretBytes, CryptoError> open(Context& context, ByteView aad, ByteView ciphertext);

  SecretArray<kKeySize> key_;
  SecretArray<kNonceSize> base_nonce_;
  SecretArray<kExporterSecretSize> exporter_secret_;
  uint64_t seq_ = 0;
};

// key_schedule_base is KeySchedule (RFC 9180, Section 5.1) in mode_base with the default (empty)
// psk and psk_id. It keeps nothing but the returned context; intermediate secrets are wiped.
Context key_schedule_base(FixedView<xwing::kSharedSecretSize> shared_secret, ByteView info);

// SenderContext is what SetupBaseS returns: the encapsulation to send and the sender's context.
struct SenderContext {
  Encapsulation encapsulation;
  Context context;
};

// setup_base_s_derand is SetupBaseS (RFC 9180, Section 5.1.1) with X-Wing's EncapsulateDerand
// driven by `eseed` (64 bytes). The public key was checked by xwing::parse_public_key, so this
// cannot fail.
SenderContext setup_base_s_derand(const xwing::ParsedPublicKey& public_key, ByteView info,
                                  FixedView<xwing::kEncapsulationSeedSize> eseed);

// setup_base_s is SetupBaseS with fresh randomness: it draws 32 bytes from `random` and expands
// them into the 64-byte encapsulation seed (see hpke.cc). Fails with RandomnessFailed when the
// source fails. The drawn bytes and the seed are wiped before it returns.
Result<SenderContext, CryptoError> setup_base_s(const xwing::ParsedPublicKey& public_key,
                                                ByteView info, RandomSource& random);

// setup_base_r is SetupBaseR (RFC 9180, Section 5.1.1). It cannot fail: X-Wing decapsulation of
// a wrong or altered encapsulation yields an unrelated shared secret, so the mistake shows up as
// AuthenticationFailed in open.
Context setup_base_r(const xwing::SecretKey& secret_key, FixedView<kEncapsulationSize> enc,
                     ByteView info);

// seal is ContextS.Seal (RFC 9180, Section 5.2): it returns ciphertext ‖ tag (plaintext.size()
// + 16 bytes) under the current nonce and advances the sequence number. Fails with HpkeFailed
// once the sequence number has reached 2^64 - 1 (RFC 9180 allows up to 2^96 - 1; a 64-bit
// counter is never reached in practice).
[[nodiscard]] Result<Bytes, CryptoError> seal(Context& context, ByteView aad, ByteView plaintext);

// open is ContextR.Open (RFC 9180, Section 5.2): it checks the tag at the end of `ciphertext`
// and returns the plaintext, advancing the sequence number. Fails with AuthenticationFailed
// (the sequence number stays) when the tag does not match or `ciphertext` is shorter than a tag,
// and with HpkeFailed at the sequence limit as for seal. Nothing decrypted survives a failure.
[[nodiscard]] Result<SecretBytes, CryptoError> open(Context& context, ByteView aad,
                                                    ByteView ciphertext);

// export_secret is Context.Export (RFC 9180, Section 5.3): `length` bytes derived from the
// exporter secret and `exporter_context`. Fails with InvalidParameter when `length` exceeds
// kMaxExportSize.
[[nodiscard]] Result<SecretBytes, CryptoError> export_secret(const Context& context,
                                                             ByteView exporter_context,
                                                             size_t length);

}  // namespace nemb::crypto::hpke
