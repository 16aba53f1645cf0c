#include "nemb-transparency/tile_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nemb-base/endian.h"
#include "nemb-transparency/tests/memory_store.h"
#include "nemb-transparency/tests/reference_tree.h"
#include "testing/hex.h"

namespace nemb::transparency {
namespace {

using test::Hex;
using test::MemoryStore;
using test::ReferenceTree;

// ---- The expected store, written from the tlog-tiles definition ----

// path_of writes "tile/<L or entries>/<N>[.p/<W>]": N zero-padded to whole groups of three
// digits, every group but the last opened by "x".
std::string path_of(bool entries, uint32_t level, uint64_t index, uint64_t width) {
  std::string digits = std::to_string(index);
  digits.insert(0, (3 - digits.size() % 3) % 3, '0');
  std::string n;
  for (size_t i = 0; i < digits.size(); i += 3) {
    n += (i + 3 < digits.size() ? "x" : "") + digits.substr(i, 3) +
         (i + 3 < digits.size() ? "/" : "");
  }
  std::string path = "tile/" + (entries ? std::string("entries") : std::to_string(level)) + "/" + n;
  if (width < 256) {
    path += ".p/" + std::to_string(width);
  }
  return path;
}

// mth is MTH(D[lo : lo+size]) over leaf hashes, straight from RFC 6962's recursive definition.
Hash mth(const std::vector<Hash>& leaves, uint64_t lo, uint64_t size) {
  if (size == 1) {
    return leaves[lo];
  }
  uint64_t k = 1;
  while (k * 2 < size) {
    k *= 2;
  }
  return test::node_hash_of(mth(leaves, lo, k), mth(leaves, lo + k, size - k));
}

// ExpectedLog computes the files of a log of given entries: the n-th tile at level l holds, for
// i from 0, MTH(D[(n·256 + i)·256^l : (n·256 + i + 1)·256^l]); a tile of a log of size s has
// floor(s / 256^l) − 256·n of them, at most 256; a bundle holds be16(len) ‖ entry for the entries
// of the level-0 tile of the same index.
class ExpectedLog {
 public:
  explicit ExpectedLog(const std::vector<Bytes>& entries) : entries_(entries) {
    for (const Bytes& e : entries) {
      leaves_.push_back(test::leaf_hash_of(e));
    }
    // The hash of level l at position p covers 256^l leaves; computed once per level.
    levels_.push_back(leaves_);
    for (uint64_t span = 256; span <= leaves_.size(); span *= 256) {
      std::vector<Hash> level;
      for (uint64_t p = 0; (p + 1) * span <= leaves_.size(); ++p) {
        level.push_back(mth(leaves_, p * span, span));
      }
      levels_.push_back(std::move(level));
    }
  }

  const std::vector<Hash>& leaves() const { return leaves_; }

  // files returns every file of the log of its first `size` entries.
  std::map<std::string, Bytes> files(uint64_t size) const {
    std::map<std::string, Bytes> out;
    uint64_t span = 1;
    for (uint32_t level = 0; span <= size; ++level, span *= 256) {
      const uint64_t count = size / span;  // hashes of this level
      for (uint64_t n = 0; n * 256 < count; ++n) {
        const uint64_t width = std::min<uint64_t>(256, count - n * 256);
        Bytes tile;
        for (uint64_t i = 0; i < width; ++i) {
          const Hash& h = levels_.at(level).at(n * 256 + i);
          tile.insert(tile.end(), h.begin(), h.end());
        }
        out[path_of(false, level, n, width)] = tile;
        if (level == 0) {
          Bytes bundle;
          for (uint64_t i = 0; i < width; ++i) {
            const Bytes& e = entries_[n * 256 + i];
            bundle.push_back(static_cast<uint8_t>(e.size() >> 8));
            bundle.push_back(static_cast<uint8_t>(e.size()));
            bundle.insert(bundle.end(), e.begin(), e.end());
          }
          out[path_of(true, 0, n, width)] = bundle;
        }
      }
    }
    return out;
  }

