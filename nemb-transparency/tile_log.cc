#include "nemb-transparency/tile_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::transparency {
namespace {

static_assert(sizeof(Hash) == kHashSize, "tiles are read straight into arrays of hashes");

using Hashes = std::vector<Hash>;

// as_writable_bytes views hashes as the bytes a tile holds, to read a tile into them in place.
MutableByteView as_writable_bytes(Hashes& hashes) {
  return {reinterpret_cast<uint8_t*>(hashes.data()), hashes.size() * kHashSize};
}

ByteView tile_bytes(std::span<const Hash> hashes) {
  return {reinterpret_cast<const uint8_t*>(hashes.data()), hashes.size() * kHashSize};
}

// level_shift is the number of entries below one hash of `level`, as a shift: 8 × level.
unsigned level_shift(uint32_t level) {
  check(level < kMaxLogLevels, "tile level beyond a 64-bit log");
  return kTileHeight * level;
}

// perfect_root returns the Merkle tree hash of 1, 2, 4, … or 256 hashes of one level: the root
// of the complete subtree whose bottom they are.
Hash perfect_root(std::span<const Hash> hashes) {
  const size_t count = hashes.size();
  check(count >= 1 && count <= kTileWidth && std::has_single_bit(count),
        "perfect_root of a count that is not a power of two up to 256");
  if (count == 1) {
    return hashes[0];
  }
  std::array<Hash, kTileWidth / 2> level;
  size_t width = count / 2;
  for (size_t i = 0; i < width; ++i) {
    level[i] = hash_children(hashes[2 * i], hashes[2 * i + 1]);
  }
  while (width > 1) {
    width /= 2;
    for (size_t i = 0; i < width; ++i) {
      level[i] = hash_children(level[2 * i], level[2 * i + 1]);
    }
  }
  return level[0];
}

// read_hash_tile reads the level-`level` tile `index` of `width` hashes; anything but exactly
// width × 32 bytes is TileSize.
Result<Hashes, TransparencyError> read_hash_tile(TileSource& source, uint32_t level, uint64_t index,
                                                 uint32_t width) {
  const TileId tile{TileKind::Hashes, level, index, width};
  Hashes hashes(width);
  const MutableByteView buffer = as_writable_bytes(hashes);
  check(buffer.size() == tile_capacity(tile), "hash tile buffer of the wrong size");
  const auto got = source.read(tile, buffer);
  if (!got) {
    return fail(got.error());
  }
  if (*got != buffer.size()) {
    return fail(TransparencyError::of(TransparencyErrorKind::TileSize, index, level));
  }
  return hashes;
}

// LeafHasher computes SHA-256(0x00 ‖ entry) with one contiguous call, through a scratch buffer
// that holds the prefix and the largest entry.
class LeafHasher {
 public:
  LeafHasher() : scratch_(1 + kMaxEntrySize) { scratch_[0] = 0x00; }
  Hash operator()(ByteView entry) {
    check(entry.size() <= kMaxEntrySize, "leaf of an entry above 65535 bytes");
    std::copy(entry.begin(), entry.end(), scratch_.begin() + 1);
    return crypto::sha256(ByteView(scratch_).first(1 + entry.size()));
  }

