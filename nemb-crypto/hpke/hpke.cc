#include "nemb-crypto/hpke/hpke.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::crypto::hpke {
namespace {

static_assert(kKeySize == kAeadKeySize && kNonceSize == kAeadNonceSize && kTagSize == kAeadTagSize);
static_assert(kExporterSecretSize == kSha256Size);

constexpr std::string_view kVersionLabel = "HPKE-v1";

// The generator that turns the 32 drawn bytes into X-Wing's 64-byte encapsulation seed is
// SHAKE256 over this label ‖ the drawn bytes. The label only separates this use of SHAKE256 from
// every other one; it never leaves the process, and any secure generator would serve.
constexpr std::string_view kEncapsulationSeedLabel = "NEMB/0.1 hpke encapsulation seed";
constexpr size_t kDrawnSeedSize = 32;

// labeled_extract is LabeledExtract (RFC 9180, Section 4) with HKDF-SHA256, the salt prepared as
// an HMAC key.
SecretArray<kSha256Size> labeled_extract(const HmacSha256Key& salt, std::string_view label,
                                         ByteView ikm) {
  // labeled_ikm = "HPKE-v1" ‖ suite_id ‖ label ‖ ikm
  return salt.mac({as_bytes(kVersionLabel), kSuiteId, as_bytes(label), ikm});
}

// empty_salt is the HMAC key of LabeledExtract with salt "": the same for every context, so it is
// prepared once. It holds nothing secret.
const HmacSha256Key& empty_salt() {
  static const HmacSha256Key key(ByteView{});
  return key;
}

// psk_id_hash = LabeledExtract("", "psk_id_hash", psk_id) with the default psk_id = "": a
// constant of the suite, computed once.
const std::array<uint8_t, kSha256Size>& default_psk_id_hash() {
  static const std::array<uint8_t, kSha256Size> hash = [] {
    const SecretArray<kSha256Size> extracted = labeled_extract(empty_salt(), "psk_id_hash", {});
    std::array<uint8_t, kSha256Size> out{};
    std::copy(extracted.view().begin(), extracted.view().end(), out.begin());
    return out;
  }();
  return hash;
}

// labeled_expand is LabeledExpand (RFC 9180, Section 4) with HKDF-SHA256, filling all of `out`
// from the PRK prepared as an HMAC key. Fails with InvalidParameter when out.size() exceeds
// 255 · Nh (`out` is then zeroed).
Status<CryptoError> labeled_expand(const HmacSha256Key& prk, std::string_view label, ByteView info,
                                   std::span<uint8_t> out) {
  if (out.size() > kHkdfSha256MaxOutput) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }
  // labeled_info = I2OSP(L, 2) ‖ "HPKE-v1" ‖ suite_id ‖ label ‖ info
  uint8_t length[2];
  store_be16(length, static_cast<uint16_t>(out.size()));
  return hkdf_sha256_expand(prk, {length, as_bytes(kVersionLabel), kSuiteId, as_bytes(label), info},
                            out);
}

// expand_fixed is labeled_expand into a secret of a fixed size no larger than 255 · Nh, which
// cannot fail.
template <size_t N>
SecretArray<N> expand_fixed(const HmacSha256Key& prk, std::string_view label, ByteView info) {
  static_assert(N <= kHkdfSha256MaxOutput);
  SecretArray<N> out;
  check(labeled_expand(prk, label, info, out.span()).ok(), "HPKE LabeledExpand failed");
  return out;
}

// check_sequence checks that the context may process one more message (RFC 9180, Section 5.2,
// IncrementSeq, with a 64-bit counter).
Status<CryptoError> check_sequence(const Context& context) {
  if (context.sequence() == std::numeric_limits<uint64_t>::max()) {
    return fail(CryptoError::hpke_failed("HPKE message limit reached"));
  }
  return ok_status();
}

}  // namespace

SecretArray<kNonceSize> Context::compute_nonce() const noexcept {
  // nonce = base_nonce XOR I2OSP(seq, Nn); seq fits in the last 8 of the 12 bytes.
  SecretArray<kNonceSize> nonce = base_nonce_.clone();
  uint8_t seq_bytes[8];
  store_be64(seq_bytes, seq_);
  for (size_t i = 0; i < 8; ++i) {
    nonce[kNonceSize - 8 + i] ^= seq_bytes[i];
  }
  return nonce;
}

