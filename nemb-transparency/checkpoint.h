// Checkpoints: a log's signed statement of its tree head, carried as the body of a signed note in
// three lines: origin, tree size in decimal, Base64 of the 32-byte root hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/signed_note.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

// kCheckpointContext is the signature context of checkpoint bodies.
constexpr std::string_view kCheckpointContext = "NEMB/1.0 checkpoint";
// Key IDs hash the signature type 0xFF followed by kSignatureTypeIdentifier, which names the
// hybrid Ed25519 and ML-DSA-65 signature.
constexpr uint8_t kSignatureType = 0xFF;
constexpr std::string_view kSignatureTypeIdentifier = "NEMB/1.0 nemb-sign";

// Checkpoint is a parsed checkpoint body.
struct Checkpoint {
  std::string origin;
  uint64_t tree_size = 0;
  Hash root_hash{};
};

// SignedCheckpoint is a checkpoint text split into its note and its parsed body.
struct SignedCheckpoint {
  Note note;
  Checkpoint checkpoint;
};

// parse_checkpoint_body reads the three body lines: the origin (a valid key name), the tree size
// in plain decimal (no sign, no leading zero, at most 2^64 − 1) and the padded Base64 of exactly 32
// bytes, each ended by LF, and nothing else. The body is re-encoded and must equal the input byte
// for byte. Any violation fails with Malformed.
Result<Checkpoint, TransparencyError> parse_checkpoint_body(std::string_view body);

// encode_checkpoint_body writes origin ‖ LF ‖ decimal tree size ‖ LF ‖ Base64(root hash) ‖ LF.
std::string encode_checkpoint_body(const Checkpoint& checkpoint);

// parse_signed_checkpoint parses a whole checkpoint text with parse_note and then its body with
// parse_checkpoint_body; every rule of the text is checked here, before any key or signature is
// looked at. Fails with Malformed.
Result<SignedCheckpoint, TransparencyError> parse_signed_checkpoint(std::string_view text);

// compute_key_id returns the first four bytes of
// SHA-256(key name ‖ 0x0A ‖ 0xFF ‖ "NEMB/1.0 nemb-sign" ‖ public key encoding), where the encoding
// is the 1984-byte hybrid public key.
KeyId compute_key_id(std::string_view key_name, ByteView public_key_encoding);

// parse_log_key parses a log's 1984-byte hybrid public key. Every key that does not parse, of
// any length, is InvalidPublicKey.
[[nodiscard]] Result<sign::HybridVerifyingKey, TransparencyError> parse_log_key(ByteView bytes);

// verify_checkpoint parses a checkpoint text and checks it against a log's key name and hybrid
// verifying key. In order:
//   1. parse_signed_checkpoint: every rule of the text (Malformed), before any signature;
//   2. the origin must equal `key_name` byte for byte (OriginMismatch, carrying the origin);
//   3. every signature line whose name equals `key_name` and whose key ID equals
//      compute_key_id(key_name, encoding of `key`) is by the expected key, and each of them must
//      hold a 3373-byte hybrid signature of the body under kCheckpointContext (BadSignature);
//      lines by other names or other key IDs are skipped without looking at their signatures;
//   4. at least one line must be by the expected key (MissingSignature).
// Returns the checkpoint (origin, tree size, root hash).
Result<Checkpoint, TransparencyError> verify_checkpoint(std::string_view text,
                                                        std::string_view key_name,
                                                        const sign::HybridVerifyingKey& key);

}  // namespace nemb::transparency
