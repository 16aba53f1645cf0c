// A tile store in memory for the tests: the files of a log by path, as a static file server
// would hold them, with counts of what is read and written and switches that make reads or
// writes fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-transparency/tiles.h"

namespace nemb::test {

class MemoryStore final : public transparency::TileSource, public transparency::TileSink {
 public:
  Result<size_t, transparency::TransparencyError> read(const transparency::TileId& tile,
                                                       MutableByteView buffer) override {
    reads.push_back(tile);
    const auto found = files.find(transparency::tile_path(tile));
    if (fail_reads || found == files.end() || found->second.size() > buffer.size()) {
      return fail(
          transparency::TransparencyError::of(transparency::TransparencyErrorKind::ReadFailed));
    }
    std::copy(found->second.begin(), found->second.end(), buffer.begin());
    return found->second.size();
  }

  Status<transparency::TransparencyError> write(const transparency::TileId& tile,
                                                ByteView bytes) override {
    if (writes_left && (*writes_left)-- == 0) {
      return fail(
          transparency::TransparencyError::of(transparency::TransparencyErrorKind::WriteFailed));
    }
    const std::string path = transparency::tile_path(tile);
    files[path] = Bytes(bytes.begin(), bytes.end());
    ++write_counts[path];
    written.push_back(tile);
    return ok_status();
  }

  // reads_at counts the reads of tiles of hashes at `level`.
  size_t reads_at(uint32_t level) const {
    return static_cast<size_t>(std::count_if(reads.begin(), reads.end(), [&](const auto& t) {
      return t.kind == transparency::TileKind::Hashes && t.level == level;
    }));
  }

  std::map<std::string, Bytes> files;
  std::map<std::string, int> write_counts;
  std::vector<transparency::TileId> reads;
  std::vector<transparency::TileId> written;
  bool fail_reads = false;
  // When set, that many writes succeed and the next one fails.
  std::optional<size_t> writes_left;
};

}  // namespace nemb::test