 private:
  Bytes scratch_;
};

// BundleBuffer reads entry bundles of any width into one block, allocated once per call and
// not cleared, so that only the bytes a bundle really has are touched.
class BundleBuffer {
 public:
  Result<std::vector<ByteView>, TransparencyError> read(TileSource& source, uint64_t index,
                                                        uint32_t width) {
    const TileId tile{TileKind::Entries, 0, index, width};
    const size_t capacity = tile_capacity(tile);
    if (capacity > capacity_) {
      block_ = std::make_unique_for_overwrite<uint8_t[]>(capacity);
      capacity_ = capacity;
    }
    const auto got = source.read(tile, MutableByteView(block_.get(), capacity));
    if (!got) {
      return fail(got.error());
    }
    check(*got <= capacity, "a tile source returned more than its buffer");
    return parse_bundle(ByteView(block_.get(), *got), width, index);
  }

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t capacity_ = 0;
};

// check_bundle requires each entry of the bundle at `index` to hash to its leaf in the tile.
Status<TransparencyError> check_bundle(LeafHasher& leaf_of, std::span<const ByteView> entries,
                                       std::span<const Hash> leaves, uint64_t index) {
  check(entries.size() == leaves.size(), "bundle and tile widths differ");
  for (size_t j = 0; j < entries.size(); ++j) {
    if (leaf_of(entries[j]) != leaves[j]) {
      return fail(
          TransparencyError::of(TransparencyErrorKind::BundleMismatch, index * kTileWidth + j));
    }
  }
  return ok_status();
}

// Edges holds the rightmost tile of each level of a log: the hashes of its complete subtrees.
using Edges = std::array<Hashes, kMaxLogLevels>;

// root_of_edges returns the root of the log whose rightmost tiles are `edges`. Each set bit r of
// a level's width is the complete subtree over 2^r of that level's hashes, and the tree of the
// log is those subtrees from the left, the largest first (RFC 6962 splits at the largest power of
// two): the root folds them from the right, root = H(A1, H(A2, … H(An−1, An))).
std::optional<Hash> root_of_edges(const Edges& edges) {
  std::optional<Hash> root;
  for (const Hashes& hashes : edges) {
    check(hashes.size() < kTileWidth, "a full tile among a log's rightmost tiles");
    size_t end = hashes.size();
    for (unsigned r = 0; r < kTileHeight; ++r) {
      const size_t count = size_t{1} << r;
      if ((hashes.size() & count) == 0) {
        continue;
      }
      const Hash subtree = perfect_root(std::span<const Hash>(hashes).subspan(end - count, count));
      root = root ? hash_children(subtree, *root) : subtree;
      end -= count;
    }
  }
  return root;
}

// TileCache gives the hashes of complete subtrees from the tiles of the log of `tree_size`
// entries, keeping the last few tiles of each level it read.
class TileCache {
 public:
  TileCache(TileSource& source, uint64_t tree_size) : source_(source), tree_size_(tree_size) {
    slots_.reserve(kSlotsPerLevel * kMaxLogLevels);
  }

  // hashes returns `count` hashes of `level` from `first` on, which lie within one tile.
  Result<std::span<const Hash>, TransparencyError> hashes(uint32_t level, uint64_t first,
                                                          size_t count) {
    const uint64_t index = first / kTileWidth;
    const size_t offset = static_cast<size_t>(first % kTileWidth);
    const uint32_t width = tile_width(tree_size_, level, index);
    check(count >= 1 && offset + count <= width, "hashes outside the tile of the log");
    const auto slot = find(level, index);
    if (!slot) {
      return fail(slot.error());
    }
    Slot& tile = **slot;
    tile.used = ++clock_;
    return std::span<const Hash>(tile.hashes).subspan(offset, count);
  }

  // subtree returns MTH(D[lo : lo+size]) for a node of the tree: a complete subtree (size a power
  // of two, lo a multiple of it) from the hashes of the highest level that holds it, any other
  // node as RFC 6962 splits it.
  Result<Hash, TransparencyError> subtree(uint64_t lo, uint64_t size) {
    check(size >= 1, "subtree of no entries");
    if (std::has_single_bit(size)) {
      check(lo % size == 0, "complete subtree not aligned to its size");
      const auto height = static_cast<unsigned>(std::countr_zero(size));
      const auto level = static_cast<uint32_t>(height / kTileHeight);
      const size_t count = size_t{1} << (height % kTileHeight);
      const auto bottom = hashes(level, lo >> level_shift(level), count);
      if (!bottom) {
        return fail(bottom.error());
      }
      return perfect_root(*bottom);
    }
    const uint64_t k = split_point(size);
    const auto left = subtree(lo, k);
    if (!left) {
      return fail(left.error());
    }
    const auto right = subtree(checked_add(lo, k), checked_sub(size, k));
    if (!right) {
      return fail(right.error());
    }
    return hash_children(*left, *right);
  }

 private:
  // Inclusion proofs use two tiles of a level (the path's and the rightmost), consistency proofs
  // up to three (the old tree's edge on both sides, and the new tree's rightmost).
  static constexpr size_t kSlotsPerLevel = 3;

  struct Slot {
    uint32_t level;
    uint64_t index;
    Hashes hashes;
    uint64_t used;
  };

  Result<Slot*, TransparencyError> find(uint32_t level, uint64_t index) {
    Slot* oldest = nullptr;
    size_t at_level = 0;
    for (Slot& slot : slots_) {
      if (slot.level != level) {
        continue;
      }
      if (slot.index == index) {
        return &slot;
      }
      ++at_level;
      if (oldest == nullptr || slot.used < oldest->used) {
        oldest = &slot;
      }
    }
    auto tile = read_hash_tile(source_, level, index, tile_width(tree_size_, level, index));
    if (!tile) {
      return fail(tile.error());
    }
    if (at_level < kSlotsPerLevel) {
      slots_.push_back(Slot{level, index, std::move(*tile), 0});
      return &slots_.back();
    }
    *oldest = Slot{level, index, std::move(*tile), 0};
    return oldest;
  }

