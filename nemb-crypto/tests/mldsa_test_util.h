// Helpers shared by the ML-DSA-65 tests: literal forms of the modular reductions of FIPS 204 and
// random polynomials.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto::mldsa65::test_util {

// kHintOffset is where the hint encoding starts in a signature: its last ω + k bytes.
constexpr size_t kHintOffset = kSignatureSize - kOmega - kK;

// mod_q returns a mod q in [0, q) for any 64-bit a.
inline int64_t mod_q(int64_t a) {
  const int64_t r = a % kQ;
  return r < 0 ? r + kQ : r;
}

// mod_pm returns a mod± alpha for even alpha: the representative in (−alpha/2, alpha/2].
inline int32_t mod_pm(int64_t a, int64_t alpha) {
  int64_t r = a % alpha;
  if (r < 0) {
    r += alpha;
  }
  if (r > alpha / 2) {
    r -= alpha;
  }
  return static_cast<int32_t>(r);
}

inline Poly random_poly(std::mt19937_64& rng, int32_t bound) {
  Poly p{};
  for (int32_t& x : p) {
    // 2·bound + 1 in 64 bits: the bounds reach 2^31 − 2^22.
    const uint64_t span = 2 * static_cast<uint64_t>(bound) + 1;
    x = static_cast<int32_t>(static_cast<int64_t>(rng() % span) - bound);
  }
  return p;
}

// run_cctv_accumulated runs one record of the accumulated test with keys made for `isa`: key
// generation from a SHAKE128 stream of seeds, deterministic signing of the message with the empty
// context, verification, and a SHAKE128 digest of every public key and signature, which must be
// the record's.
inline void run_cctv_accumulated(test::VectorCase& v, Isa isa) {
  const uint64_t iterations = v.u64("iterations");
  EXPECT_EQ(v.text("parameter_set"), "ML-DSA-65");
  const Bytes message = v.bytes("message");
  EXPECT_TRUE(v.bytes("context").empty());
  keccak::Sponge seeds = keccak::Sponge::shake128();
  seeds.finalize();
  keccak::Sponge digest = keccak::Sponge::shake128();
  for (uint64_t i = 0; i < iterations; ++i) {
    std::array<uint8_t, kSeedSize> xi;
    seeds.squeeze(xi);
    const KeyPair pair = key_gen_internal(xi, isa);
    digest.absorb(pair.public_key);
    const Signature sig = sign(pair.signing_key, message);
    digest.absorb(sig);
    const auto vk = parse_verifying_key(pair.public_key, isa);
    ASSERT_TRUE(vk.ok());
    ASSERT_TRUE(verify(*vk, message, sig).ok()) << i;
  }
  digest.finalize();
  std::array<uint8_t, 32> out;
  digest.squeeze(out);
  EXPECT_EQ(test::Hex(out), test::Hex(v.bytes("expected")));
}

}  // namespace nemb::crypto::mldsa65::test_util
