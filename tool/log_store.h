// Transparency logs as the tool keeps and reads them: a log's folder of static files (its signed
// checkpoint, and its tiles and entry bundles at the paths the library names), read from the
// folder or from the URL prefix a web server serves it at, and grown under the folder's lock,
// with a record of each add that an interrupted one leaves for the next to finish. The library
// computes and checks every byte; nothing here knows the tiles' arithmetic or layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "bytes.h"

namespace nemb_tool {

// kMaxLogBatchBytes is the most bytes of entries one add takes, so that a mistaken input (a disk
// image given to --lines) ends with a message rather than with the memory.
inline constexpr size_t kMaxLogBatchBytes = size_t{256} << 20;

// LogSource reads a log's checkpoint and tiles from its folder or its URL prefix, for the
// library's read callback. It remembers the last tile of each level and the last entry bundle
// asked for, so that a failed check can name the files it was looking at.
class LogSource {
 public:
  explicit LogSource(std::string where);
  LogSource(const LogSource&) = delete;
  LogSource& operator=(const LogSource&) = delete;
  virtual ~LogSource();

  // where is the folder or URL prefix as messages show it.
  const std::string& where() const { return where_; }
  // name_of names a file of the log in messages: a path below the log, or a tile.
  std::string name_of(std::string_view path) const;
  std::string name_of(const NembTile& tile) const;
  // is_folder is true for a log read from its folder.
  virtual bool is_folder() const = 0;

  // checkpoint returns the log's checkpoint text, unverified; a failure ends the command.
  Bytes checkpoint();

  // read is a NembTileReadCallback on a LogSource.
  static int32_t read(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity,
                      size_t* got) noexcept;

  // failure is the message of the last failed read (or write).
  const std::string& failure() const { return failure_; }

  // last_hashes is the last tile of hashes asked for at `level`, last_bundle the last entry
  // bundle, last_read the last of either.
  const std::optional<NembTile>& last_hashes(uint32_t level) const;
  const std::optional<NembTile>& last_bundle() const { return last_bundle_; }
  const std::optional<NembTile>& last_read() const { return last_read_; }

 protected:
  // fetch reads the file at `path` below the log into `buf` (at most `capacity` bytes) and sets
  // *got; returns what went wrong, or an empty string. `fresh` asks caches on the way not to
  // answer from what they kept.
  virtual std::string fetch(const std::string& path, uint8_t* buf, size_t capacity, size_t* got,
                            bool fresh) = 0;

  std::string failure_;

 private:
  std::string where_;
  std::array<std::optional<NembTile>, NEMB_MAX_TLOG_TILE_LEVEL + 1> last_hashes_;
  std::optional<NembTile> last_bundle_;
  std::optional<NembTile> last_read_;
};

// open_log_source opens a log folder, or an http:// or https:// URL prefix.
std::unique_ptr<LogSource> open_log_source(const std::string& where);

// LogKey is what a log is checked against: its name and its identity's hybrid public key.
struct LogKey {
  std::string name;
  Bytes public_key;
};

// TreeHead is what a verified checkpoint commits to, with its text.
struct TreeHead {
  uint64_t size = 0;
  std::vector<uint8_t> root;
  Bytes text;
};

// verify_checkpoint checks a checkpoint text with the log's key and returns its tree head; a
// refusal ends the command, saying what it means: `what` names the checkpoint in messages, and
// `signer` the key that should have signed it.
TreeHead verify_checkpoint(Bytes text, const LogKey& key, const std::string& what,
                           const std::string& signer = "this log key");

// explain_check ends the command with the first file of the source that a failed
// nemb_tlog_check (with `detail`) found wrong. `checked` is the number of entries the check had
// handed on before it failed.
[[noreturn]] void explain_check(LogSource& source, const TreeHead& head, const LogKey& key,
                                const NembDetail& detail, uint64_t checked);

// holds_log is true when the folder `dir` holds a log, or the remains of one (a checkpoint, the
// record of an add, tiles).
bool holds_log(const std::string& dir);

// create_log makes the empty log named `origin` in the folder `dir` (made if it does not exist),
// signed by `identity`, with the Ed25519 line on every checkpoint when `ed25519`. A folder that
// holds a log is refused.
void create_log(const std::string& dir, const std::string& origin,
                const NembSigningIdentity* identity, bool ed25519);

class LogFolder;

// LogAppender adds entries to the log in a folder, for nemb log add and every command that
// publishes entries in a log.
class LogAppender {
 public:
  // The constructor opens the folder and refuses one that holds no log; nothing is locked yet,
  // so that a passphrase can be asked before the log is held.
  explicit LogAppender(const std::string& dir);
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;
  ~LogAppender();

  // append takes the log's exclusive lock (waiting for another add that holds it), verifies the
  // checkpoint with the identity's key (`identity_name` names it in messages), finishes an add
  // that was interrupted, then appends `entries` (1 to 65535 bytes each): the new tiles and
  // bundles, each through a temporary file renamed into place, then the new signed checkpoint.
  // The entries are recorded in the folder's `pending` before any tile is written and the record
  // is removed after the checkpoint, so that a kill at any moment leaves a log that checks at the
  // old or the new checkpoint and the next add completes the same batch with the same bytes.
  // Returns the index of the first entry; with no entries, the log's size. The lock is held until
  // the appender ends.
  uint64_t append(const NembSigningIdentity* identity, const std::string& identity_name,
                  const std::vector<ByteView>& entries);

 private:
  std::unique_ptr<LogFolder> folder_;
};

}  // namespace nemb_tool