  TileSource& source_;
  uint64_t tree_size_;
  std::vector<Slot> slots_;
  uint64_t clock_ = 0;
};

// path appends PATH(m, D[lo : lo+n]) (RFC 9162, Section 2.1.3.1): the siblings from the leaf up.
Status<TransparencyError> path(TileCache& tiles, uint64_t m, uint64_t lo, uint64_t n,
                               std::vector<Hash>& out) {
  if (n == 1) {
    return ok_status();
  }
  const uint64_t k = split_point(n);
  const bool in_left = m < k;
  const auto below = in_left ? path(tiles, m, lo, k, out) : path(tiles, m - k, lo + k, n - k, out);
  if (!below) {
    return fail(below.error());
  }
  const auto sibling = in_left ? tiles.subtree(lo + k, n - k) : tiles.subtree(lo, k);
  if (!sibling) {
    return fail(sibling.error());
  }
  out.push_back(*sibling);
  return ok_status();
}

// subproof appends SUBPROOF(m, D[lo : lo+n], b) (RFC 9162, Section 2.1.4.1).
Status<TransparencyError> subproof(TileCache& tiles, uint64_t m, uint64_t lo, uint64_t n, bool b,
                                   std::vector<Hash>& out) {
  if (m == n) {
    if (!b) {
      const auto node = tiles.subtree(lo, n);
      if (!node) {
        return fail(node.error());
      }
      out.push_back(*node);
    }
    return ok_status();
  }
  const uint64_t k = split_point(n);
  const bool in_left = m <= k;
  const auto below = in_left ? subproof(tiles, m, lo, k, b, out)
                             : subproof(tiles, m - k, lo + k, n - k, false, out);
  if (!below) {
    return fail(below.error());
  }
  const auto sibling = in_left ? tiles.subtree(lo + k, n - k) : tiles.subtree(lo, k);
  if (!sibling) {
    return fail(sibling.error());
  }
  out.push_back(*sibling);
  return ok_status();
}

TransparencyError size_out_of_range(uint64_t value) {
  return TransparencyError::of(TransparencyErrorKind::SizeOutOfRange, value);
}

// Appender builds the tiles of a growing log level by level: each level's rightmost tile fills
// up, is written when full and hashed into the level above.
class Appender {
 public:
  Appender(TileSink& sink, Edges edges, uint64_t tree_size)
      : sink_(sink), edges_(std::move(edges)) {
    for (uint32_t level = 0; level < kMaxLogLevels; ++level) {
      indexes_[level] = tree_size >> level_shift(level) >> kTileHeight;
      edges_[level].reserve(kTileWidth);
    }
  }

  // add appends one leaf; the entry is already in `bundle`.
  Status<TransparencyError> add(const Hash& leaf, Bytes& bundle) {
    edges_[0].push_back(leaf);
    if (edges_[0].size() < kTileWidth) {
      return ok_status();
    }
    const auto written = sink_.write(TileId{TileKind::Entries, 0, indexes_[0], kTileWidth}, bundle);
    if (!written) {
      return fail(written.error());
    }
    bundle.clear();
    // A full tile is written, and its hash goes up, as often as the levels above fill too.
    for (uint32_t level = 0; edges_[level].size() == kTileWidth; ++level) {
      check(level + 1 < kMaxLogLevels, "a 64-bit log filled its top level");
      const auto tile = sink_.write(TileId{TileKind::Hashes, level, indexes_[level], kTileWidth},
                                    tile_bytes(edges_[level]));
      if (!tile) {
        return fail(tile.error());
      }
      edges_[level + 1].push_back(perfect_root(edges_[level]));
      edges_[level].clear();
      ++indexes_[level];
    }
    return ok_status();
  }

