// The transparency family's table: every TransparencyError kind to its result code, reason and
// position, and the texts of the reasons 600 to 699.
#include <cstdint>

#include "nemb.h"

#include "nemb-base/fault.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/result_codes.h"

namespace nemb::ffi {

Outcome outcome_for(const transparency::TransparencyError& error) {
  using Kind = transparency::TransparencyErrorKind;
  switch (error.kind) {
    case Kind::Malformed:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_CHECKPOINT_MALFORMED};
    case Kind::OriginMismatch:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_ORIGIN};
    case Kind::MissingSignature:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_UNSIGNED};
    case Kind::BadSignature:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_SIGNATURE};
    case Kind::IndexOutOfRange:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_PROOF_INDEX, error.first};
    case Kind::InvalidTreeSizes:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_PROOF_SIZES};
    case Kind::ProofMismatch:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_PROOF_MISMATCH};
    case Kind::InvalidPublicKey:
      return {NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_LOG_KEY};
    case Kind::InvalidOrigin:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ORIGIN};
    case Kind::SizeOutOfRange:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE, error.first};
    case Kind::EntrySize:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ENTRY_SIZE, error.first};
    case Kind::ReadFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_READ_FAILED};
    case Kind::WriteFailed:
      return {NEMB_ERR_INTERNAL, NEMB_REASON_WRITE_FAILED};
    case Kind::TileSize:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_TILE_SIZE, error.first};
    case Kind::MalformedBundle:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_BUNDLE_MALFORMED, error.first};
    case Kind::BundleMismatch:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_BUNDLE_MISMATCH, error.first};
    case Kind::TileMismatch:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_TILE_MISMATCH, error.first};
    case Kind::RootMismatch:
      return {NEMB_ERR_AUTHENTICATION, NEMB_REASON_ROOT_MISMATCH};
    case Kind::MalformedProof:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_TLOG_PROOF_MALFORMED};
    case Kind::MalformedIdentityHead:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_HEAD_MALFORMED};
    case Kind::InvalidIdentityHead:
      return {NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_IDENTITY_HEAD_EPOCHS};
    case Kind::MalformedVerifierKey:
      return {NEMB_ERR_MALFORMED, NEMB_REASON_VERIFIER_KEY_MALFORMED};
  }
  fault("unmapped TransparencyErrorKind");
}

const char* transparency_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_CHECKPOINT_MALFORMED:
      return "the checkpoint text is not in its canonical form";
    case NEMB_REASON_CHECKPOINT_ORIGIN:
      return "the checkpoint's origin is not the log's name";
    case NEMB_REASON_CHECKPOINT_UNSIGNED:
      return "no signature line of the checkpoint is by the log's key";
    case NEMB_REASON_CHECKPOINT_SIGNATURE:
      return "a signature of the checkpoint by the log's key does not verify";
    case NEMB_REASON_LOG_KEY:
      return "the log's public key is not a valid hybrid public key";
    case NEMB_REASON_PROOF_INDEX:
      return "the entry's index is not below the tree size";
    case NEMB_REASON_PROOF_SIZES:
      return "the old tree size is 0 or above the new one";
    case NEMB_REASON_PROOF_MISMATCH:
      return "the proof does not lead to the expected root";
    case NEMB_REASON_LOG_ORIGIN:
      return "the origin is not a valid log name (1 to 256 printable ASCII characters, without "
             "spaces or plus signs)";
    case NEMB_REASON_LOG_SIZE:
      return "a tree size or index lies beyond the log, or the log would grow past 2^64 - 1 "
             "entries";
    case NEMB_REASON_LOG_ENTRY_SIZE:
      return "an entry is empty or longer than 65535 bytes";
    case NEMB_REASON_TILE_SIZE:
      return "a tile from the store does not hold exactly its width of hashes";
    case NEMB_REASON_BUNDLE_MALFORMED:
      return "an entry bundle from the store does not hold exactly its width of entries";
    case NEMB_REASON_BUNDLE_MISMATCH:
      return "an entry in the store does not hash to its leaf in the level-0 tile";
    case NEMB_REASON_TILE_MISMATCH:
      return "a full tile in the store does not hash to its entry in the tile above";
    case NEMB_REASON_ROOT_MISMATCH:
      return "the store's tiles do not hash to the expected root";
    case NEMB_REASON_TLOG_PROOF_MALFORMED:
      return "the tlog-proof text is not in its canonical form";
    case NEMB_REASON_IDENTITY_HEAD_MALFORMED:
      return "the identity head entry is not in its one form";
    case NEMB_REASON_IDENTITY_HEAD_EPOCHS:
      return "an epoch head is given without epochs, or epochs without an epoch head";
    case NEMB_REASON_VERIFIER_KEY_MALFORMED:
      return "the verifier key is not a valid name+key ID+key text";
    default:
      return nullptr;
  }
}

}  // namespace nemb::ffi
