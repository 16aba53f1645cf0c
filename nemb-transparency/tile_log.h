// A tiled transparency log run from the caller's tile store: appending entries, and computing
// roots and proofs, from the tiles alone. Nothing is kept between calls; memory does not grow
// with the log: at most one tile per level and one entry bundle at a time, besides the entries
// of the call.
//
// Every operation names the log's size `tree_size` (the size of the latest checkpoint of the
// store) and reads the tiles with the widths that size gives them. Tiles only ever grow to the
// right, so the hashes of any smaller tree are a prefix of what those tiles hold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/tiles.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

// append_entries adds `entries` to the log of `tree_size` entries whose root the caller expects
// to be `expected_root`, and returns the root of the log of tree_size + entries.size() entries.
//
// Verify first: it reads the rightmost, partial tile of each level and the partial entry bundle
// of the log as it is (at most one of each per level), requires every entry of that bundle to
// hash to its leaf in the level-0 tile and the tiles to hash to `expected_root`, and only then
// builds on them. It then hands `sink` every tile and bundle of the larger log that differs from
// the stored ones: each tile or bundle that became full, as soon as it did (the bundle before the
// level-0 tile, a level before the one above it), then the new partial ones from level 0 up. A
// partial tile that the batch does not change is not written again.
//
// Fails with SizeOutOfRange when the log would exceed 2^64 - 1 entries, EntrySize for an entry
// of 0 or more than 65535 bytes (both before anything is read), ReadFailed, TileSize or
// MalformedBundle for what the store gives, BundleMismatch or RootMismatch when it does not
// match, WriteFailed when the sink fails (tiles written before then stay written). With no
// entries it only checks, and returns `expected_root`.
[[nodiscard]] Result<Hash, TransparencyError> append_entries(TileSource& source, TileSink& sink,
                                                             uint64_t tree_size,
                                                             const Hash& expected_root,
                                                             std::span<const ByteView> entries);

// tree_root returns the root of the first `size` entries of the log of `tree_size` entries
// (MTH(D[0:size]), RFC 6962 Section 2.1), reading at most one tile per level (the one that holds
// the rightmost hashes of `size` there); the root of 0 entries is empty_tree_root().
// SizeOutOfRange when size > tree_size.
[[nodiscard]] Result<Hash, TransparencyError> tree_root(TileSource& source, uint64_t tree_size,
                                                        uint64_t size);

// InclusionProof is PATH(index, D[0:size]) (RFC 9162, Section 2.1.3.1), the hashes from the
// leaf's sibling up, with the leaf hash the level-0 tile holds for the entry.
struct InclusionProof {
  Hash leaf_hash{};
  std::vector<Hash> hashes;
};

// prove_inclusion returns the inclusion proof of entry `index` in the tree of the first `size`
// entries of the log of `tree_size` entries. It reads at most two tiles per level: the one on
// the entry's path and the rightmost one of `size`. SizeOutOfRange unless index < size <=
// tree_size. The proof verifies with verify_inclusion against tree_root(size) when the store is
// sound; nothing here checks that.
[[nodiscard]] Result<InclusionProof, TransparencyError> prove_inclusion(TileSource& source,
                                                                        uint64_t tree_size,
                                                                        uint64_t index,
                                                                        uint64_t size);

// prove_consistency returns PROOF(old_size, D[0:new_size]) (RFC 9162, Section 2.1.4.1), the
// consistency proof from the first `old_size` to the first `new_size` entries of the log of
// `tree_size` entries; equal sizes give an empty proof. SizeOutOfRange unless 0 < old_size <=
// new_size <= tree_size.
[[nodiscard]] Result<std::vector<Hash>, TransparencyError> prove_consistency(TileSource& source,
                                                                             uint64_t tree_size,
                                                                             uint64_t old_size,
                                                                             uint64_t new_size);

// check_log reads every tile and entry bundle of the log of `tree_size` entries, each once, and
// checks the whole store against `expected_root`: every bundle's entries hash to the leaves of
// its level-0 tile, every full tile hashes to its entry in the tile above, and the rightmost
// tiles hash to the root. Each entry goes to `entries` (when not null), in order, once its
// bundle matched its level-0 tile and that tile its hash above; the store is known to be sound
// only when the call succeeds. Fails as append_entries does on what the store gives, and with
// WriteFailed from the sink.
[[nodiscard]] Status<TransparencyError> check_log(TileSource& source, uint64_t tree_size,
                                                  const Hash& expected_root, EntrySink* entries);

}  // namespace nemb::transparency