 private:
  const std::vector<Bytes>& entries_;
  std::vector<Hash> leaves_;
  std::vector<std::vector<Hash>> levels_;
};

// entry_of is the j-th test entry: be64(j) and a pattern, 1 to 200 bytes long (entry 300 has the
// largest size, 65535 bytes, and entry 5 a single byte).
Bytes entry_of(uint64_t j) {
  size_t size = 1 + (j * 37) % 200;
  if (j == 300) {
    size = kMaxEntrySize;
  }
  Bytes out(size);
  uint8_t be[8];
  store_be64(be, j);
  for (size_t i = 0; i < size; ++i) {
    out[i] = i < 8 ? be[i] : static_cast<uint8_t>(i * 13 + j);
  }
  return out;
}

std::vector<ByteView> views_of(const std::vector<Bytes>& entries, size_t from, size_t to) {
  std::vector<ByteView> out;
  for (size_t j = from; j < to; ++j) {
    out.emplace_back(entries[j]);
  }
  return out;
}

// The checkpoint sizes of the big log: every edge of levels 0, 1 and 2 is crossed on the way to
// the C2SP example's 70,000 entries.
constexpr uint64_t kSizes[] = {1, 2, 255, 256, 257, 511, 1000, 65535, 65536, 65537, 66000, 70000};
constexpr uint64_t kLogSize = 70000;

class TileLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    entries_ = new std::vector<Bytes>();
    for (uint64_t j = 0; j < kLogSize; ++j) {
      entries_->push_back(entry_of(j));
    }
    expected_ = new ExpectedLog(*entries_);
    store_ = new MemoryStore();
    roots_ = new std::map<uint64_t, Hash>();
    uint64_t size = 0;
    Hash root = empty_tree_root();
    for (const uint64_t next : kSizes) {
      const auto appended =
          append_entries(*store_, *store_, size, root, views_of(*entries_, size, next));
      ASSERT_TRUE(appended) << "appending up to " << next;
      root = *appended;
      size = next;
      (*roots_)[size] = root;
    }
  }
  static void TearDownTestSuite() {
    delete roots_;
    delete store_;
    delete expected_;
    delete entries_;
  }

  static std::vector<Bytes>* entries_;
  static ExpectedLog* expected_;
  static MemoryStore* store_;
  static std::map<uint64_t, Hash>* roots_;
};

std::vector<Bytes>* TileLog::entries_ = nullptr;
ExpectedLog* TileLog::expected_ = nullptr;
MemoryStore* TileLog::store_ = nullptr;
std::map<uint64_t, Hash>* TileLog::roots_ = nullptr;

TEST_F(TileLog, WritesExactlyTheTilesOfEveryCheckpoint) {
  // The store holds the files of every size a checkpoint was made at, and nothing else, each
  // written once.
  std::map<std::string, Bytes> expected;
  for (const uint64_t size : kSizes) {
    for (auto& [path, bytes] : expected_->files(size)) {
      expected[path] = bytes;
    }
  }
  EXPECT_TRUE(expected.count("tile/2/000.p/1") && expected.count("tile/1/001.p/17") &&
              expected.count("tile/0/273.p/112") && expected.count("tile/entries/273.p/112"));
  ASSERT_EQ(store_->files.size(), expected.size());
  for (const auto& [path, bytes] : expected) {
    SCOPED_TRACE(path);
    const auto found = store_->files.find(path);
    ASSERT_NE(found, store_->files.end());
    EXPECT_EQ(Hex(found->second), Hex(bytes));
    EXPECT_EQ(store_->write_counts[path], 1);
  }
}

TEST_F(TileLog, RootsAreThoseOfTheTree) {
  const ReferenceTree tree(expected_->leaves());
  for (const auto& [size, root] : *roots_) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Hex(root), Hex(tree.root(size)));
    const auto read = tree_root(*store_, kLogSize, size);
    ASSERT_TRUE(read);
    EXPECT_EQ(Hex(*read), Hex(root));
  }
  for (const uint64_t size : {3u, 128u, 4097u, 65791u, 65792u, 69999u}) {
    SCOPED_TRACE(size);
    const auto read = tree_root(*store_, kLogSize, size);
    ASSERT_TRUE(read);
    EXPECT_EQ(Hex(*read), Hex(tree.root(size)));
  }
  const auto empty = tree_root(*store_, kLogSize, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Hex(*empty), Hex(empty_tree_root()));
}

