#include "nemb-transparency/tiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nemb-base/fault.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::transparency {
namespace {

using test::Hex;

TEST(TilePath, FollowsTheTlogTilesLayout) {
  struct Case {
    TileKind kind;
    uint32_t level;
    uint64_t index;
    uint32_t width;
    const char* path;
  };
  const Case cases[] = {
      {TileKind::Hashes, 0, 0, 256, "tile/0/000"},
      {TileKind::Hashes, 0, 0, 1, "tile/0/000.p/1"},
      {TileKind::Hashes, 1, 5, 17, "tile/1/005.p/17"},
      {TileKind::Hashes, 2, 999, 255, "tile/2/999.p/255"},
      {TileKind::Hashes, 0, 1000, 256, "tile/0/x001/000"},
      {TileKind::Hashes, 3, 1234067, 256, "tile/3/x001/x234/067"},
      {TileKind::Hashes, 63, 7, 256, "tile/63/007"},
      {TileKind::Hashes, 0, std::numeric_limits<uint64_t>::max(), 256,
       "tile/0/x018/x446/x744/x073/x709/x551/615"},
      {TileKind::Entries, 0, 0, 256, "tile/entries/000"},
      {TileKind::Entries, 0, 273, 112, "tile/entries/273.p/112"},
      {TileKind::Entries, 0, 1000000, 3, "tile/entries/x001/x000/000.p/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TileId tile{c.kind, c.level, c.index, c.width};
    ASSERT_TRUE(is_valid_tile(tile));
    EXPECT_EQ(tile_path(tile), c.path);
  }
}

TEST(TilePath, OnlyStorableTilesHaveOne) {
  const TileId invalid[] = {
      {TileKind::Hashes, 0, 0, 0},  {TileKind::Hashes, 0, 0, 257}, {TileKind::Hashes, 64, 0, 1},
      {TileKind::Entries, 1, 0, 1}, {TileKind::Entries, 0, 0, 0},
  };
  for (const TileId& tile : invalid) {
    EXPECT_FALSE(is_valid_tile(tile));
    EXPECT_THROW(static_cast<void>(tile_path(tile)), InternalFault);
  }
  EXPECT_EQ(tile_capacity({TileKind::Hashes, 2, 0, 17}), 17u * 32);
  EXPECT_EQ(tile_capacity({TileKind::Entries, 0, 0, 256}), kMaxBundleSize);
}

TEST(TileWidth, IsTheWidthOfEachLevelsTiles) {
  // The C2SP example: 70,000 entries are 273 full level-0 tiles and one of 112, one full
  // level-1 tile and one of 17, and one level-2 tile of 1.
  EXPECT_EQ(tile_width(70000, 0, 272), 256u);
  EXPECT_EQ(tile_width(70000, 0, 273), 112u);
  EXPECT_EQ(tile_width(70000, 0, 274), 0u);
  EXPECT_EQ(tile_width(70000, 1, 0), 256u);
  EXPECT_EQ(tile_width(70000, 1, 1), 17u);
  EXPECT_EQ(tile_width(70000, 2, 0), 1u);
  EXPECT_EQ(tile_width(70000, 3, 0), 0u);
  // 256 entries: a full level-0 tile and a level-1 tile of 1; no partial level-0 tile.
  EXPECT_EQ(tile_width(256, 0, 0), 256u);
  EXPECT_EQ(tile_width(256, 0, 1), 0u);
  EXPECT_EQ(tile_width(256, 1, 0), 1u);
  EXPECT_EQ(tile_width(0, 0, 0), 0u);
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(tile_width(most, 7, 0), 255u);
  EXPECT_EQ(tile_width(most, 8, 0), 0u);
}

TEST(LeafHash, MatchesTheRfc6962Tree) {
  NEMB_REQUIRE_VECTORS();
  size_t leaves = 0;
  for (auto& v : test::read_vectors("merkle_rfc6962_reference_tree.txt")) {
    SCOPED_TRACE(v.where());
    if (v.word("kind") == "leaf") {
      v.ignore({"index"});
      EXPECT_EQ(Hex(leaf_hash(v.bytes("leaf"))), Hex(v.bytes("leaf_hash")));
      ++leaves;
    } else {
      v.ignore({"tree_size", "root"});
    }
  }
  EXPECT_EQ(leaves, 8u);
  EXPECT_EQ(
      Hex(empty_tree_root()),
      Hex(test::from_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")));
}

TEST(ParseBundle, ReadsExactlyItsWidthOfEntries) {
  // Entries "a", "bc" and one of 65535 bytes.
  Bytes bundle = {0x00, 0x01, 'a', 0x00, 0x02, 'b', 'c', 0xFF, 0xFF};
  bundle.resize(bundle.size() + 0xFFFF, 0x5A);
  const auto entries = parse_bundle(bundle, 3, 7);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(as_text((*entries)[0]), "a");
  EXPECT_EQ(as_text((*entries)[1]), "bc");
  EXPECT_EQ((*entries)[2].size(), 0xFFFFu);

  struct Case {
    const char* name;
    Bytes bundle;
    uint32_t width;
  };
  const Case malformed[] = {
      {"fewer entries than the width", {0x00, 0x01, 'a'}, 2},
      {"more entries than the width", {0x00, 0x01, 'a', 0x00, 0x01, 'b'}, 1},
      {"a byte after the last entry", {0x00, 0x01, 'a', 0x00}, 1},
      {"an empty entry", {0x00, 0x00, 0x00, 0x01, 'a'}, 2},
      {"an entry cut short", {0x00, 0x03, 'a', 'b'}, 1},
      {"a length prefix cut short", {0x00, 0x01, 'a', 0x00}, 2},
      {"nothing", {}, 1},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_bundle(c.bundle, c.width, 42);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, TransparencyErrorKind::MalformedBundle);
    EXPECT_EQ(parsed.error().first, 42u);
  }
}

}  // namespace
}  // namespace nemb::transparency
