// A log's folder and the sources it is read from: reading tiles from a folder or over HTTP,
// writing them through temporary files under the folder's lock, the record of an add in progress,
// and what a failed check means for the files it read.
#include "log_store.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "http.h"
#include "support.h"

namespace nemb_tool {

namespace {

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + strerror(error);
}

// reason_of returns the library's text for a failure's reason.
std::string reason_of(const NembDetail& detail) { return nemb_reason_message(detail.reason); }

std::string hex_of(const std::vector<uint8_t>& bytes) { return to_hex(bytes); }

std::vector<uint8_t> copy_of(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

ByteView bytes_of(std::string_view text) {
  return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// tile_path returns the path of a tile or entry bundle below the log's prefix.
std::string tile_path(const NembTile& tile) {
  Buffer path;
  check(nemb_tlog_tile_path(&tile, path.out(), nullptr), "cannot name a tile");
  return std::string(path.text());
}

// origin_line returns a checkpoint's first line, the log's name it claims; only messages and the
// signature check that follows rely on it.
std::string origin_line(std::string_view text) {
  const size_t end = text.find('\n');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end));
}

}  // namespace

// ---- Where a log is read from ----

LogSource::LogSource(std::string where) : where_(std::move(where)) {}

LogSource::~LogSource() = default;

std::string LogSource::name_of(std::string_view path) const {
  return where_ + "/" + std::string(path);
}

std::string LogSource::name_of(const NembTile& tile) const { return name_of(tile_path(tile)); }

Bytes LogSource::checkpoint() {
  std::vector<uint8_t> buffer(NEMB_MAX_CHECKPOINT_BYTES);
  size_t got = 0;
  const std::string error = fetch("checkpoint", buffer.data(), buffer.size(), &got, /*fresh=*/true);
  if (!error.empty()) {
    fail("cannot read " + name_of("checkpoint") + ": " + error);
  }
  return Bytes(ByteView(buffer.data(), got));
}

int32_t LogSource::read(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity,
                        size_t* got) noexcept {
  auto& source = *static_cast<LogSource*>(ctx);
  try {
    source.last_read_ = *tile;
    if (tile->kind == NEMB_TILE_ENTRIES) {
      source.last_bundle_ = *tile;
    } else if (tile->level < source.last_hashes_.size()) {
      source.last_hashes_[tile->level] = *tile;
    }
    const std::string path = tile_path(*tile);
    const std::string error = source.fetch(path, buf, capacity, got, /*fresh=*/false);
    if (!error.empty()) {
      source.failure_ = "cannot read " + source.name_of(path) + ": " + error;
      return 1;
    }
    return 0;
  } catch (const Failure& failure) {
    source.failure_ = failure.message;
  } catch (...) {
    source.failure_ = "cannot read " + source.where() + ": out of memory";
  }
  return 1;
}

const std::optional<NembTile>& LogSource::last_hashes(uint32_t level) const {
  static const std::optional<NembTile> kNone;
  return level < last_hashes_.size() ? last_hashes_[level] : kNone;
}

namespace {

// read_at reads the whole file `path` below the folder `folder_fd` into `buf` and sets *got; an
// empty string on success, else what went wrong. A file longer than `capacity` is refused.
std::string read_at(int folder_fd, const std::string& path, uint8_t* buf, size_t capacity,
                    size_t* got) {
  const int fd = openat(folder_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return strerror(errno);
  }
  const FileDescriptor owned(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return "not a regular file";
  }
  size_t done = 0;
  while (true) {
    uint8_t extra = 0;
    uint8_t* into = done < capacity ? buf + done : &extra;
    const size_t room = done < capacity ? capacity - done : 1;
    const ssize_t count = ::read(fd, into, room);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return strerror(errno);
    }
    if (count == 0) {
      break;
    }
    if (into == &extra) {
      return "longer than " + std::to_string(capacity) + " bytes";
    }
    done += static_cast<size_t>(count);
  }
  *got = done;
  return "";
}

