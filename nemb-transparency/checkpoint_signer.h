// Signing checkpoints, and the verifier keys of the log's two note keys.
//
// A log's signing identity holds one hybrid signing key. Its checkpoints carry that key's hybrid
// signature (type 0xFF "NEMB/1.0 nemb-sign", context "NEMB/1.0 checkpoint") and, when asked for,
// a second line by a plain Ed25519 key (signed-note type 0x01), so that clients and witnesses that
// know only Ed25519 verify the same checkpoint. That Ed25519 key is derived from the hybrid key's
// signing seed under its own label, and is unrelated to the hybrid key's Ed25519 half:
//
//   Ed25519 private key (RFC 8032 seed) = expand_seed(signing seed, "NEMB/1.1 checkpoint ed25519")
//
// where the signing seed is expand_seed(identity seed, "NEMB/0.5 identity signing").
//
// A verifier key is the text a note verifier is configured with:
//   <name>+<key ID as 8 lower-case hex digits>+<Base64 of the typed key>
// with the typed key 0x01 ‖ Ed25519 public key, or 0xFF ‖ "NEMB/1.0 nemb-sign" ‖ hybrid public key,
// and the key ID the first 4 bytes of SHA-256(name ‖ 0x0A ‖ typed key).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/signed_note.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

constexpr std::string_view kCheckpointEd25519Label = "NEMB/1.1 checkpoint ed25519";

// The signature types of the two note keys.
enum class NoteKeyType : uint8_t {
  Ed25519 = 0x01,
  Hybrid = kSignatureType,
};

// A verifier key's hex key ID has 8 digits.
constexpr size_t kVerifierKeyIdDigits = 2 * kKeyIdSize;

// typed_key returns the typed key of a public key: 0x01 ‖ the 32-byte Ed25519 key, or 0xFF ‖
// "NEMB/1.0 nemb-sign" ‖ the 1984-byte hybrid key. Faults for a key of the wrong length.
Bytes typed_key(NoteKeyType type, ByteView public_key);

// key_id_of returns the first 4 bytes of SHA-256(name ‖ 0x0A ‖ typed key). For a hybrid key it
// equals compute_key_id.
KeyId key_id_of(std::string_view name, ByteView typed);

// encode_verifier_key returns name+hex(key ID)+Base64(typed key) for a valid key name.
std::string encode_verifier_key(std::string_view name, NoteKeyType type, ByteView public_key);

// checkpoint_verifier_key returns the verifier key of one of the two checkpoint keys of the log
// `origin` whose hybrid key is `signing_key`. Fails with InvalidOrigin for an origin that is not a
// valid key name.
[[nodiscard]] Result<std::string, TransparencyError> checkpoint_verifier_key(
    const sign::HybridSigningKey& signing_key, std::string_view origin, NoteKeyType type);

// VerifierKey is a parsed verifier key; `public_key` is the key without its type.
struct VerifierKey {
  std::string name;
  NoteKeyType type = NoteKeyType::Hybrid;
  Bytes public_key;
};

// parse_verifier_key reads a verifier key strictly: three fields joined by "+", a valid key name,
// exactly 8 lower-case hex digits, strict padded Base64 of a typed key of type 0x01 (a 32-byte
// Ed25519 point encoding) or 0xFF (the identifier and a 1984-byte hybrid key that parses), and a
// key ID equal to key_id_of(name, typed key). Fails with MalformedVerifierKey.
[[nodiscard]] Result<VerifierKey, TransparencyError> parse_verifier_key(std::string_view text);

// derive_checkpoint_ed25519_key returns the checkpoint Ed25519 key pair of a log's hybrid key,
// derived as above; the seed is wiped with the key pair, the temporary derivation at once.
crypto::Ed25519KeyPair derive_checkpoint_ed25519_key(const sign::HybridSigningKey& signing_key);

// sign_checkpoint returns the canonical checkpoint text of `checkpoint`: its body, a blank line,
// the hybrid signature line by `signing_key` under kCheckpointContext with the origin as key name,
// and with `with_ed25519` a second line, the Ed25519 signature (RFC 8032) of the body by the
// derived Ed25519 key under the same name. Signing is deterministic. Fails with InvalidOrigin for
// an origin that is not a valid key name.
[[nodiscard]] Result<std::string, TransparencyError> sign_checkpoint(
    const sign::HybridSigningKey& signing_key, const Checkpoint& checkpoint, bool with_ed25519);

}  // namespace nemb::transparency
