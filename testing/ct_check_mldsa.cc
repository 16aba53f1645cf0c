// Constant-time check of ML-DSA-65 key generation and signing, run under valgrind with the
// secrets marked undefined, once on every instruction set the processor supports (the portable,
// AVX2 and AVX-512 code; see isa.cc for what the AVX-512 variant runs under valgrind).
// testing/ct_check.cc calls it.
// Only what ML-DSA publishes is declassified here: public keys, signatures and the verifier's
// answer. The library's own declassifications (sampler and rejection verdicts, ρ, t1 and the
// accepted signature) carry their reasons at their call sites.
#include <array>
#include <cstdint>
#include <cstdio>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "testing/ct_check.h"
#include "testing/pattern.h"

namespace {

namespace mldsa65 = nemb::crypto::mldsa65;
namespace ct = nemb::ct;

// check_verifies checks a signature with the public verifier; everything it reads is public.
void check_verifies(const mldsa65::PublicKeyBytes& public_key, nemb::ByteView context,
                    nemb::ByteView message, const mldsa65::Signature& signature,
                    nemb::crypto::Isa isa) {
  ct::declassify(message);
  const auto key = mldsa65::parse_verifying_key(public_key, isa);
  nemb::check(key.ok(), "ML-DSA-65 public key does not parse");
  nemb::check(mldsa65::verify_with_context(*key, context, message, signature).ok(),
              "ML-DSA-65 signature does not verify");
}

// check_on runs key generation, signing of both kinds and the external-μ interface with keys for
// `isa`.
void check_on(nemb::crypto::Isa isa) {
  // Key generation from a secret seed.
  const std::array<uint8_t, mldsa65::kSeedSize> xi = nemb::test::pattern<mldsa65::kSeedSize>(1);
  ct::mark_secret(xi.data(), xi.size());
  const mldsa65::KeyPair pair = mldsa65::key_gen_internal(xi, isa);
  ct::declassify(pair.public_key);  // published

  // Deterministic signing of a secret message with the empty context.
  std::array<uint8_t, 100> message = nemb::test::pattern<100>(7);
  ct::mark_secret(message.data(), message.size());
  const mldsa65::Signature sig = mldsa65::sign(pair.signing_key, message);
  ct::declassify(sig);  // published
  check_verifies(pair.public_key, {}, message, sig, isa);

  // Hedged signing with a secret rnd and a context, on a key parsed from its secret encoding.
  const nemb::SecretArray<mldsa65::kSecretKeySize> encoded =
      mldsa65::encode_signing_key(pair.signing_key);
  ct::mark_secret(encoded.data(), encoded.size());
  const auto parsed = mldsa65::parse_signing_key(encoded.view(), isa);
  nemb::check(parsed.ok(), "ML-DSA-65 private key does not parse");
  const std::array<uint8_t, mldsa65::kRandomSize> rnd =
      nemb::test::pattern<mldsa65::kRandomSize>(99);
  ct::mark_secret(rnd.data(), rnd.size());
  const std::array<uint8_t, 5> context = {'c', 't', 'x', 0, 1};
  ct::mark_secret(message.data(), message.size());
  const auto hedged = mldsa65::sign_derand(*parsed, context, message, rnd);
  nemb::check(hedged.ok(), "ML-DSA-65 hedged signing failed");
  ct::declassify(*hedged);  // published
  check_verifies(pair.public_key, context, message, *hedged, isa);

  // The internal interface on a secret μ.
  std::array<uint8_t, mldsa65::kMuSize> mu = nemb::test::pattern<mldsa65::kMuSize>(3);
  ct::mark_secret(mu.data(), mu.size());
  mldsa65::Signature sig_mu = mldsa65::sign_internal_mu(*parsed, mu, rnd);
  ct::declassify(sig_mu);  // published
  ct::declassify(mu);
  const auto key = mldsa65::parse_verifying_key(pair.public_key, isa);
  nemb::check(key.ok() && mldsa65::verify_internal_mu(*key, mu, sig_mu).ok(),
              "ML-DSA-65 external-mu signature does not verify");
}

}  // namespace

void ct_check_mldsa65() {
  for (const nemb::crypto::Isa isa : nemb::crypto::supported_isas()) {
    std::printf("ct_check: ML-DSA-65, %s\n", nemb::crypto::isa_name(isa));
    check_on(isa);
  }
}