  // finish writes the partial bundle and the partial tiles that differ from those of the log of
  // `old_size` entries, from level 0 up.
  Status<TransparencyError> finish(uint64_t old_size, const Bytes& bundle) {
    for (uint32_t level = 0; level < kMaxLogLevels; ++level) {
      const auto width = static_cast<uint32_t>(edges_[level].size());
      const uint64_t old_index = old_size >> level_shift(level) >> kTileHeight;
      const uint32_t old_width = tile_width(old_size, level, old_index);
      if (width == 0 || (indexes_[level] == old_index && width == old_width)) {
        continue;
      }
      if (level == 0) {
        const auto written = sink_.write(TileId{TileKind::Entries, 0, indexes_[0], width}, bundle);
        if (!written) {
          return fail(written.error());
        }
      }
      const auto written = sink_.write(TileId{TileKind::Hashes, level, indexes_[level], width},
                                       tile_bytes(edges_[level]));
      if (!written) {
        return fail(written.error());
      }
    }
    return ok_status();
  }

  const Edges& edges() const { return edges_; }

 private:
  TileSink& sink_;
  Edges edges_;
  std::array<uint64_t, kMaxLogLevels> indexes_{};
};

}  // namespace

Result<Hash, TransparencyError> append_entries(TileSource& source, TileSink& sink,
                                               uint64_t tree_size, const Hash& expected_root,
                                               std::span<const ByteView> entries) {
  uint64_t new_size = 0;
  if (__builtin_add_overflow(tree_size, uint64_t{entries.size()}, &new_size)) {
    return fail(size_out_of_range(tree_size));
  }
  for (size_t j = 0; j < entries.size(); ++j) {
    if (entries[j].empty() || entries[j].size() > kMaxEntrySize) {
      return fail(TransparencyError::of(TransparencyErrorKind::EntrySize, j));
    }
  }

  // The log as it is: the rightmost tile of every level, and the entries of the partial bundle.
  Edges edges;
  for (uint32_t level = 0; level < kMaxLogLevels; ++level) {
    const uint64_t index = tree_size >> level_shift(level) >> kTileHeight;
    const uint32_t width = tile_width(tree_size, level, index);
    if (width == 0 || width == kTileWidth) {
      continue;
    }
    auto tile = read_hash_tile(source, level, index, width);
    if (!tile) {
      return fail(tile.error());
    }
    edges[level] = std::move(*tile);
  }
  LeafHasher leaf_of;
  Bytes bundle;
  if (!edges[0].empty()) {
    BundleBuffer buffer;
    const uint64_t index = tree_size / kTileWidth;
    const auto stored = buffer.read(source, index, static_cast<uint32_t>(edges[0].size()));
    if (!stored) {
      return fail(stored.error());
    }
    const auto matched = check_bundle(leaf_of, *stored, edges[0], index);
    if (!matched) {
      return fail(matched.error());
    }
    for (const ByteView entry : *stored) {
      bundle.push_back(static_cast<uint8_t>(entry.size() >> 8));
      bundle.push_back(static_cast<uint8_t>(entry.size()));
      bundle.insert(bundle.end(), entry.begin(), entry.end());
    }
  }
  const Hash root = root_of_edges(edges).value_or(empty_tree_root());
  if (root != expected_root) {
    return fail(TransparencyError::of(TransparencyErrorKind::RootMismatch));
  }
  if (entries.empty()) {
    return root;
  }

  Appender appender(sink, std::move(edges), tree_size);
  for (const ByteView entry : entries) {
    // bundle entry = be16(len(entry)) ‖ entry
    bundle.push_back(static_cast<uint8_t>(entry.size() >> 8));
    bundle.push_back(static_cast<uint8_t>(entry.size()));
    bundle.insert(bundle.end(), entry.begin(), entry.end());
    const auto added = appender.add(leaf_of(entry), bundle);
    if (!added) {
      return fail(added.error());
    }
  }
  const auto finished = appender.finish(tree_size, bundle);
  if (!finished) {
    return fail(finished.error());
  }
  const auto new_root = root_of_edges(appender.edges());
  check(new_root.has_value(), "a log with entries has no root");
  return *new_root;
}

Result<Hash, TransparencyError> tree_root(TileSource& source, uint64_t tree_size, uint64_t size) {
  if (size > tree_size) {
    return fail(size_out_of_range(size));
  }
  if (size == 0) {
    return empty_tree_root();
  }
  TileCache tiles(source, tree_size);
  return tiles.subtree(0, size);
}

Result<InclusionProof, TransparencyError> prove_inclusion(TileSource& source, uint64_t tree_size,
                                                          uint64_t index, uint64_t size) {
  if (size > tree_size) {
    return fail(size_out_of_range(size));
  }
  if (index >= size) {
    return fail(size_out_of_range(index));
  }
  TileCache tiles(source, tree_size);
  InclusionProof proof;
  const auto leaf = tiles.hashes(0, index, 1);
  if (!leaf) {
    return fail(leaf.error());
  }
  proof.leaf_hash = (*leaf)[0];
  const auto built = path(tiles, index, 0, size, proof.hashes);
  if (!built) {
    return fail(built.error());
  }
  return proof;
}

