// Constant-time check of the hybrid signature scheme's secret paths, run under valgrind with the
// seeds marked undefined: seed expansion, key derivation (Ed25519 key pair and ML-DSA-65 key
// generation), the identity's signing-seed step and signing. testing/ct_check.cc calls it.
// Only what the scheme publishes is declassified here: public keys and signatures. The library's
// own declassifications (the Ed25519 public key in derive_signing_key, and those inside ML-DSA-65)
// carry their reasons at their call sites.
#include <array>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/signing_identity.h"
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
  sign_and_check(sign::derive_signing_key(signing_seed));

  // The identity chain: identity seed → signing seed → key.
  const sign::IdentitySeed identity_seed(nemb::test::pattern<32>(77, 29));
  ct::mark_secret(identity_seed.view());
  sign_and_check(sign::derive_identity_signing_key(identity_seed));
}