Context key_schedule_base(FixedView<xwing::kSharedSecretSize> shared_secret, ByteView info) {
  // psk_id_hash = LabeledExtract("", "psk_id_hash", psk_id), with psk_id = ""
  // info_hash = LabeledExtract("", "info_hash", info)
  const SecretArray<kSha256Size> info_hash = labeled_extract(empty_salt(), "info_hash", info);

  // key_schedule_context = mode ‖ psk_id_hash ‖ info_hash (public: it depends on the info only)
  std::array<uint8_t, 1 + 2 * kSha256Size> ksc{};
  ksc[0] = kModeBase;
  std::copy(default_psk_id_hash().begin(), default_psk_id_hash().end(), ksc.begin() + 1);
  std::copy(info_hash.view().begin(), info_hash.view().end(), ksc.begin() + 1 + kSha256Size);

  // secret = LabeledExtract(shared_secret, "secret", psk), with psk = ""
  const HmacSha256Key secret(labeled_extract(HmacSha256Key(shared_secret), "secret", {}).view());

  // key = LabeledExpand(secret, "key", key_schedule_context, Nk)
  // base_nonce = LabeledExpand(secret, "base_nonce", key_schedule_context, Nn)
  // exporter_secret = LabeledExpand(secret, "exp", key_schedule_context, Nh)
  return Context(expand_fixed<kKeySize>(secret, "key", ksc),
                 expand_fixed<kNonceSize>(secret, "base_nonce", ksc),
                 expand_fixed<kExporterSecretSize>(secret, "exp", ksc));
}

SenderContext setup_base_s_derand(const xwing::ParsedPublicKey& public_key, ByteView info,
                                  FixedView<xwing::kEncapsulationSeedSize> eseed) {
  // shared_secret, enc = Encap(pkR)
  const xwing::Encapsulation encapsulated = xwing::encapsulate_derand(public_key, eseed);
  return SenderContext{encapsulated.ciphertext,
                       key_schedule_base(encapsulated.shared_secret.view(), info)};
}

Result<SenderContext, CryptoError> setup_base_s(const xwing::ParsedPublicKey& public_key,
                                                ByteView info, RandomSource& random) {
  SecretArray<kDrawnSeedSize> drawn;
  if (auto filled = random.fill(drawn.span()); !filled) {
    return fail(std::move(filled).error());
  }
  // eseed = SHAKE256(label ‖ drawn, 64 bytes). The sponge wipes its state when it goes.
  SecretArray<xwing::kEncapsulationSeedSize> eseed;
  {
    keccak::Sponge sponge = keccak::Sponge::shake256();
    sponge.absorb(as_bytes(kEncapsulationSeedLabel));
    sponge.absorb(drawn.view());
    sponge.finalize();
    sponge.squeeze(eseed.span());
  }
  return setup_base_s_derand(public_key, info, eseed.view());
}

Context setup_base_r(const xwing::SecretKey& secret_key, FixedView<kEncapsulationSize> enc,
                     ByteView info) {
  // shared_secret = Decap(enc, skR)
  const xwing::SharedSecret shared_secret = xwing::decapsulate(secret_key, enc);
  return key_schedule_base(shared_secret.view(), info);
}

Result<Bytes, CryptoError> seal(Context& context, ByteView aad, ByteView plaintext) {
  if (auto allowed = check_sequence(context); !allowed) {
    return fail(std::move(allowed).error());
  }
  // ct = Seal(key, ComputeNonce(seq), aad, pt)
  Bytes ciphertext(checked_add(plaintext.size(), kTagSize));
  aead_seal(context.key_.view(), context.compute_nonce().view(), aad, plaintext, ciphertext);
  ++context.seq_;
  return ciphertext;
}

Result<SecretBytes, CryptoError> open(Context& context, ByteView aad, ByteView ciphertext) {
  if (ciphertext.size() < kTagSize) {
    return fail(CryptoError::authentication_failed());
  }
  if (auto allowed = check_sequence(context); !allowed) {
    return fail(std::move(allowed).error());
  }
  // pt = Open(key, ComputeNonce(seq), aad, ct); aead_open zeroes the output on failure.
  SecretBytes plaintext(ciphertext.size() - kTagSize);
  if (auto opened = aead_open(context.key_.view(), context.compute_nonce().view(), aad, ciphertext,
                              plaintext);
      !opened) {
    return fail(std::move(opened).error());
  }
  ++context.seq_;
  return plaintext;
}

Result<SecretBytes, CryptoError> export_secret(const Context& context, ByteView exporter_context,
                                               size_t length) {
  if (length > kMaxExportSize) {
    return fail(CryptoError::invalid_parameter());
  }
  // exported = LabeledExpand(exporter_secret, "sec", exporter_context, L)
  SecretBytes exported(length);
  check(labeled_expand(HmacSha256Key(context.exporter_secret()), "sec", exporter_context, exported)
            .ok(),
        "HPKE LabeledExpand failed");
  return exported;
}

}  // namespace nemb::crypto::hpke
