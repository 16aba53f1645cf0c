// Ed25519 (RFC 8032, pure variant without pre-hashing or context), with strict verification.
// Key generation, signing and the group equation run in libsodium (wrap/libsodium.cc); the point
// decoding and small-order test are our own (curve25519/edwards_point.cc). For messages given in
// pieces, Ed25519TwoPassSigner and Ed25519StreamVerifier hash with OpenSSL's SHA-512 and do the
// scalar and point arithmetic with libsodium's public functions and, for the verification
// equation, our own (curve25519/edwards.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"

namespace nemb::crypto {

constexpr size_t kEd25519SeedSize = 32;
constexpr size_t kEd25519PublicKeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

// Ed25519KeyPair is an RFC 8032 key pair. `seed` is the 32-byte private key (RFC 8032 Section
// 5.1.5); it is wiped when the key pair is destroyed. `public_key` is the encoding of the point
// [s]B, where s is the clamped lower half of SHA-512(seed).
struct Ed25519KeyPair {
  SecretArray<kEd25519SeedSize> seed;
  std::array<uint8_t, kEd25519PublicKeySize> public_key;
};

// ed25519_keypair_from_seed returns the key pair whose private key is `seed` (RFC 8032 Section
// 5.1.5). The key pair keeps its own copy of the seed; the expanded secret is wiped.
Ed25519KeyPair ed25519_keypair_from_seed(FixedView<kEd25519SeedSize> seed);

// ed25519_sign returns the pure Ed25519 signature R ‖ S of `message` (RFC 8032 Section 5.1.6).
// It is deterministic: the nonce is SHA-512 of the upper half of the expanded seed and the message.
std::array<uint8_t, kEd25519SignatureSize> ed25519_sign(const Ed25519KeyPair& key_pair,
                                                        ByteView message);

// ed25519_is_valid_point_encoding returns whether `encoding` decodes to a curve point under RFC
// 8032 Section 5.1.3: the y coordinate (the low 255 bits) must be below p = 2^255 - 19,
// (y^2 - 1) / (d y^2 + 1) must have a square root x, and the sign bit must not be set when x = 0.
// Points of small order decode and are accepted. Runs in variable time: public data only.
[[nodiscard]] bool ed25519_is_valid_point_encoding(FixedView<kEd25519PublicKeySize> encoding);

// Ed25519PointClass sorts 32-byte point encodings for strict verification.
enum class Ed25519PointClass {
  NotAPoint,   // ed25519_is_valid_point_encoding refuses it
  SmallOrder,  // it decodes to a point whose order divides 8 (one of the eight torsion points)
  Other,       // it decodes to a point of order L or 8L (the latter "mixed order")
};

// ed25519_classify_point decodes `encoding` as ed25519_is_valid_point_encoding does and, if that
// succeeds, tells whether the point has small order. Variable time: public data only.
Ed25519PointClass ed25519_classify_point(FixedView<kEd25519PublicKeySize> encoding);

// ed25519_verify_strict returns whether `signature` = R ‖ S is a valid Ed25519 signature of
// `message` under `public_key` = A in the strict form: S (little-endian) < L, the group order;
// R and A decode (ed25519_is_valid_point_encoding, so non-reduced y coordinates are refused);
// neither R nor A has small order; and the cofactorless equation R = [S]B - [k]A holds as an
// equality of points, with k = SHA-512(R ‖ A ‖ message) mod L. Since R must be canonically
// encoded, that equality is checked by comparing R with the encoding of [S]B - [k]A.
// Cost: one double scalar multiplication plus two point decodings (two field exponentiations).
[[nodiscard]] bool ed25519_verify_strict(FixedView<kEd25519PublicKeySize> public_key,
                                         ByteView message,
                                         FixedView<kEd25519SignatureSize> signature);

// Ed25519TwoPassSigner makes the pure Ed25519 signature of a message given in pieces, read twice
// (RFC 8032, Section 5.1.6): the first reading gives the nonce r = SHA-512(prefix ‖ M) mod L and
// R = [r]B, the second k = SHA-512(R ‖ A ‖ M) mod L, and then S = (r + k s) mod L. Its signature
// is byte for byte ed25519_sign's for the same message.
//
// The caller must make sure that both readings gave the same message before it publishes the
// signature: a signature whose r comes from one message and whose k from another reveals s to
// anyone who holds two of them with the same first message. finish() therefore runs only once
// the caller has compared the readings; a signer destroyed without finish() reveals nothing.
// Every secret (s, the prefix, r and the hash states) is wiped on destruction.
class Ed25519TwoPassSigner {
 public:
  explicit Ed25519TwoPassSigner(const Ed25519KeyPair& key_pair);
  ~Ed25519TwoPassSigner();
  Ed25519TwoPassSigner(const Ed25519TwoPassSigner&) = delete;
  Ed25519TwoPassSigner& operator=(const Ed25519TwoPassSigner&) = delete;

  // first_pass absorbs the next piece of the first reading into SHA-512(prefix ‖ M).
  void first_pass(ByteView piece);
  // begin_second_pass ends the first reading: r and R are computed, and the second reading's
  // hash starts with R ‖ A.
  void begin_second_pass();
  // second_pass absorbs the next piece of the second reading into SHA-512(R ‖ A ‖ M).
  void second_pass(ByteView piece);
  // finish returns R ‖ S. Each step out of order (and any use after finish) faults.
  std::array<uint8_t, kEd25519SignatureSize> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ed25519StreamVerifier checks a signature of a message given in pieces with the rules of
// ed25519_verify_strict, and decides exactly as it does: k = SHA-512(R ‖ A ‖ M) is hashed as the
// pieces arrive, and finish() checks S < L, that A and R decode and have no small order, and
// that the encoding of [S]B − [k]A equals R. The equation runs in our own variable-time double
// scalar multiplication, since libsodium's public point functions refuse points outside the
// prime-order subgroup, which A may lie outside (mixed order). Public data only.
class Ed25519StreamVerifier {
 public:
  Ed25519StreamVerifier(FixedView<kEd25519PublicKeySize> public_key,
                        FixedView<kEd25519SignatureSize> signature);
  ~Ed25519StreamVerifier();
  Ed25519StreamVerifier(const Ed25519StreamVerifier&) = delete;
  Ed25519StreamVerifier& operator=(const Ed25519StreamVerifier&) = delete;

  // update absorbs the next piece of the message.
  void update(ByteView piece);
  // finish returns the verdict; the object must not be used afterwards.
  [[nodiscard]] bool finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nemb::crypto