// FolderSource reads a log from its folder.
class FolderSource : public LogSource {
 public:
  explicit FolderSource(const std::string& path) : LogSource(shown(path)) {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      fail(system_error("cannot open the log folder " + shown(path), errno));
    }
  }
  ~FolderSource() override { close(fd_); }

  int fd() const { return fd_; }
  bool is_folder() const override { return true; }

 protected:
  std::string fetch(const std::string& path, uint8_t* buf, size_t capacity, size_t* got,
                    bool /*fresh*/) override {
    return read_at(fd_, path, buf, capacity, got);
  }

 private:
  int fd_ = -1;
};

// UrlSource reads a log from the URL prefix it is served at, as a tlog-tiles client: the
// checkpoint first, then only the tiles that its verified tree size names.
class UrlSource final : public LogSource {
 public:
  explicit UrlSource(const std::string& prefix) : LogSource(without_slashes(prefix)) {}
  bool is_folder() const override { return false; }

 protected:
  std::string fetch(const std::string& path, uint8_t* buf, size_t capacity, size_t* got,
                    bool fresh) override {
    return http_.get(name_of(path), buf, capacity, got, fresh);
  }

 private:
  static std::string without_slashes(std::string prefix) {
    while (!prefix.empty() && prefix.back() == '/') {
      prefix.pop_back();
    }
    return prefix;
  }

  HttpClient http_;
};

}  // namespace

std::unique_ptr<LogSource> open_log_source(const std::string& where) {
  if (is_url(where)) {
    return std::make_unique<UrlSource>(where);
  }
  return std::make_unique<FolderSource>(where);
}

// ---- Checkpoints ----

TreeHead verify_checkpoint(Bytes text, const LogKey& key, const std::string& what,
                           const std::string& signer) {
  TreeHead head;
  Buffer root;
  const int32_t code =
      nemb_checkpoint_verify(text.data(), text.size(), key.name.c_str(), key.public_key.data(),
                             key.public_key.size(), &head.size, root.out());
  if (code == NEMB_OK) {
    head.root = copy_of(root.view());
    head.text = std::move(text);
    return head;
  }
  std::string meaning;
  switch (code) {
    case NEMB_ERR_NOT_KEY_FILE:
      fail(explained("the log key is not a signature public key", code));
    case NEMB_ERR_MALFORMED:
      meaning = what + " is not a checkpoint in its canonical form";
      break;
    case NEMB_ERR_AUTHENTICATION: {
      const std::string origin = origin_line(text.text());
      meaning = origin != key.name && looks_like_text(bytes_of(origin))
                    ? what + " is the checkpoint of another log, " + shown(origin) + ", not " +
                          shown(key.name)
                    : what + " is not signed by " + signer;
      break;
    }
    default:
      check(code, "cannot verify " + what);
  }
  fail(explained(meaning, code));
}

// ---- Writing a log's folder ----

