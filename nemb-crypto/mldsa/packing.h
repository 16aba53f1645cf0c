// Byte encodings of ML-DSA-65 (FIPS 204, Section 7.1 and 7.2): bit packing of polynomials,
// pkEncode/pkDecode, skEncode/skDecode, sigEncode/sigDecode, w1Encode and the hint packing.
// Packing of secret values is free of branches on coefficient values; only the hint, which is
// packed once it is public, is not.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/mldsa/params.h"
#include "nemb-crypto/mldsa/poly.h"
#include "nemb-crypto/mldsa/poly_vec.h"

namespace nemb::crypto::mldsa65 {

// Polynomial packings (FIPS 204, Algorithms 16-19). Each takes coefficients in the range named
// and writes 32 · width bytes, coefficient i at bit offset i · width, least significant bit
// first.

// pack_t1 packs t1 ∈ [0, 2^10) (SimpleBitPack(t1, 2^10 − 1)).
void pack_t1(std::span<uint8_t, kPolyT1Size> out, const Poly& t1);
void unpack_t1(Poly& t1, FixedView<kPolyT1Size> in);
// pack_t0 packs t0 ∈ (−2^12, 2^12] (BitPack(t0, 2^12 − 1, 2^12)).
void pack_t0(std::span<uint8_t, kPolyT0Size> out, const Poly& t0);
void unpack_t0(Poly& t0, FixedView<kPolyT0Size> in);
// pack_eta packs s ∈ [−η, η] (BitPack(s, η, η)).
void pack_eta(std::span<uint8_t, kPolyEtaSize> out, const Poly& s);
// unpack_eta is BitUnpack(in, η, η); it returns 1 if every 4-bit field is at most 2η (every
// coefficient in [−η, η]) and 0 otherwise, without a branch. The coefficients are written
// either way.
uint32_t unpack_eta(Poly& s, FixedView<kPolyEtaSize> in);
// pack_z packs z ∈ (−γ1, γ1] (BitPack(z, γ1 − 1, γ1)); unpack_z is BitUnpack(in, γ1 − 1, γ1),
// which also serves ExpandMask.
void pack_z(std::span<uint8_t, kPolyZSize> out, const Poly& z);
void unpack_z(Poly& z, FixedView<kPolyZSize> in);
// pack_w1 packs w1 ∈ [0, 15] (SimpleBitPack(w1, 15)).
void pack_w1(std::span<uint8_t, kPolyW1Size> out, const Poly& w1);

// w1_encode implements w1Encode (FIPS 204, Algorithm 28).
void w1_encode(std::span<uint8_t, kW1EncodedSize> out, const PolyVecK& w1);

// The packing functions, as the encodings below take them: each of them, or a faster function
// with its contract.
using PackT1 = void (*)(std::span<uint8_t, kPolyT1Size>, const Poly&);
using UnpackT1 = void (*)(Poly&, FixedView<kPolyT1Size>);
using PackZ = void (*)(std::span<uint8_t, kPolyZSize>, const Poly&);
using UnpackZ = void (*)(Poly&, FixedView<kPolyZSize>);

// pk_encode implements pkEncode (FIPS 204, Algorithm 22), t1 ∈ [0, 2^10), packing t1 with
// `pack`.
void pk_encode(std::span<uint8_t, kPublicKeySize> out, FixedView<kSeedSize> rho, const PolyVecK& t1,
               PackT1 pack = pack_t1);
// pk_decode implements pkDecode (FIPS 204, Algorithm 23), unpacking t1 with `unpack`; every
// input decodes.
void pk_decode(std::array<uint8_t, kSeedSize>& rho, PolyVecK& t1, FixedView<kPublicKeySize> pk,
               UnpackT1 unpack = unpack_t1);

// SecretKeyParts is the content of an encoded secret key (s1, s2, t0 centred, not in the NTT
// domain). It holds secrets: keep it in Wiped<>.
struct SecretKeyParts {
  std::array<uint8_t, kSeedSize> rho;
  std::array<uint8_t, kSeedSize> key;
  std::array<uint8_t, kTrSize> tr;
  PolyVecL s1;
  PolyVecK s2;
  PolyVecK t0;
};

// sk_encode implements skEncode (FIPS 204, Algorithm 24).
void sk_encode(std::span<uint8_t, kSecretKeySize> out, const SecretKeyParts& parts);
// sk_decode implements skDecode (FIPS 204, Algorithm 25). It returns 1 if every coefficient of
// s1 and s2 is in [−η, η] and 0 if not, without a branch; t0 always decodes into (−2^12, 2^12].
uint32_t sk_decode(SecretKeyParts& parts, FixedView<kSecretKeySize> sk);

// hint_count returns the number of 1s in h (each coefficient 0 or 1), without a branch.
uint32_t hint_count(const PolyVecK& h);

// SignatureParts is the content of an encoded signature.
struct SignatureParts {
  std::array<uint8_t, kCTildeSize> c_tilde;
  PolyVecL z;
  PolyVecK h;
};

// sig_encode implements sigEncode (FIPS 204, Algorithm 26) with HintBitPack (Algorithm 20):
// z ∈ (−γ1, γ1], h with at most ω ones. Branches on h, which is public in the signature.
// z is packed with `pack`.
void sig_encode(std::span<uint8_t, kSignatureSize> out, const SignatureParts& parts,
                PackZ pack = pack_z);
// sig_decode implements sigDecode (FIPS 204, Algorithm 27) with HintBitUnpack (Algorithm 21).
// It returns false when the hint is malformed: a cumulative count that decreases or exceeds ω,
// indices that do not strictly increase within a polynomial, or a non-zero unused index byte.
// z is unpacked with `unpack` (unpack_z or a faster function with its contract).
[[nodiscard]] bool sig_decode(SignatureParts& parts, FixedView<kSignatureSize> sig,
                              UnpackZ unpack = unpack_z);

}  // namespace nemb::crypto::mldsa65