// Every proof verifies against the root of the tree built from the entries themselves; a valid
// proof is the only one there is (another would be a hash collision). Small trees are compared
// with the reference proofs hash for hash.
TEST_F(TileLog, ProofsAreThoseOfTheTree) {
  const ReferenceTree tree(expected_->leaves());
  const uint64_t sizes[] = {1, 2, 3, 255, 256, 257, 512, 513, 65535, 65536, 65537, 69999, 70000};
  std::map<uint64_t, Hash> roots;
  for (const uint64_t size : sizes) {
    roots[size] = roots_->count(size) ? roots_->at(size) : tree.root(size);
  }
  for (const uint64_t size : sizes) {
    for (const uint64_t index : {uint64_t{0}, uint64_t{1}, size / 2, size - 2, size - 1,
                                 uint64_t{255}, uint64_t{256}, uint64_t{65535}, uint64_t{65536}}) {
      if (index >= size) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "inclusion of " << index << " in " << size);
      const auto proof = prove_inclusion(*store_, kLogSize, index, size);
      ASSERT_TRUE(proof);
      EXPECT_EQ(Hex(proof->leaf_hash), Hex(expected_->leaves()[index]));
      EXPECT_TRUE(
          verify_inclusion(proof->hashes, index, size, expected_->leaves()[index], roots[size]));
      if (size <= 513) {
        const std::vector<Hash> reference = tree.inclusion_proof(index, size);
        EXPECT_EQ(proof->hashes, reference);
      }
    }
    for (const uint64_t old_size : sizes) {
      if (old_size > size) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "consistency from " << old_size << " to " << size);
      const auto proof = prove_consistency(*store_, kLogSize, old_size, size);
      ASSERT_TRUE(proof);
      EXPECT_TRUE(verify_consistency(*proof, old_size, size, roots[old_size], roots[size]));
      if (size <= 513 && old_size < size) {
        EXPECT_EQ(*proof, tree.consistency_proof(old_size, size));
      }
    }
  }
}

TEST_F(TileLog, CheckReadsEveryFileOnceAndHandsOutEveryEntry) {
  struct Collector final : EntrySink {
    Status<TransparencyError> entry(uint64_t index, ByteView entry) override {
      EXPECT_EQ(index, count);
      if (index < 3 || index == 300 || index + 1 == kLogSize) {
        EXPECT_EQ(Hex(entry), Hex(entry_of(index)));
      }
      ++count;
      return ok_status();
    }
    uint64_t count = 0;
  } collector;
  MemoryStore copy = *store_;
  copy.reads.clear();
  ASSERT_TRUE(check_log(copy, kLogSize, roots_->at(kLogSize), &collector));
  EXPECT_EQ(collector.count, kLogSize);
  // 274 level-0 tiles and their bundles, 2 level-1 tiles, 1 level-2 tile.
  EXPECT_EQ(copy.reads.size(), 274u * 2 + 2 + 1);
  const std::set<std::string> distinct = [&] {
    std::set<std::string> out;
    for (const TileId& t : copy.reads) {
      out.insert(tile_path(t));
    }
    return out;
  }();
  EXPECT_EQ(distinct.size(), copy.reads.size());

  // An older checkpoint's tiles are still all there.
  ASSERT_TRUE(check_log(copy, 65536, roots_->at(65536), nullptr));
  ASSERT_TRUE(check_log(copy, 1, roots_->at(1), nullptr));
}

