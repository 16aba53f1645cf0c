// Reading a tile store that an attacker may have changed. The input gives a log's entries (each a
// length byte and that many bytes, 1 to 256), the size after which they are appended in a second
// batch, and one byte of one stored file to change. A sound store checks against its root and
// accepts further entries; with any byte changed, the check fails, and so does an append where
// it reads the changed file; the tiles are read without a fault either way.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-transparency/tile_log.h"
#include "nemb-transparency/tiles.h"

namespace {

namespace tr = nemb::transparency;

class Store final : public tr::TileSource, public tr::TileSink {
 public:
  nemb::Result<size_t, tr::TransparencyError> read(const tr::TileId& tile,
                                                   nemb::MutableByteView buffer) override {
    const auto found = files.find(tr::tile_path(tile));
    if (found == files.end() || found->second.size() > buffer.size()) {
      return nemb::fail(tr::TransparencyError::of(tr::TransparencyErrorKind::ReadFailed));
    }
    std::copy(found->second.begin(), found->second.end(), buffer.begin());
    return found->second.size();
  }
  nemb::Status<tr::TransparencyError> write(const tr::TileId& tile, nemb::ByteView bytes) override {
    files[tr::tile_path(tile)] = nemb::Bytes(bytes.begin(), bytes.end());
    return nemb::ok_status();
  }
  std::map<std::string, nemb::Bytes> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nemb::ByteReader reader(nemb::ByteView(data, size));
  const auto split = reader.read_be16();
  const auto file_choice = reader.read_be16();
  const auto offset = reader.read_be16();
  const auto flip = reader.read_u8();
  if (!split || !file_choice || !offset || !flip) {
    return 0;
  }
  std::vector<nemb::ByteView> entries;
  while (!reader.at_end()) {
    const size_t length = size_t{*reader.read_u8()} + 1;
    const auto entry = reader.take(length);
    if (!entry) {
      break;
    }
    entries.push_back(*entry);
  }
  if (entries.empty()) {
    return 0;
  }
  const size_t first = *split % (entries.size() + 1);

  Store store;
  const auto middle =
      tr::append_entries(store, store, 0, tr::empty_tree_root(), std::span(entries).first(first));
  nemb::check(middle.ok(), "appending to an empty store succeeds");
  const auto root =
      tr::append_entries(store, store, first, *middle, std::span(entries).subspan(first));
  nemb::check(root.ok(), "appending to a sound store succeeds");
  const uint64_t tree_size = entries.size();
  nemb::check(tr::check_log(store, tree_size, *root, nullptr).ok(), "a sound store checks");
  const auto read_root = tr::tree_root(store, tree_size, tree_size);
  nemb::check(read_root.ok() && *read_root == *root, "the tiles give the root");

  // Change one byte of one file of the final size (a file that only older sizes need is not read
  // at this size).
  Store changed = store;
  std::vector<std::string> current;
  for (uint32_t level = 0; level < tr::kMaxLogLevels; ++level) {
    for (uint64_t index = 0; tr::tile_width(tree_size, level, index) != 0; ++index) {
      const uint32_t width = tr::tile_width(tree_size, level, index);
      current.push_back(tr::tile_path({tr::TileKind::Hashes, level, index, width}));
      if (level == 0) {
        current.push_back(tr::tile_path({tr::TileKind::Entries, 0, index, width}));
      }
    }
  }
  nemb::Bytes& file = changed.files.at(current[*file_choice % current.size()]);
  const uint8_t mask = *flip == 0 ? 1 : *flip;
  file[*offset % file.size()] ^= mask;
  const auto checked = tr::check_log(changed, tree_size, *root, nullptr);
  nemb::check(!checked.ok(), "a changed byte fails the check");

  // The other readers meet the changed store without a fault.
  static_cast<void>(tr::append_entries(changed, changed, tree_size, *root, entries));
  static_cast<void>(tr::prove_inclusion(changed, tree_size, tree_size - 1, tree_size));
  static_cast<void>(tr::prove_consistency(changed, tree_size, 1, tree_size));
  static_cast<void>(tr::tree_root(changed, tree_size, tree_size / 2));
  return 0;
}
