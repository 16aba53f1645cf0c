// Ed25519 (RFC 8032, pure variant without pre-hashing or context), with strict verification.
// Key generation, signing and the group equation run in libsodium (wrap/libsodium.cc); the point
// decoding and small-order test are our own (curve25519/edwards_point.cc).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace nemb::crypto
