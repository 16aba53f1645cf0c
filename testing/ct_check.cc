// The constant-time check. Run under valgrind (memcheck) in a NEMB_CT_TESTING build: the secrets
// below are marked undefined with ct::mark_secret, so any branch or memory index that depends on
// them is reported as a use of uninitialised memory and fails the run. Only values the protocols
// publish (public keys, ciphertexts) are declassified, plus, at the very end, the shared secrets
// this harness compares to check that the runs were correct.
#include "testing/ct_check.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/mlkem/mlkem768.h"
#include "nemb-crypto/xwing/xwing.h"
#include "testing/pattern.h"

namespace {

using namespace nemb;
using namespace nemb::crypto;

int failures = 0;

// expect compares two secrets after declassifying them: the harness itself must branch on the
// outcome, and the library hands these secrets to its caller anyway.
void expect(const char* what, ByteView got, ByteView want, bool equal) {
  ct::declassify(got);
  ct::declassify(want);
  const bool same =
      got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size()) == 0;
  if (same != equal) {
    std::fprintf(stderr, "ct_check: %s: the shared secrets %s\n", what,
                 equal ? "differ" : "are equal");
    ++failures;
  }
}

// ML-KEM-768: key generation from secret (d, z), encapsulation with a secret m, decapsulation of
// a valid and of a modified ciphertext, with the key held as generated and as parsed from its
// secret 2400-byte encoding. Run once per variant (portable, AVX2, AVX-512) of the ML-KEM code.
void check_mlkem768(Isa isa) {
  std::array<uint8_t, 32> d = nemb::test::pattern<32>(1);
  std::array<uint8_t, 32> z = nemb::test::pattern<32>(2);
  std::array<uint8_t, 32> m = nemb::test::pattern<32>(3);
  ct::mark_secret(d.data(), d.size());
  ct::mark_secret(z.data(), z.size());
  ct::mark_secret(m.data(), m.size());

  const mlkem768::DecapsulationKey dk = mlkem768::key_gen_internal(d, z, isa);
  // ek is the public key.
  mlkem768::EncapsulationKeyBytes ek = dk.encapsulation_key().bytes();
  ct::declassify(ek.data(), ek.size());

  const mlkem768::Encapsulation enc = mlkem768::encaps_internal(dk.encapsulation_key(), m);
  // The ciphertext is sent in the clear.
  mlkem768::Ciphertext c = enc.ciphertext;
  ct::declassify(c.data(), c.size());
  mlkem768::Ciphertext modified = c;
  modified[100] ^= 0x01;

  const mlkem768::SharedSecret k_valid = mlkem768::decaps_internal(dk, c);
  const mlkem768::SharedSecret k_invalid = mlkem768::decaps_internal(dk, modified);

  mlkem768::DecapsulationKeyBytes dk_bytes = dk.bytes();
  ct::mark_secret(dk_bytes.data(), dk_bytes.size());
  const auto parsed = mlkem768::parse_decapsulation_key(dk_bytes.view(), isa);
  if (!parsed) {
    std::fprintf(stderr, "ct_check: the encoded decapsulation key does not parse\n");
    ++failures;
    return;
  }
  const mlkem768::SharedSecret k_parsed_valid = mlkem768::decaps_internal(*parsed, c);
  const mlkem768::SharedSecret k_parsed_invalid = mlkem768::decaps_internal(*parsed, modified);

  expect("ML-KEM-768 valid ciphertext", k_valid.view(), enc.shared_secret.view(), true);
  expect("ML-KEM-768 modified ciphertext", k_invalid.view(), enc.shared_secret.view(), false);
  expect("ML-KEM-768 parsed key, valid ciphertext", k_parsed_valid.view(), k_valid.view(), true);
  expect("ML-KEM-768 parsed key, modified ciphertext", k_parsed_invalid.view(), k_invalid.view(),
         true);
}

// X-Wing: the key pair of a secret seed, encapsulation with a secret eseed, decapsulation of a
// valid and of a modified ciphertext, once per variant of the ML-KEM code.
void check_xwing(Isa isa) {
  std::array<uint8_t, xwing::kSeedSize> seed = nemb::test::pattern<xwing::kSeedSize>(4);
  std::array<uint8_t, xwing::kEncapsulationSeedSize> eseed =
      nemb::test::pattern<xwing::kEncapsulationSeedSize>(5);
  ct::mark_secret(seed.data(), seed.size());
  ct::mark_secret(eseed.data(), eseed.size());

  const xwing::SecretKey secret_key = xwing::SecretKey::expand(seed, isa);
  // The public key is published.
  xwing::PublicKeyBytes public_key = secret_key.public_key();
  ct::declassify(public_key.data(), public_key.size());
  const auto parsed = xwing::parse_public_key(public_key, isa);
  if (!parsed) {
    std::fprintf(stderr, "ct_check: the X-Wing public key does not parse\n");
    ++failures;
    return;
  }
  const xwing::Encapsulation enc = xwing::encapsulate_derand(*parsed, eseed);
  // The ciphertext is sent in the clear.
  xwing::Ciphertext ciphertext = enc.ciphertext;
  ct::declassify(ciphertext.data(), ciphertext.size());
  xwing::Ciphertext modified = ciphertext;
  modified[7] ^= 0x80;

  const xwing::SharedSecret ss_valid = xwing::decapsulate(secret_key, ciphertext);
  const xwing::SharedSecret ss_invalid = xwing::decapsulate(secret_key, modified);
  expect("X-Wing valid ciphertext", ss_valid.view(), enc.shared_secret.view(), true);
  expect("X-Wing modified ciphertext", ss_invalid.view(), enc.shared_secret.view(), false);
}

}  // namespace

int main() {
  for (const Isa isa : supported_isas()) {
    std::printf("ct_check: ML-KEM-768 and X-Wing, %s\n", isa_name(isa));
    check_mlkem768(isa);
    check_xwing(isa);
  }
  ct_check_mldsa65();
  ct_check_hybrid_sign();
  ct_check_hpke();
  ct_check_object();
  ct_check_key_file();
  if (failures != 0) {
    return 1;
  }
  std::puts("ct_check: done");
  return 0;
}
