#include "nemb-sign/hybrid_signature.h"

#include <algorithm>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::sign {

namespace mldsa65 = crypto::mldsa65;

SecretArray<32> expand_seed(FixedView<32> key, ByteView label) {
  // T(1) = HMAC-SHA-256(PRK, info ‖ 0x01); the label is public, so its copy is not wiped.
  ByteWriter info(checked_add<size_t>(label.size(), 1));
  info.append(label);
  info.append_u8(0x01);
  return crypto::hmac_sha256(key, info.view());
}

Result<SigningSeed, SignError> signing_seed_from_bytes(ByteView bytes) {
  if (bytes.size() != kSigningSeedSize) {
    return fail(SignError::wrong_length("signing seed", kSigningSeedSize, bytes.size()));
  }
  return SigningSeed(bytes.first<kSigningSeedSize>());
}

HybridSigningKey derive_signing_key(const SigningSeed& seed) {
  SigningSeed signing_seed = seed.clone();
  const SecretArray<32> e = expand_seed(signing_seed.view(), as_bytes(kEd25519SeedLabel));
  SecretArray<mldsa65::kSeedSize> xi =
      expand_seed(signing_seed.view(), as_bytes(kMlDsa65SeedLabel));

  crypto::Ed25519KeyPair ed25519 = crypto::ed25519_keypair_from_seed(e.view());
  // The Ed25519 public key is published as the first 32 bytes of the hybrid public key.
  ct::declassify(ed25519.public_key);

  mldsa65::KeyPair mldsa65_pair = mldsa65::key_gen_internal(xi.view());
  auto mldsa65_public = mldsa65::parse_verifying_key(mldsa65_pair.public_key);
  check(mldsa65_public.ok(), "ML-DSA-65 public key from key generation does not parse");

  HybridVerifyingKey verifying(ed25519.public_key, std::move(*mldsa65_public));
  return HybridSigningKey(std::move(signing_seed), std::move(ed25519), std::move(xi),
                          std::move(mldsa65_pair.signing_key), std::move(verifying));
}

HybridVerifyingKey verifying_key(const HybridSigningKey& signing_key) {
  return signing_key.verifying_key();
}

HybridPublicKey encode_verifying_key(const HybridVerifyingKey& verifying_key) {
  HybridPublicKey out;
  const mldsa65::PublicKeyBytes mldsa65_bytes =
      mldsa65::encode_verifying_key(verifying_key.mldsa65());
  std::copy(verifying_key.ed25519().begin(), verifying_key.ed25519().end(), out.begin());
  std::copy(mldsa65_bytes.begin(), mldsa65_bytes.end(), out.begin() + kEd25519PublicKeySize);
  return out;
}

Result<HybridVerifyingKey, SignError> parse_verifying_key(ByteView bytes) {
  if (bytes.size() != kHybridPublicKeySize) {
    return fail(SignError::wrong_length("verifying key", kHybridPublicKeySize, bytes.size()));
  }
  const FixedView<kEd25519PublicKeySize> ed25519 = bytes.first<kEd25519PublicKeySize>();
  if (!crypto::ed25519_is_valid_point_encoding(ed25519)) {
    return fail(SignError::invalid_public_key());
  }
  // pkDecode (FIPS 204, Algorithm 23) accepts every 1952-byte string.
  auto mldsa65_key = mldsa65::parse_verifying_key(bytes.subspan(kEd25519PublicKeySize));
  check(mldsa65_key.ok(), "a 1952-byte ML-DSA-65 public key does not parse");
  return HybridVerifyingKey(to_array(ed25519), std::move(*mldsa65_key));
}

SecretBytes frame_message(ByteView context, ByteView message) {
  // F = be64(len(context)) ‖ context ‖ message
  const size_t size = checked_add(checked_add<size_t>(8, context.size()), message.size());
  BasicByteWriter<SecretBytes> framed(size);
  framed.append_be64(static_cast<uint64_t>(context.size()));
  framed.append(context);
  framed.append(message);
  return std::move(framed).take();
}

HybridSignature sign(const HybridSigningKey& signing_key, ByteView context, ByteView message) {
  const SecretBytes framed = frame_message(context, message);
  const std::array<uint8_t, kEd25519SignatureSize> sig_ed =
      crypto::ed25519_sign(signing_key.ed25519_, framed);
  // ML-DSA.Sign with ctx = () and rnd = 0^32: Sign_internal(sk, 0x00 ‖ 0x00 ‖ F, 0^32).
  const mldsa65::Signature sig_ml = mldsa65::sign(signing_key.mldsa65_, framed);
  HybridSignature out;
  std::copy(sig_ed.begin(), sig_ed.end(), out.begin());
  std::copy(sig_ml.begin(), sig_ml.end(), out.begin() + kEd25519SignatureSize);
  return out;
}

Status<SignError> verify(const HybridVerifyingKey& verifying_key, ByteView context,
                         ByteView message, ByteView signature) {
  if (signature.size() != kHybridSignatureSize) {
    return fail(SignError::wrong_length("signature", kHybridSignatureSize, signature.size()));
  }
  const SecretBytes framed = frame_message(context, message);
  // Both halves run whatever the other's outcome, so neither the time taken nor the error tells
  // which one failed.
  const bool ed25519_valid = crypto::ed25519_verify_strict(
      verifying_key.ed25519(), framed, signature.first<kEd25519SignatureSize>());
  const bool mldsa65_valid =
      mldsa65::verify(verifying_key.mldsa65(), framed, signature.subspan(kEd25519SignatureSize))
          .ok();
  if (!(ed25519_valid & mldsa65_valid)) {
    return fail(SignError::verification_failed());
  }
  return ok_status();
}

}  // namespace nemb::sign