Result<std::vector<Hash>, TransparencyError> prove_consistency(TileSource& source,
                                                               uint64_t tree_size,
                                                               uint64_t old_size,
                                                               uint64_t new_size) {
  if (new_size > tree_size) {
    return fail(size_out_of_range(new_size));
  }
  if (old_size == 0 || old_size > new_size) {
    return fail(size_out_of_range(old_size));
  }
  std::vector<Hash> proof;
  if (old_size == new_size) {
    return proof;
  }
  TileCache tiles(source, tree_size);
  const auto built = subproof(tiles, old_size, 0, new_size, true, proof);
  if (!built) {
    return fail(built.error());
  }
  return proof;
}

Status<TransparencyError> check_log(TileSource& source, uint64_t tree_size,
                                    const Hash& expected_root, EntrySink* entries) {
  // The tile each level is at; every level above 0 is read as the full tiles below reach it.
  struct Current {
    uint64_t index;
    Hashes hashes;
  };
  std::array<std::optional<Current>, kMaxLogLevels> current;

  // expect checks that the full tile `position` of level - 1 hashes to `hash`, its entry in the
  // tile of `level` above, and goes on up while that tile is full too.
  const auto expect = [&](uint32_t level, uint64_t position,
                          Hash hash) -> Status<TransparencyError> {
    while (true) {
      check(level < kMaxLogLevels, "a 64-bit log has a full tile at its top level");
      const uint64_t index = position / kTileWidth;
      if (!current[level] || current[level]->index != index) {
        auto tile = read_hash_tile(source, level, index, tile_width(tree_size, level, index));
        if (!tile) {
          return fail(tile.error());
        }
        current[level] = Current{index, std::move(*tile)};
      }
      const Hashes& tile = current[level]->hashes;
      const auto offset = static_cast<size_t>(position % kTileWidth);
      check(offset < tile.size(), "a full tile beyond its level's width");
      if (tile[offset] != hash) {
        return fail(
            TransparencyError::of(TransparencyErrorKind::TileMismatch, position, level - 1));
      }
      if (offset + 1 < kTileWidth) {
        return ok_status();
      }
      hash = perfect_root(tile);
      position = index;
      ++level;
    }
  };

  LeafHasher leaf_of;
  BundleBuffer buffer;
  const uint64_t tiles = tree_size / kTileWidth + (tree_size % kTileWidth != 0 ? 1 : 0);
  for (uint64_t index = 0; index < tiles; ++index) {
    const uint32_t width = tile_width(tree_size, 0, index);
    auto leaves = read_hash_tile(source, 0, index, width);
    if (!leaves) {
      return fail(leaves.error());
    }
    const auto bundle = buffer.read(source, index, width);
    if (!bundle) {
      return fail(bundle.error());
    }
    const auto matched = check_bundle(leaf_of, *bundle, *leaves, index);
    if (!matched) {
      return fail(matched.error());
    }
    if (width == kTileWidth) {
      const auto above = expect(1, index, perfect_root(*leaves));
      if (!above) {
        return fail(above.error());
      }
    }
    if (entries != nullptr) {
      for (size_t j = 0; j < bundle->size(); ++j) {
        const auto taken = entries->entry(index * kTileWidth + j, (*bundle)[j]);
        if (!taken) {
          return fail(taken.error());
        }
      }
    }
    if (width < kTileWidth) {
      current[0] = Current{index, std::move(*leaves)};
    }
  }

  // The rightmost tile of each level is the one the walk ended on.
  Edges edges;
  for (uint32_t level = 0; level < kMaxLogLevels; ++level) {
    const uint64_t index = tree_size >> level_shift(level) >> kTileHeight;
    const uint32_t width = tile_width(tree_size, level, index);
    if (width == 0 || width == kTileWidth) {
      continue;
    }
    check(current[level].has_value() && current[level]->index == index,
          "the rightmost tile of a level was not read");
    edges[level] = std::move(current[level]->hashes);
  }
  if (root_of_edges(edges).value_or(empty_tree_root()) != expected_root) {
    return fail(TransparencyError::of(TransparencyErrorKind::RootMismatch));
  }
  return ok_status();
}

}  // namespace nemb::transparency
