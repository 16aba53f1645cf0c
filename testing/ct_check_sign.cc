// Constant-time check of the hybrid signature scheme's secret paths, run under valgrind with the
// seeds marked undefined: seed expansion, key derivation (Ed25519 key pair and ML-DSA-65 key
// generation), the identity's signing-seed step, signing, and signing a message read in two
// passes (with the Poly1305 comparison of the readings). testing/ct_check.cc calls it.
// Only what the scheme publishes is declassified here: public keys and signatures. The library's
// own declassifications (the Ed25519 public key in derive_signing_key, and those inside ML-DSA-65)
// carry their reasons at their call sites.
#include <algorithm>
#include <array>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/signing_identity.h"
#include "nemb-sign/stream_signature.h"
#include "testing/ct_check.h"
#include "testing/pattern.h"

namespace {

namespace sign = nemb::sign;
namespace ct = nemb::ct;

// sign_and_check signs public data with a key derived from secrets, publishes the signature and
// the public key, and checks the signature with the (public) verifier.
void sign_and_check(const sign::HybridSigningKey& key) {
  const std::array<uint8_t, 6> context = {'c', 't', ' ', 'c', 't', 'x'};
  const std::array<uint8_t, 100> message = nemb::test::pattern<100>(11, 29);
  sign::HybridSignature signature = sign::sign(key, context, message);
  ct::declassify(signature);  // published
  sign::HybridPublicKey public_key = sign::encode_verifying_key(key.verifying_key());
  ct::declassify(public_key);  // published
  const auto parsed = sign::parse_verifying_key(public_key);
  nemb::check(parsed.ok(), "hybrid public key does not parse");
  nemb::check(sign::verify(*parsed, context, message, signature).ok(),
              "hybrid signature does not verify");
}

// MemoryMessage gives a public message in reads of 1000 bytes; its second reading may differ.
class MemoryMessage final : public sign::MessageInput {
 public:
  MemoryMessage(nemb::ByteView first, nemb::ByteView second) : first_(first), second_(second) {}

  nemb::Result<size_t, sign::SignError> read(nemb::MutableByteView buffer) override {
    const nemb::ByteView bytes = rewound_ ? second_ : first_;
    const size_t n = std::min({buffer.size(), bytes.size() - pos_, size_t{1000}});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

  nemb::Status<sign::SignError> rewind() override {
    rewound_ = true;
    pos_ = 0;
    return nemb::ok_status();
  }

 private:
  nemb::ByteView first_;
  nemb::ByteView second_;
  size_t pos_ = 0;
  bool rewound_ = false;
};

// stream_sign_and_check signs a public message read twice and checks that the published
// signature is sign()'s; a second reading that differs is refused on the declassified verdict of
// the comparison alone.
void stream_sign_and_check(const sign::HybridSigningKey& key) {
  const std::array<uint8_t, 3> context = {'c', 't', 's'};
  const std::array<uint8_t, 2500> message = nemb::test::pattern<2500>(3, 7);
  MemoryMessage input(message, message);
  auto streamed = sign::sign_stream(key, context, input);
  nemb::check(streamed.ok(), "sign_stream failed");
  ct::declassify(*streamed);  // published
  sign::HybridSignature whole = sign::sign(key, context, message);
  ct::declassify(whole);  // published
  nemb::check(*streamed == whole, "streamed and whole-buffer signatures differ");

  std::array<uint8_t, 2500> changed = message;
  changed[2000] ^= 1;
  MemoryMessage changing(message, changed);
  const auto refused = sign::sign_stream(key, context, changing);
  nemb::check(!refused.ok() && refused.error().kind == sign::SignErrorKind::InputChanged,
              "a changed second reading was signed");
}

}  // namespace

void ct_check_hybrid_sign() {
  // expand_seed on its own: HMAC-SHA-256 keyed with a secret seed.
  const std::array<uint8_t, 32> seed = nemb::test::pattern<32>(5, 29);
  ct::mark_secret(seed.data(), seed.size());
  const nemb::SecretArray<32> expanded = sign::expand_seed(seed, nemb::as_bytes("ct label"));
  static_cast<void>(expanded);

  // derive_signing_key and sign with the secret signing seed.
  const sign::SigningSeed signing_seed(seed);
  ct::mark_secret(signing_seed.view());
  const sign::HybridSigningKey key = sign::derive_signing_key(signing_seed);
  sign_and_check(key);
  stream_sign_and_check(key);

  // The identity chain: identity seed → signing seed → key.
  const sign::IdentitySeed identity_seed(nemb::test::pattern<32>(77, 29));
  ct::mark_secret(identity_seed.view());
  sign_and_check(sign::derive_identity_signing_key(identity_seed));
}