// A store in which one file was changed fails the check with the kind and place it names.
TEST_F(TileLog, CheckFindsEveryChange) {
  enum class Change { Flip, Append, Truncate };
  struct Case {
    const char* name;
    std::string path;
    Change change;
    size_t at;
    TransparencyErrorKind kind;
    uint64_t position;
  };
  using Kind = TransparencyErrorKind;
  const Case cases[] = {
      {"an entry in a full bundle", "tile/entries/001", Change::Flip, 5, Kind::BundleMismatch, 256},
      {"a length in a full bundle", "tile/entries/000", Change::Flip, 0, Kind::MalformedBundle, 0},
      {"a byte after the partial bundle", "tile/entries/273.p/112", Change::Append, 0,
       Kind::MalformedBundle, 273},
      {"a leaf of a full level-0 tile", "tile/0/002", Change::Flip, 32 * 9, Kind::BundleMismatch,
       2 * 256 + 9},
      {"a hash of the full level-1 tile", "tile/1/000", Change::Flip, 32 * 7 + 3,
       Kind::TileMismatch, 7},
      {"a hash of the partial level-1 tile", "tile/1/001.p/17", Change::Flip, 32 * 16,
       Kind::TileMismatch, 256 + 16},
      {"the level-2 tile", "tile/2/000.p/1", Change::Flip, 31, Kind::TileMismatch, 0},
      {"a leaf of the partial level-0 tile", "tile/0/273.p/112", Change::Flip, 32 * 111,
       Kind::BundleMismatch, 273 * 256 + 111},
      {"a partial tile one byte short", "tile/1/001.p/17", Change::Truncate, 0, Kind::TileSize, 1},
      {"a full tile one byte short", "tile/0/005", Change::Truncate, 0, Kind::TileSize, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore copy = *store_;
    Bytes& file = copy.files.at(c.path);
    switch (c.change) {
      case Change::Flip:
        file.at(c.at) ^= 0x01;
        break;
      case Change::Append:
        file.push_back(0);
        break;
      case Change::Truncate:
        file.pop_back();
        break;
    }
    const auto checked = check_log(copy, kLogSize, roots_->at(kLogSize), nullptr);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, c.kind);
    EXPECT_EQ(checked.error().first, c.position);
  }

  // A root that is not the store's, and a store that lacks a file.
  Hash other = roots_->at(kLogSize);
  other[0] ^= 1;
  const auto wrong_root = check_log(*store_, kLogSize, other, nullptr);
  ASSERT_FALSE(wrong_root);
  EXPECT_EQ(wrong_root.error().kind, TransparencyErrorKind::RootMismatch);
  MemoryStore missing = *store_;
  missing.files.erase("tile/0/100");
  const auto unread = check_log(missing, kLogSize, roots_->at(kLogSize), nullptr);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().kind, TransparencyErrorKind::ReadFailed);
}

// ---- Appending: verify first, and what a failed write leaves ----

TEST(AppendEntries, RefusesAStoreThatIsNotTheCallersState) {
  std::vector<Bytes> entries;
  for (uint64_t j = 0; j < 600; ++j) {
    entries.push_back(entry_of(j));
  }
  MemoryStore store;
  const auto root = append_entries(store, store, 0, empty_tree_root(), views_of(entries, 0, 300));
  ASSERT_TRUE(root);
  const ReferenceTree tree(ExpectedLog(entries).leaves());
  const std::vector<ByteView> more = views_of(entries, 300, 310);

  struct Case {
    const char* name;
    uint64_t tree_size;
    Hash root;
    std::string changed_path;  // byte 5 of this file is flipped first
    TransparencyErrorKind kind;
  };
  Hash other_root = *root;
  other_root[31] ^= 0x80;
  const Case cases[] = {
      {"another root", 300, other_root, "", TransparencyErrorKind::RootMismatch},
      {"an older size with its own root", 299, tree.root(299), "",
       TransparencyErrorKind::ReadFailed},
      {"the root of a smaller tree", 300, tree.root(256), "", TransparencyErrorKind::RootMismatch},
      {"a changed partial bundle", 300, *root, "tile/entries/001.p/44",
       TransparencyErrorKind::BundleMismatch},
      {"a changed partial tile", 300, *root, "tile/1/000.p/1", TransparencyErrorKind::RootMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore copy = store;
    copy.written.clear();
    if (!c.changed_path.empty()) {
      copy.files.at(c.changed_path).at(5) ^= 1;
    }
    const auto appended = append_entries(copy, copy, c.tree_size, c.root, more);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().kind, c.kind);
    EXPECT_TRUE(copy.written.empty());
  }
}

