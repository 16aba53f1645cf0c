// The tiles and entry bundles of a tiled transparency log (C2SP tlog-tiles), as a log stores and
// serves them:
//
//   tile/<L>/<N>[.p/<W>]        the level-L tile N: up to 256 consecutive hashes of that level,
//                               each the Merkle tree hash (RFC 6962, Section 2.1) of 256^L entries
//   tile/entries/<N>[.p/<W>]    the entry bundle N: the entries of the level-0 tile N, each as
//                               be16(length) ‖ entry
//
// A tile of 256 hashes is full; a partial tile (the rightmost of a level) has a width W of 1 to
// 255 and the suffix ".p/W". N is written in groups of three digits, all but the last opened by
// "x" (1234067 is x001/x234/067). At level 0 the hashes are the leaf hashes SHA-256(0x00 ‖
// entry); at level L above 0 each is the hash of the whole full tile below it at level L-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/transparency_error.h"

namespace nemb::transparency {

// A tile spans 8 levels of the tree: 256 hashes.
constexpr unsigned kTileHeight = 8;
constexpr uint32_t kTileWidth = 256;
constexpr size_t kFullTileSize = kTileWidth * kHashSize;
static_assert(kFullTileSize == 8192);
// Tile levels are 0 to 63 in paths. A log of fewer than 2^64 entries has tiles up to level 7.
constexpr uint32_t kMaxTileLevel = 63;
constexpr unsigned kMaxLogLevels = 8;
// Entries are 1 to 65535 bytes, the most a bundle's be16 length prefix can say.
constexpr size_t kMaxEntrySize = 0xFFFF;
constexpr size_t kBundleLengthSize = 2;
constexpr size_t kMaxBundleSize = kTileWidth * (kBundleLengthSize + kMaxEntrySize);
static_assert(kMaxBundleSize == 16777472);

enum class TileKind : uint8_t {
  Hashes,
  Entries,
};

// TileId names one stored tile or entry bundle: its level (0 for bundles), its index within the
// level and its width (1 to 256 hashes or entries).
struct TileId {
  TileKind kind = TileKind::Hashes;
  uint32_t level = 0;
  uint64_t index = 0;
  uint32_t width = 0;

  bool operator==(const TileId&) const = default;
};

// is_valid_tile reports whether `tile` can be stored: a width of 1 to 256, a level of at most 63
// for hashes and of 0 for bundles. (Every index is possible in a path.)
[[nodiscard]] bool is_valid_tile(const TileId& tile);

// tile_capacity returns the most bytes `tile` can have: width × 32 for hashes (a tile has exactly
// that many), width × (2 + 65535) for a bundle.
size_t tile_capacity(const TileId& tile);

// tile_path returns the path of a valid tile below the log's prefix, without a leading slash:
// "tile/0/x001/x234/067.p/5", "tile/entries/000". Faults for an invalid tile.
std::string tile_path(const TileId& tile);

// leaf_hash returns the Merkle leaf hash SHA-256(0x00 ‖ entry) (RFC 6962, Section 2.1).
Hash leaf_hash(ByteView entry);

// empty_tree_root returns the root of the tree of no entries, SHA-256 of the empty string.
Hash empty_tree_root();

// tile_width returns the width of the level-`level` tile `index` in a log of `tree_size` entries
// (256, or the width of the rightmost, partial tile), or 0 when the log has no such tile.
uint32_t tile_width(uint64_t tree_size, uint32_t level, uint64_t index);

// parse_bundle splits an entry bundle that must hold exactly `width` entries, each be16(length)
// ‖ entry with a length of 1 to 65535, and nothing after them. The views point into `bundle`.
// Fails with MalformedBundle carrying `bundle_index`.
[[nodiscard]] Result<std::vector<ByteView>, TransparencyError> parse_bundle(ByteView bundle,
                                                                            uint32_t width,
                                                                            uint64_t bundle_index);

// TileSource reads the tiles a caller stores for its log.
class TileSource {
 public:
  virtual ~TileSource() = default;
  // read puts the tile's bytes at the front of `buffer`, which has tile_capacity(tile) bytes,
  // and returns how many it put there; ReadFailed when the store cannot give it.
  virtual Result<size_t, TransparencyError> read(const TileId& tile, MutableByteView buffer) = 0;
};

// TileSink takes the tiles to store.
class TileSink {
 public:
  virtual ~TileSink() = default;
  // write stores the tile's bytes; WriteFailed when the store cannot take them.
  virtual Status<TransparencyError> write(const TileId& tile, ByteView bytes) = 0;
};

// EntrySink takes the entries of a log as they are checked.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // entry takes the entry at `index`; WriteFailed stops the check.
  virtual Status<TransparencyError> entry(uint64_t index, ByteView entry) = 0;
};

}  // namespace nemb::transparency