namespace {

// public_mode is the mode of a new file or folder of a log, which a web server must be able to
// read: `base` (0666 or 0777) less the umask.
mode_t public_mode(mode_t base) {
  const mode_t mask = umask(0);
  umask(mask);
  return base & ~mask;
}

// link_unnamed gives the unnamed file `fd` the name `name` in the folder `folder_fd`; false with
// errno set when it cannot (EEXIST: the name is taken). linkat with AT_EMPTY_PATH needs
// CAP_DAC_READ_SEARCH on older kernels; the file's entry under /proc/self/fd does the same.
bool link_unnamed(int fd, int folder_fd, const char* name) {
  if (linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), folder_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

// same_bytes is true when the file `leaf` of the folder `folder_fd` holds exactly `data`.
bool same_bytes(int folder_fd, const std::string& leaf, ByteView data) {
  std::vector<uint8_t> stored(data.size());
  size_t got = 0;
  return read_at(folder_fd, leaf, stored.data(), stored.size(), &got).empty() &&
         got == data.size() && std::equal(data.begin(), data.end(), stored.begin());
}

// What store_file does when the name is taken.
enum class Existing {
  kRefuse,    // fail: the file must be new
  kKeepSame,  // leave a file of the same bytes alone, replace one of other bytes
  kReplace,   // replace it
};

// store_file writes `data` as the file `leaf` of the folder `folder_fd` (`name` in messages): into
// an unnamed file in that folder, synced, then linked in under its name (or, to replace a file,
// under a temporary name that a rename moves over it), then the folder synced. Readers see the
// old file or the new one, complete. A new file is readable by all (0666 less the umask), for the
// web server; a replaced one keeps its permission bits. Returns true when a file of other bytes
// was replaced.
//
// The temporary names, "." + leaf + ".tmp", are used only under the log's lock, so no other
// writer has them; one left by a kill is replaced by the next store of that file. Where the file
// system has no unnamed files, the data is written under that name directly.
bool store_file(int folder_fd, const std::string& leaf, ByteView data, Existing existing,
                const std::string& name) {
  const std::string temporary = "." + leaf + ".tmp";
  int fd = openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  bool named = false;
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP)) {
    unlinkat(folder_fd, temporary.c_str(), 0);
    fd = openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    named = true;
  }
  if (fd < 0) {
    fail(system_error("cannot write " + name, errno));
  }
  const FileDescriptor owned(fd);
  struct stat old {};
  const mode_t mode =
      fstatat(folder_fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
          ? old.st_mode & 07777
          : public_mode(0666);
  if (!write_all(fd, data) || fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    const int error = errno;
    if (named) {
      unlinkat(folder_fd, temporary.c_str(), 0);
    }
    fail(system_error("cannot write " + name, error));
  }
  bool replaced = false;
  if (!named && link_unnamed(fd, folder_fd, leaf.c_str())) {
    // Linked in under its name, which nothing had.
  } else {
    if (!named && errno != EEXIST) {
      fail(system_error("cannot write " + name, errno));
    }
    const bool taken = faccessat(folder_fd, leaf.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    if (taken && existing == Existing::kRefuse) {
      if (named) {
        unlinkat(folder_fd, temporary.c_str(), 0);
      }
      fail(name + " already exists");
    }
    if (taken && existing == Existing::kKeepSame && same_bytes(folder_fd, leaf, data)) {
      if (named) {
        unlinkat(folder_fd, temporary.c_str(), 0);
      }
      return false;
    }
    if (!named) {
      unlinkat(folder_fd, temporary.c_str(), 0);
      if (!link_unnamed(fd, folder_fd, temporary.c_str())) {
        fail(system_error("cannot write " + name, errno));
      }
    }
    if (renameat(folder_fd, temporary.c_str(), folder_fd, leaf.c_str()) != 0) {
      const int error = errno;
      unlinkat(folder_fd, temporary.c_str(), 0);
      fail(system_error("cannot write " + name, error));
    }
    replaced = taken && existing == Existing::kKeepSame;
  }
  if (fsync(folder_fd) != 0) {
    fail(system_error(name + " is written, but its folder cannot be synced", errno));
  }
  return replaced;
}

}  // namespace

// LogFolder is a log's folder opened for writing, through the library's write callback as well.
// Its writes go through store_file; a folder made for a tile is synced into its parent before
// anything is written in it.
class LogFolder final : public FolderSource {
 public:
  explicit LogFolder(const std::string& path) : FolderSource(path) {}

  // lock takes the log's exclusive lock (a lock on the folder itself), waiting for another add
  // that holds it. It is released when the process ends, however it ends.
  void lock() {
    if (flock(fd(), LOCK_EX | LOCK_NB) == 0) {
      return;
    }
    if (errno == EWOULDBLOCK) {
      print_stderr("nemb: " + where() + " is locked by another nemb log add; waiting for it");
      while (flock(fd(), LOCK_EX) != 0) {
        if (errno != EINTR) {
          break;
        }
      }
      return;
    }
    fail(system_error("cannot lock " + where(), errno));
  }

  // dry_run makes the write callback take tiles without storing them.
  void dry_run(bool on) { dry_run_ = on; }

