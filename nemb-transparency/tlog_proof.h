// Offline proofs that an entry is in a log (C2SP tlog-proof): a text of LF-ended lines
//
//   c2sp.org/tlog-proof@v1
//   extra <Base64 of opaque extra data>        (only when there is extra data)
//   index <the entry's index, plain decimal>
//   <Base64 of each inclusion proof hash, from the leaf's sibling up, one per line>
//   <an empty line>
//   <the log's checkpoint, verbatim>
//
// The extra data is not authenticated by anything: whoever passes a proof on can change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/signed_note.h"
#include "nemb-transparency/tiles.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

constexpr std::string_view kTlogProofHeader = "c2sp.org/tlog-proof@v1";
constexpr std::string_view kTlogProofExtraPrefix = "extra ";
constexpr std::string_view kTlogProofIndexPrefix = "index ";
// Extra data is 1 to 4096 bytes.
constexpr size_t kMaxProofExtraSize = 4096;
// The longest proof text: the header, the longest extra line, an index line of 20 digits, 64
// hash lines, the empty line and the longest checkpoint.
constexpr size_t kMaxTlogProofSize =
    kTlogProofHeader.size() + 1 + kTlogProofExtraPrefix.size() +
    base64_encoded_size(kMaxProofExtraSize) + 1 + kTlogProofIndexPrefix.size() + 20 + 1 +
    kMaxProofHashes * (base64_encoded_size(kHashSize) + 1) + 1 + kMaxNoteSize;
static_assert(kMaxTlogProofSize == 205010);

// TlogProof is a parsed proof; the checkpoint is kept as its text, not yet parsed.
struct TlogProof {
  std::optional<Bytes> extra;
  uint64_t index = 0;
  std::vector<Hash> hashes;
  std::string checkpoint;
};

// encode_tlog_proof writes the proof text. The extra data, when present, is 1 to 4096 bytes, and
// there are at most 64 hashes.
std::string encode_tlog_proof(const TlogProof& proof);

// parse_tlog_proof reads a proof text strictly: at most kMaxTlogProofSize bytes; the header line;
// an optional extra line of strict padded Base64 of 1 to 4096 bytes; the index line in plain
// decimal (no sign, no leading zero, at most 2^64 - 1); at most 64 lines of Base64 of 32 bytes
// each; an empty line; and a non-empty rest, the checkpoint, which is checked by its own verifier
// and not here. Fails with MalformedProof.
[[nodiscard]] Result<TlogProof, TransparencyError> parse_tlog_proof(std::string_view text);

// VerifiedProof is what a proof that verified tells: the entry's index, the checkpoint's tree
// size and the unauthenticated extra data.
struct VerifiedProof {
  uint64_t index = 0;
  uint64_t tree_size = 0;
  std::optional<Bytes> extra;
};

// verify_tlog_proof checks that `entry` is in the log named `origin` with the hybrid public key
// `key`: the proof text must parse (MalformedProof), its checkpoint must verify as
// verify_checkpoint requires (Malformed, OriginMismatch, MissingSignature, BadSignature), and
// the inclusion proof of SHA-256(0x00 ‖ entry) at the index must lead to the checkpoint's root
// (IndexOutOfRange, ProofMismatch).
[[nodiscard]] Result<VerifiedProof, TransparencyError> verify_tlog_proof(
    std::string_view text, ByteView entry, std::string_view origin,
    const sign::HybridVerifyingKey& key);

// make_tlog_proof builds the proof of entry `index` from the log's tiles and its checkpoint:
// verify first, the checkpoint against `origin` and `key` as verify_tlog_proof does, then the
// inclusion proof from the tiles at the checkpoint's size, which must lead from the leaf in the
// level-0 tile to the checkpoint's root (RootMismatch otherwise: the store does not hold the
// checkpoint's tree). SizeOutOfRange for an index at or beyond the checkpoint's size; the
// tile-reading failures of prove_inclusion. The checkpoint is copied in verbatim.
[[nodiscard]] Result<std::string, TransparencyError> make_tlog_proof(
    TileSource& source, std::string_view checkpoint, std::string_view origin,
    const sign::HybridVerifyingKey& key, uint64_t index, std::optional<ByteView> extra);

}  // namespace nemb::transparency