TEST(AppendEntries, ChecksEntriesAndSizeBeforeReadingAnything) {
  const Bytes one(1, 'a');
  const Bytes largest(kMaxEntrySize, 'b');
  const Bytes too_large(kMaxEntrySize + 1, 'c');
  const Bytes empty;
  struct Case {
    const char* name;
    std::vector<ByteView> batch;
    uint64_t tree_size;
    TransparencyErrorKind kind;
    uint64_t position;
  };
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  const Case cases[] = {
      {"an empty entry", {one, empty}, 0, TransparencyErrorKind::EntrySize, 1},
      {"an entry above 65535 bytes",
       {largest, one, too_large},
       0,
       TransparencyErrorKind::EntrySize,
       2},
      {"a log that would pass 2^64 - 1 entries",
       {one, one},
       most - 1,
       TransparencyErrorKind::SizeOutOfRange,
       most - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    const auto appended = append_entries(store, store, c.tree_size, empty_tree_root(), c.batch);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().kind, c.kind);
    EXPECT_EQ(appended.error().first, c.position);
    EXPECT_TRUE(store.reads.empty());
  }
  // At the limits: one entry of each boundary size is taken.
  MemoryStore store;
  EXPECT_TRUE(
      append_entries(store, store, 0, empty_tree_root(), std::vector<ByteView>{one, largest}));
}