  // has is true when the log's folder holds the file `leaf`.
  bool has(const std::string& leaf) const {
    return faccessat(fd(), leaf.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // read_file reads the file `leaf` of the folder, of at most `limit` bytes; nothing when there is
  // no such file.
  std::optional<std::vector<uint8_t>> read_file(const std::string& leaf, size_t limit) {
    if (!has(leaf)) {
      return std::nullopt;
    }
    std::vector<uint8_t> data(limit);
    size_t got = 0;
    const std::string error = read_at(fd(), leaf, data.data(), data.size(), &got);
    if (!error.empty()) {
      fail("cannot read " + name_of(leaf) + ": " + error);
    }
    data.resize(got);
    return data;
  }

  // store writes the file at `path` below the folder (making the folders it needs).
  void store(const std::string& path, ByteView data, Existing existing) {
    const size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) {
      report(path, store_file(fd(), leaf, data, existing, name_of(path)));
      return;
    }
    const FileDescriptor folder(open_folders(path.substr(0, slash)));
    report(path, store_file(folder.get(), leaf, data, existing, name_of(path)));
  }

  // remove deletes the file `leaf` of the folder and syncs the folder.
  void remove(const std::string& leaf) {
    if (unlinkat(fd(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
      fail(system_error("cannot remove " + name_of(leaf), errno));
    }
    if (fsync(fd()) != 0) {
      fail(system_error("cannot sync " + where(), errno));
    }
  }

  // write is a NembTileWriteCallback on a LogFolder.
  static int32_t write(void* ctx, const NembTile* tile, const uint8_t* data, size_t len) noexcept {
    auto& folder = *static_cast<LogFolder*>(ctx);
    try {
      if (!folder.dry_run_) {
        folder.store(tile_path(*tile), ByteView(data, len), Existing::kKeepSame);
      }
      return 0;
    } catch (const Failure& failure) {
      folder.failure_ = failure.message;
    } catch (...) {
      folder.failure_ = "cannot write to " + folder.where() + ": out of memory";
    }
    return 1;
  }

 private:
  // open_folders opens the folder at `path` below the log's, making each part that is missing
  // (and syncing its parent, so that the new name is on disk before the files in it).
  int open_folders(const std::string& path) {
    int current = dup(fd());
    if (current < 0) {
      fail(system_error("cannot open " + where(), errno));
    }
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find('/', start), path.size());
      const std::string part = path.substr(start, end - start);
      const FileDescriptor parent(current);
      if (mkdirat(parent.get(), part.c_str(), public_mode(0777)) == 0) {
        if (fsync(parent.get()) != 0) {
          fail(system_error("cannot sync the folder of " + name_of(path.substr(0, end)), errno));
        }
      } else if (errno != EEXIST) {
        fail(system_error("cannot make the folder " + name_of(path.substr(0, end)), errno));
      }
      current = openat(parent.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (current < 0) {
        fail(system_error("cannot open the folder " + name_of(path.substr(0, end)), errno));
      }
      start = end + 1;
    }
    return current;
  }

  // report notes a tile that held other bytes: one an interrupted add wrote for other entries,
  // when its record in DIR/pending was lost. No checkpoint covered it.
  void report(const std::string& path, bool replaced) const {
    if (replaced) {
      print_stderr("note: replaced " + name_of(path) +
                   ", which held other bytes that no checkpoint covers (left by an interrupted "
                   "add whose record was lost)");
    }
  }

  bool dry_run_ = false;
};

namespace {

// ---- Interrupted adds ----

// Batch is one add: the log's tree head before it, the one after it and its entries (views into
// storage the caller keeps).
struct Batch {
  uint64_t old_size = 0;
  std::vector<uint8_t> old_root;
  uint64_t new_size = 0;
  std::vector<uint8_t> new_root;
  std::vector<ByteView> entries;
};

constexpr std::string_view kPendingName = "pending";
constexpr std::string_view kPendingTag = "nemb log pending";

// pending_header is the text part of a batch's record in DIR/pending:
//   "nemb log pending" LF "old size " N LF "old root " HEX LF "new size " N LF "new root " HEX LF
//   "entries " COUNT LF LF
// after which each entry follows as be32(length) || entry.
std::string pending_header(const Batch& batch) {
  return std::string(kPendingTag) + "\nold size " + std::to_string(batch.old_size) + "\nold root " +
         hex_of(batch.old_root) + "\nnew size " + std::to_string(batch.new_size) + "\nnew root " +
         hex_of(batch.new_root) + "\nentries " + std::to_string(batch.entries.size()) + "\n\n";
}

std::vector<uint8_t> encode_pending(const Batch& batch) {
  const std::string header = pending_header(batch);
  std::vector<uint8_t> out(header.begin(), header.end());
  for (const ByteView entry : batch.entries) {
    const auto length = static_cast<uint32_t>(entry.size());
    out.push_back(static_cast<uint8_t>(length >> 24));
    out.push_back(static_cast<uint8_t>(length >> 16));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// decode_pending reads a batch's record strictly (its header must be the one pending_header
// writes for the values it holds); nothing when it is not one. The entries are views into `data`.
std::optional<Batch> decode_pending(ByteView data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const size_t end = text.find("\n\n");
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= end;) {
    const size_t stop = text.find('\n', at);
    lines.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  const auto value = [&](size_t line, std::string_view key) -> std::optional<std::string_view> {
    if (line >= lines.size() || !lines[line].starts_with(key)) {
      return std::nullopt;
    }
    return lines[line].substr(key.size());
  };
  const auto old_size = value(1, "old size ");
  const auto old_root = value(2, "old root ");
  const auto new_size = value(3, "new size ");
  const auto new_root = value(4, "new root ");
  const auto count = value(5, "entries ");
  if (lines.size() != 6 || lines[0] != kPendingTag || !old_size || !old_root || !new_size ||
      !new_root || !count) {
    return std::nullopt;
  }
  Batch batch;
  uint64_t entry_count = 0;
  try {
    batch.old_size = parse_number(*old_size, "old size");
    batch.new_size = parse_number(*new_size, "new size");
    entry_count = parse_number(*count, "entries");
    batch.old_root = parse_hex(*old_root, NEMB_HASH_BYTES, "old root");
    batch.new_root = parse_hex(*new_root, NEMB_HASH_BYTES, "new root");
  } catch (const UsageError&) {
    return std::nullopt;
  }
  ByteView rest = data.subspan(end + 2);
  while (!rest.empty()) {
    if (rest.size() < 4) {
      return std::nullopt;
    }
    const size_t length =
        size_t{rest[0]} << 24 | size_t{rest[1]} << 16 | size_t{rest[2]} << 8 | size_t{rest[3]};
    if (length == 0 || length > NEMB_MAX_TLOG_ENTRY_BYTES || length > rest.size() - 4) {
      return std::nullopt;
    }
    batch.entries.push_back(rest.subspan(4, length));
    rest = rest.subspan(4 + length);
  }
  if (batch.entries.size() != entry_count || pending_header(batch) != text.substr(0, end + 2)) {
    return std::nullopt;
  }
  return batch;
}

// ---- Appending ----

// LogSigner signs a log's checkpoints as the log has them: under its name, with the Ed25519 line
// or without it.
struct LogSigner {
  std::string origin;
  const NembSigningIdentity* identity;
  uint32_t flags;

  Bytes sign(uint64_t size, const std::vector<uint8_t>& root) const {
    Buffer text;
    NembDetail detail{};
    const int32_t code = nemb_checkpoint_sign(origin.c_str(), size, root.data(), root.size(),
                                              identity, flags, text.out(), &detail);
    if (code != NEMB_OK) {
      fail("cannot sign the checkpoint: " + reason_of(detail));
    }
    return Bytes(text.view());
  }
};

// append runs the library's append on the folder's tiles from the tree head (`size`, `root`): a
// dry run stores nothing and gives the new root only. Returns the new root.
std::vector<uint8_t> append_batch(LogFolder& folder, uint64_t size,
                                  const std::vector<uint8_t>& root,
                                  const std::vector<ByteView>& entries, bool dry_run) {
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> lengths;
  pointers.reserve(entries.size());
  lengths.reserve(entries.size());
  for (const ByteView entry : entries) {
    pointers.push_back(entry.data());
    lengths.push_back(entry.size());
  }
  folder.dry_run(dry_run);
  Buffer new_root;
  NembDetail detail{};
  const int32_t code = nemb_tlog_append(size, root.data(), root.size(), pointers.data(),
                                        lengths.data(), entries.size(), LogSource::read,
                                        LogFolder::write, &folder, new_root.out(), &detail);
  folder.dry_run(false);
  if (code == NEMB_OK) {
    return copy_of(new_root.view());
  }
  switch (detail.reason) {
    case NEMB_REASON_READ_FAILED:
    case NEMB_REASON_WRITE_FAILED:
      fail(folder.failure());
    case NEMB_REASON_LOG_SIZE:
      fail(folder.where() + " cannot take " + std::to_string(entries.size()) +
           " more entries: " + reason_of(detail));
    default:
      fail("the tiles of " + folder.where() + " do not match its checkpoint (" + reason_of(detail) +
           "); nemb log check names the file that is wrong");
  }
}

// run_batch writes a batch's tiles and bundles, then its signed checkpoint, then removes its
// record: the checkpoint is what makes the new tiles part of the log.
void run_batch(LogFolder& folder, const Batch& batch, const LogSigner& signer) {
  const std::vector<uint8_t> root =
      append_batch(folder, batch.old_size, batch.old_root, batch.entries, /*dry_run=*/false);
  if (root != batch.new_root) {
    fail("the tiles of " + folder.where() + " changed while entries were added");
  }
  const Bytes checkpoint = signer.sign(batch.new_size, batch.new_root);
  folder.store("checkpoint", checkpoint.view(), Existing::kReplace);
  folder.remove(std::string(kPendingName));
}

// finish_pending finishes the add that DIR/pending records, if there is one, and returns the tree
// head the log then has. A record whose batch was published already is removed; one for another
// state of the log is refused, and then nothing is written.
TreeHead finish_pending(LogFolder& folder, TreeHead head, const LogSigner& signer) {
  const std::string name = folder.name_of(kPendingName);
  std::optional<std::vector<uint8_t>> data =
      folder.read_file(std::string(kPendingName), kMaxLogBatchBytes * 2 + 4096);
  if (!data) {
    return head;
  }
  const std::optional<Batch> batch = decode_pending(*data);
  if (!batch) {
    fail(name +
         " is damaged: it is not the record of an add; move it away to go on (the log "
         "itself checks as it is)");
  }
  if (batch->new_size == head.size && batch->new_root == head.root) {
    folder.remove(std::string(kPendingName));
    return head;
  }
  if (batch->old_size != head.size || batch->old_root != head.root) {
    fail(name + " records an add to the log of " + std::to_string(batch->old_size) +
         " entries, but its checkpoint has " + std::to_string(head.size) +
         "; move it away to go on");
  }
  // The record's entries must lead to the root it recorded before anything is written for them.
  if (append_batch(folder, head.size, head.root, batch->entries, /*dry_run=*/true) !=
      batch->new_root) {
    fail(name +
         " is damaged: its entries do not lead to the root it records; move it away to go "
         "on (the log itself checks as it is)");
  }
  run_batch(folder, *batch, signer);
  print_stderr("note: finished an interrupted add first: entries " + std::to_string(head.size) +
               " to " + std::to_string(batch->new_size - 1));
  head.size = batch->new_size;
  head.root = batch->new_root;
  return head;
}

// ---- Explaining a failed check ----

// is_full is true for a tile of NEMB_TLOG_TILE_WIDTH hashes.
bool is_full(const NembTile& tile) { return tile.width == NEMB_TLOG_TILE_WIDTH; }

// proves is true when the tiles of the source lead from entry `index` to the checkpoint's root:
// the files on that entry's path agree with the signed root.
bool proves(LogSource& source, const TreeHead& head, const LogKey& key, uint64_t index) {
  Buffer proof;
  return nemb_tlog_proof_make(head.text.data(), head.text.size(), key.name.c_str(),
                              key.public_key.data(), key.public_key.size(), index, nullptr, 0,
                              LogSource::read, &source, proof.out(), nullptr) == NEMB_OK;
}

}  // namespace

// explain_check fails with the first file of the source that a check found wrong. The library
// names the failure and the tile, bundle or entry of it; the files are those the check was reading
// (the last of each kind it asked for). Where two files disagree, the signed root decides: the one
// whose entries lead to it is right. `checked` is the number of entries the check had passed,
// which is the first entry of the bundle it was on.
void explain_check(LogSource& source, const TreeHead& head, const LogKey& key,
                   const NembDetail& detail, uint64_t checked) {
  const std::string reason = " (" + reason_of(detail) + ")";
  const std::optional<NembTile> bundle = source.last_bundle();
  const std::optional<NembTile> leaves = source.last_hashes(0);
  switch (detail.reason) {
    case NEMB_REASON_READ_FAILED:
      fail(source.failure());
    case NEMB_REASON_BUNDLE_MALFORMED:
      if (bundle) {
        fail(source.name_of(*bundle) + " is wrong: it does not hold exactly its " +
             std::to_string(bundle->width) + " entries" + reason);
      }
      break;
    case NEMB_REASON_TILE_SIZE:
      // A tile's size is checked as soon as it is read.
      if (const std::optional<NembTile>& tile = source.last_read(); tile) {
        fail(source.name_of(*tile) + " is wrong: it does not hold exactly its " +
             std::to_string(tile->width) + " hashes" + reason);
      }
      break;
    case NEMB_REASON_BUNDLE_MISMATCH:
      if (bundle && leaves) {
        const std::string bundle_name = source.name_of(*bundle);
        const std::string tile_name = source.name_of(*leaves);
        const std::string entry = "entry " + std::to_string(detail.position);
        if (proves(source, head, key, detail.position)) {
          fail(bundle_name + " is wrong: its " + entry + " does not hash to its leaf in " +
               tile_name + ", which leads to the checkpoint's root" + reason);
        }
        fail(tile_name + " is wrong: its leaf for " + entry + " is not the hash of that entry in " +
             bundle_name + ", and does not lead to the checkpoint's root" + reason);
      }
      break;
    case NEMB_REASON_TILE_MISMATCH:
      // The full tile is the one of that index at the lowest level the check had reached; the
      // tile above it is the last one read a level up.
      for (uint32_t level = 0; level < NEMB_MAX_TLOG_TILE_LEVEL; ++level) {
        const std::optional<NembTile>& lower = source.last_hashes(level);
        const std::optional<NembTile>& upper = source.last_hashes(level + 1);
        if (!lower || !upper || !is_full(*lower) || lower->index != detail.position) {
          continue;
        }
        const std::string lower_name = source.name_of(*lower);
        const std::string upper_name = source.name_of(*upper);
        if (proves(source, head, key, checked)) {
          fail(upper_name + " is wrong: its hash for the full tile " + lower_name +
               " is not that tile's, and that tile leads to the checkpoint's root" + reason);
        }
        fail(lower_name + " is wrong: it does not hash to its entry in " + upper_name +
             ", and does not lead to the checkpoint's root" + reason);
      }
      break;
    case NEMB_REASON_ROOT_MISMATCH: {
      std::string edges;
      for (uint32_t level = 0; level <= NEMB_MAX_TLOG_TILE_LEVEL; ++level) {
        const std::optional<NembTile>& tile = source.last_hashes(level);
        if (tile && !is_full(*tile)) {
          edges += (edges.empty() ? "" : ", ") + source.name_of(*tile);
        }
      }
      if (!edges.empty()) {
        fail("the last tiles of the log, " + edges +
             ", do not lead to the checkpoint's root: one of them is wrong" + reason);
      }
      break;
    }
    default:
      break;
  }
  fail("the log at " + source.where() + " does not check: " + reason_of(detail));
}

// ---- Making and growing a log ----

bool holds_log(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const FileDescriptor owned(fd);
  for (const char* name : {"checkpoint", "pending", "tile"}) {
    if (faccessat(fd, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      return true;
    }
  }
  return false;
}

void create_log(const std::string& dir, const std::string& origin,
                const NembSigningIdentity* identity, bool ed25519) {
  if (mkdir(dir.c_str(), public_mode(0777)) == 0) {
    // The new folder's name is on disk before anything in it is.
    const size_t slash = dir.find_last_not_of('/') == std::string::npos
                             ? std::string::npos
                             : dir.rfind('/', dir.find_last_not_of('/'));
    const std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
    const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0 || fsync(parent_fd) != 0) {
      const int error = errno;
      if (parent_fd >= 0) {
        close(parent_fd);
      }
      fail(system_error("cannot sync the folder that holds " + shown(dir), error));
    }
    close(parent_fd);
  } else if (errno != EEXIST) {
    fail(system_error("cannot make the folder " + shown(dir), errno));
  }
  LogFolder folder(dir);
  folder.lock();
  if (holds_log(dir)) {
    fail(shown(dir) + " already holds a log");
  }
  Buffer root;
  NembDetail detail{};
  if (nemb_tlog_root(0, 0, LogSource::read, &folder, root.out(), &detail) != NEMB_OK) {
    fail("cannot compute the root of the empty log: " + reason_of(detail));
  }
  const LogSigner signer{origin, identity, ed25519 ? uint32_t{NEMB_CHECKPOINT_ED25519} : 0};
  const Bytes checkpoint = signer.sign(0, copy_of(root.view()));
  folder.store("checkpoint", checkpoint.view(), Existing::kRefuse);
}

LogAppender::LogAppender(const std::string& dir) : folder_(std::make_unique<LogFolder>(dir)) {
  if (!folder_->has("checkpoint")) {
    fail(folder_->where() + " holds no log: it has no checkpoint (nemb log init makes one)");
  }
}

LogAppender::~LogAppender() = default;

uint64_t LogAppender::append(const NembSigningIdentity* identity, const std::string& identity_name,
                             const std::vector<ByteView>& entries) {
  LogFolder& folder = *folder_;
  Buffer public_key;
  check(nemb_signing_identity_public(identity, public_key.out()), "cannot derive the public key");

  // From here on the log is read and written under its lock, from the state read under it.
  folder.lock();
  Bytes text = folder.checkpoint();
  const LogKey key{origin_line(text.text()), Bytes(public_key.view())};
  if (key.name.empty()) {
    fail(folder.name_of("checkpoint") + " is not a checkpoint in its canonical form");
  }
  TreeHead head = verify_checkpoint(std::move(text), key, folder.name_of("checkpoint"),
                                    "the identity " + identity_name + ", which is not the log's");
  // Signing is deterministic: the checkpoint signed again with the Ed25519 line is the stored one
  // exactly when the log has that line.
  LogSigner signer{key.name, identity, NEMB_CHECKPOINT_ED25519};
  const Bytes with_ed25519 = signer.sign(head.size, head.root);
  if (!std::equal(with_ed25519.view().begin(), with_ed25519.view().end(), head.text.view().begin(),
                  head.text.view().end())) {
    signer.flags = 0;
  }

  head = finish_pending(folder, std::move(head), signer);
  if (entries.empty()) {
    return head.size;
  }
  Batch batch;
  batch.old_size = head.size;
  batch.old_root = head.root;
  batch.entries = entries;
  batch.new_root = append_batch(folder, head.size, head.root, entries, /*dry_run=*/true);
  batch.new_size = head.size + entries.size();
  // The record is on disk before the first tile is written; run_batch removes it once the new
  // checkpoint is.
  const std::vector<uint8_t> record = encode_pending(batch);
  folder.store(std::string(kPendingName), record, Existing::kReplace);
  run_batch(folder, batch, signer);
  return head.size;
}

}  // namespace nemb_tool
