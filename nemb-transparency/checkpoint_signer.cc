#include "nemb-transparency/checkpoint_signer.h"

#include <algorithm>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-sign/derived_seed.h"

namespace nemb::transparency {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

TransparencyError malformed_verifier_key() {
  return TransparencyError::of(TransparencyErrorKind::MalformedVerifierKey);
}

std::optional<uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint8_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<uint8_t>(c - 'a' + 10);
  }
  return std::nullopt;
}

}  // namespace

Bytes typed_key(NoteKeyType type, ByteView public_key) {
  ByteWriter out;
  out.append_u8(static_cast<uint8_t>(type));
  switch (type) {
    case NoteKeyType::Ed25519:
      check(public_key.size() == crypto::kEd25519PublicKeySize, "Ed25519 key of the wrong size");
      break;
    case NoteKeyType::Hybrid:
      check(public_key.size() == sign::kHybridPublicKeySize, "hybrid key of the wrong size");
      out.append(kSignatureTypeIdentifier);
      break;
  }
  out.append(public_key);
  return std::move(out).take();
}

KeyId key_id_of(std::string_view name, ByteView typed) {
  // key ID = SHA-256(name ‖ 0x0A ‖ typed key)[:4]
  crypto::Sha256 hash;
  hash.update(as_bytes(name));
  const uint8_t newline = 0x0A;
  hash.update(ByteView(&newline, 1));
  hash.update(typed);
  const auto digest = hash.finish();
  KeyId id;
  std::copy_n(digest.begin(), kKeyIdSize, id.begin());
  return id;
}

std::string encode_verifier_key(std::string_view name, NoteKeyType type, ByteView public_key) {
  check(is_valid_key_name(name), "verifier key for an invalid key name");
  const Bytes typed = typed_key(type, public_key);
  const KeyId id = key_id_of(name, typed);
  std::string out(name);
  out.push_back('+');
  for (const uint8_t b : id) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  out.push_back('+');
  out.append(base64_encode(typed));
  return out;
}

Result<VerifierKey, TransparencyError> parse_verifier_key(std::string_view text) {
  const size_t first = text.find('+');
  if (first == std::string_view::npos) {
    return fail(malformed_verifier_key());
  }
  const size_t second = text.find('+', first + 1);
  if (second == std::string_view::npos || second - first - 1 != kVerifierKeyIdDigits) {
    return fail(malformed_verifier_key());
  }
  const std::string_view name = text.substr(0, first);
  const std::string_view hex = text.substr(first + 1, kVerifierKeyIdDigits);
  if (!is_valid_key_name(name)) {
    return fail(malformed_verifier_key());
  }
  KeyId id{};
  for (size_t i = 0; i < kKeyIdSize; ++i) {
    const auto high = hex_value(hex[2 * i]);
    const auto low = hex_value(hex[2 * i + 1]);
    if (!high || !low) {
      return fail(malformed_verifier_key());
    }
    id[i] = static_cast<uint8_t>(*high << 4 | *low);
  }
  // The Base64 field runs to the end: a third "+" is no Base64 character and fails here.
  const auto typed = base64_decode_strict(text.substr(second + 1));
  if (!typed || typed->empty()) {
    return fail(malformed_verifier_key());
  }
  VerifierKey key;
  key.name = std::string(name);
  const ByteView rest = ByteView(*typed).subspan(1);
  switch ((*typed)[0]) {
    case static_cast<uint8_t>(NoteKeyType::Ed25519):
      if (rest.size() != crypto::kEd25519PublicKeySize ||
          !crypto::ed25519_is_valid_point_encoding(rest.first<crypto::kEd25519PublicKeySize>())) {
        return fail(malformed_verifier_key());
      }
      key.type = NoteKeyType::Ed25519;
      break;
    case static_cast<uint8_t>(NoteKeyType::Hybrid): {
      const ByteView identifier = as_bytes(kSignatureTypeIdentifier);
      if (rest.size() != identifier.size() + sign::kHybridPublicKeySize ||
          !std::equal(identifier.begin(), identifier.end(), rest.begin()) ||
          !sign::parse_verifying_key(rest.subspan(identifier.size()))) {
        return fail(malformed_verifier_key());
      }
      key.type = NoteKeyType::Hybrid;
      break;
    }
    default:
      return fail(malformed_verifier_key());
  }
  if (key_id_of(name, *typed) != id) {
    return fail(malformed_verifier_key());
  }
  const ByteView public_key =
      key.type == NoteKeyType::Hybrid ? rest.subspan(kSignatureTypeIdentifier.size()) : rest;
  key.public_key.assign(public_key.begin(), public_key.end());
  return key;
}

crypto::Ed25519KeyPair derive_checkpoint_ed25519_key(const sign::HybridSigningKey& signing_key) {
  const SecretArray<32> seed =
      sign::expand_signing_seed(signing_key, as_bytes(kCheckpointEd25519Label));
  crypto::Ed25519KeyPair pair = crypto::ed25519_keypair_from_seed(seed.view());
  // The public key is published in the verifier key and checked against by every verifier.
  ct::declassify(pair.public_key);
  return pair;
}

Result<std::string, TransparencyError> checkpoint_verifier_key(
    const sign::HybridSigningKey& signing_key, std::string_view origin, NoteKeyType type) {
  if (!is_valid_key_name(origin)) {
    return fail(TransparencyError::of(TransparencyErrorKind::InvalidOrigin));
  }
  switch (type) {
    case NoteKeyType::Ed25519:
      return encode_verifier_key(origin, type,
                                 derive_checkpoint_ed25519_key(signing_key).public_key);
    case NoteKeyType::Hybrid:
      return encode_verifier_key(origin, type,
                                 sign::encode_verifying_key(signing_key.verifying_key()));
  }
  fault("unmapped NoteKeyType");
}

Result<std::string, TransparencyError> sign_checkpoint(const sign::HybridSigningKey& signing_key,
                                                       const Checkpoint& checkpoint,
                                                       bool with_ed25519) {
  if (!is_valid_key_name(checkpoint.origin)) {
    return fail(TransparencyError::of(TransparencyErrorKind::InvalidOrigin));
  }
  Note note;
  note.body = encode_checkpoint_body(checkpoint);
  const ByteView body = as_bytes(note.body);

  SignatureEntry hybrid;
  hybrid.key_name = checkpoint.origin;
  hybrid.key_id =
      compute_key_id(checkpoint.origin, sign::encode_verifying_key(signing_key.verifying_key()));
  const sign::HybridSignature signature =
      sign::sign(signing_key, as_bytes(kCheckpointContext), body);
  hybrid.signature.assign(signature.begin(), signature.end());
  note.signatures.push_back(std::move(hybrid));

  if (with_ed25519) {
    const crypto::Ed25519KeyPair pair = derive_checkpoint_ed25519_key(signing_key);
    SignatureEntry ed25519;
    ed25519.key_name = checkpoint.origin;
    ed25519.key_id = key_id_of(checkpoint.origin, typed_key(NoteKeyType::Ed25519, pair.public_key));
    // The note signature is RFC 8032 Ed25519 over the body text itself, with no context framing.
    const auto ed25519_signature = crypto::ed25519_sign(pair, body);
    ed25519.signature.assign(ed25519_signature.begin(), ed25519_signature.end());
    note.signatures.push_back(std::move(ed25519));
  }
  return encode_note(note);
}

}  // namespace nemb::transparency