TEST(AppendEntries, WithoutEntriesOnlyChecks) {
  std::vector<Bytes> entries;
  for (uint64_t j = 0; j < 5; ++j) {
    entries.push_back(entry_of(j));
  }
  MemoryStore store;
  const auto root = append_entries(store, store, 0, empty_tree_root(), views_of(entries, 0, 5));
  ASSERT_TRUE(root);
  store.written.clear();
  const auto again = append_entries(store, store, 5, *root, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(Hex(*again), Hex(*root));
  EXPECT_TRUE(store.written.empty());
  const auto empty = append_entries(store, store, 0, empty_tree_root(), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(Hex(*empty), Hex(empty_tree_root()));
}

// A write that fails part of the way leaves files that belong to no checkpoint; appending again
// from the same state gives exactly the store an undisturbed append gives.
TEST(AppendEntries, AFailedWriteIsRepairedByTheNextAppend) {
  std::vector<Bytes> entries;
  for (uint64_t j = 0; j < 1200; ++j) {
    entries.push_back(entry_of(j));
  }
  MemoryStore base;
  const auto root = append_entries(base, base, 0, empty_tree_root(), views_of(entries, 0, 100));
  ASSERT_TRUE(root);

  MemoryStore undisturbed = base;
  const auto expected_root =
      append_entries(undisturbed, undisturbed, 100, *root, views_of(entries, 100, 1200));
  ASSERT_TRUE(expected_root);
  const size_t writes = undisturbed.written.size() - base.written.size();
  ASSERT_GT(writes, 8u);

  for (size_t fail_at = 0; fail_at < writes; ++fail_at) {
    SCOPED_TRACE(fail_at);
    MemoryStore store = base;
    store.writes_left = fail_at;
    const auto failed = append_entries(store, store, 100, *root, views_of(entries, 100, 1200));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, TransparencyErrorKind::WriteFailed);
    // The old state is intact: a check at the old size passes.
    EXPECT_TRUE(check_log(store, 100, *root, nullptr));
    store.writes_left.reset();
    const auto retried = append_entries(store, store, 100, *root, views_of(entries, 100, 1200));
    ASSERT_TRUE(retried);
    EXPECT_EQ(Hex(*retried), Hex(*expected_root));
    EXPECT_EQ(store.files, undisturbed.files);
  }
}

// ---- Reads of the proofs in a log of 1,000,000 entries ----

// SyntheticStore serves every tile of a log of any size with made-up hashes of the right width,
// and counts the reads; enough to see which tiles a proof reads.
class SyntheticStore final : public TileSource {
 public:
  explicit SyntheticStore(uint64_t tree_size) : tree_size_(tree_size) {}
  Result<size_t, TransparencyError> read(const TileId& tile, MutableByteView buffer) override {
    EXPECT_EQ(tile.kind, TileKind::Hashes);
    EXPECT_EQ(tile.width, tile_width(tree_size_, tile.level, tile.index));
    reads.push_back(tile);
    const size_t size = tile.width * kHashSize;
    for (size_t i = 0; i < size; ++i) {
      buffer[i] = static_cast<uint8_t>(i ^ tile.index ^ (tile.level << 5));
    }
    return size;
  }
  std::vector<TileId> reads;

 private:
  uint64_t tree_size_;
};

TEST(TileReads, AnInclusionProofReadsAtMostTwoTilesPerLevel) {
  const uint64_t n = 1000000;
  std::vector<std::pair<uint64_t, uint64_t>> cases;  // (index, size)
  for (uint64_t index = 0; index < n; index += 4999) {
    cases.emplace_back(index, n);
  }
  for (const uint64_t size : {uint64_t{1}, uint64_t{256}, uint64_t{65537}, uint64_t{999999}}) {
    cases.emplace_back(0, size);
    cases.emplace_back(size - 1, size);
  }
  for (const auto& [index, size] : cases) {
    SCOPED_TRACE(testing::Message() << index << " in " << size);
    SyntheticStore store(n);
    ASSERT_TRUE(prove_inclusion(store, n, index, size));
    std::set<std::pair<uint32_t, uint64_t>> distinct;
    std::map<uint32_t, int> per_level;
    for (const TileId& t : store.reads) {
      distinct.emplace(t.level, t.index);
      ++per_level[t.level];
    }
    EXPECT_EQ(distinct.size(), store.reads.size());
    for (const auto& [level, count] : per_level) {
      EXPECT_LE(count, 2) << "level " << level;
    }
  }
}

TEST(TileReads, AConsistencyProofReadsAtMostThreeTilesPerLevel) {
  const uint64_t n = 1000000;
  for (uint64_t old_size = 1; old_size < n; old_size = old_size * 3 + 7) {
    for (const uint64_t new_size : {old_size + 1, old_size + 300, n}) {
      SCOPED_TRACE(testing::Message() << old_size << " to " << new_size);
      SyntheticStore store(n);
      ASSERT_TRUE(prove_consistency(store, n, old_size, std::min(new_size, n)));
      std::map<uint32_t, int> per_level;
      for (const TileId& t : store.reads) {
        ++per_level[t.level];
      }
      for (const auto& [level, count] : per_level) {
        EXPECT_LE(count, 3) << "level " << level;
      }
    }
  }
}

TEST(TileReads, ARootReadsAtMostOneTilePerLevel) {
  const uint64_t n = 1000000;
  for (const uint64_t size :
       {uint64_t{1}, uint64_t{255}, uint64_t{256}, uint64_t{65791}, uint64_t{999999}, n}) {
    SCOPED_TRACE(size);
    SyntheticStore store(n);
    ASSERT_TRUE(tree_root(store, n, size));
    std::map<uint32_t, int> per_level;
    for (const TileId& t : store.reads) {
      ++per_level[t.level];
    }
    for (const auto& [level, count] : per_level) {
      EXPECT_EQ(count, 1) << "level " << level;
    }
  }
}

TEST(TileReads, SizesBeyondTheLogAreRefused) {
  SyntheticStore store(1000);
  const auto inclusion = [&](uint64_t index, uint64_t size) -> std::optional<TransparencyError> {
    const auto proof = prove_inclusion(store, 1000, index, size);
    return proof ? std::nullopt : std::optional(proof.error());
  };
  const auto consistency = [&](uint64_t m, uint64_t n) -> std::optional<TransparencyError> {
    const auto proof = prove_consistency(store, 1000, m, n);
    return proof ? std::nullopt : std::optional(proof.error());
  };
  struct Case {
    const char* name;
    std::optional<TransparencyError> error;
    uint64_t position;
  };
  const Case cases[] = {
      {"an index at the size", inclusion(10, 10), 10},
      {"a size beyond the log", inclusion(0, 1001), 1001},
      {"an index in an empty tree", inclusion(0, 0), 0},
      {"consistency from 0", consistency(0, 5), 0},
      {"consistency from a larger size", consistency(6, 5), 6},
      {"consistency to beyond the log", consistency(5, 1001), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.error.has_value());
    EXPECT_EQ(c.error->kind, TransparencyErrorKind::SizeOutOfRange);
    EXPECT_EQ(c.error->first, c.position);
  }
  const auto root = tree_root(store, 1000, 1001);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().kind, TransparencyErrorKind::SizeOutOfRange);
  EXPECT_TRUE(store.reads.empty());
}

}  // namespace
}  // namespace nemb::transparency
