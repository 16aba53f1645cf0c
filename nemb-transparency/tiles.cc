#include "nemb-transparency/tiles.h"

#include <array>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::transparency {
namespace {

// append_index writes N in zero-padded groups of three digits, all but the last opened by "x".
void append_index(std::string& out, uint64_t index) {
  std::array<unsigned, 7> groups{};  // 2^64 - 1 has 20 digits: seven groups
  size_t count = 0;
  do {
    groups[count++] = static_cast<unsigned>(index % 1000);
    index /= 1000;
  } while (index != 0);
  for (size_t g = count; g-- > 0;) {
    if (g != 0) {
      out.push_back('x');
    }
    out.push_back(static_cast<char>('0' + groups[g] / 100));
    out.push_back(static_cast<char>('0' + groups[g] / 10 % 10));
    out.push_back(static_cast<char>('0' + groups[g] % 10));
    if (g != 0) {
      out.push_back('/');
    }
  }
}

}  // namespace

bool is_valid_tile(const TileId& tile) {
  if (tile.width == 0 || tile.width > kTileWidth) {
    return false;
  }
  switch (tile.kind) {
    case TileKind::Hashes:
      return tile.level <= kMaxTileLevel;
    case TileKind::Entries:
      return tile.level == 0;
  }
  return false;
}

size_t tile_capacity(const TileId& tile) {
  check(is_valid_tile(tile), "capacity of an invalid tile");
  const size_t per_item =
      tile.kind == TileKind::Hashes ? kHashSize : kBundleLengthSize + kMaxEntrySize;
  return tile.width * per_item;
}

std::string tile_path(const TileId& tile) {
  check(is_valid_tile(tile), "path of an invalid tile");
  std::string out = "tile/";
  if (tile.kind == TileKind::Entries) {
    out.append("entries");
  } else {
    out.append(std::to_string(tile.level));
  }
  out.push_back('/');
  append_index(out, tile.index);
  if (tile.width < kTileWidth) {
    out.append(".p/");
    out.append(std::to_string(tile.width));
  }
  return out;
}

Hash leaf_hash(ByteView entry) {
  // leaf = SHA-256(0x00 ‖ entry)
  crypto::Sha256 hash;
  const uint8_t prefix = 0x00;
  hash.update(ByteView(&prefix, 1));
  hash.update(entry);
  return hash.finish();
}

Hash empty_tree_root() { return crypto::sha256(ByteView()); }

uint32_t tile_width(uint64_t tree_size, uint32_t level, uint64_t index) {
  if (level >= kMaxLogLevels) {
    return 0;
  }
  // The level holds one hash for every 256^level entries.
  const uint64_t count = tree_size >> (kTileHeight * level);
  const uint64_t full_tiles = count / kTileWidth;
  if (index < full_tiles) {
    return kTileWidth;
  }
  if (index == full_tiles) {
    return static_cast<uint32_t>(count % kTileWidth);
  }
  return 0;
}

Result<std::vector<ByteView>, TransparencyError> parse_bundle(ByteView bundle, uint32_t width,
                                                              uint64_t bundle_index) {
  const auto malformed = [&] {
    return fail(TransparencyError::of(TransparencyErrorKind::MalformedBundle, bundle_index));
  };
  std::vector<ByteView> entries;
  entries.reserve(width);
  ByteReader reader(bundle);
  for (uint32_t i = 0; i < width; ++i) {
    const auto length = reader.read_be16();
    if (!length || *length == 0) {
      return malformed();
    }
    const auto entry = reader.take(*length);
    if (!entry) {
      return malformed();
    }
    entries.push_back(*entry);
  }
  if (!reader.at_end()) {
    return malformed();
  }
  return entries;
}

}  // namespace nemb::transparency
