#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "console.h"
#include "failure.h"
#include "inputs.h"
#include "signals.h"

namespace nemb_tool {

namespace {

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + strerror(error);
}

// sizes_are_made_up is true for the file systems whose files are produced as they are read, and
// whose sizes say nothing about what a reading gives (0, or 4096 for any file on /sys).
bool sizes_are_made_up(int fd) {
  struct statfs info {};
  if (fstatfs(fd, &info) != 0) {
    return false;
  }
  switch (static_cast<uint64_t>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- InputFile ----

InputFile::InputFile(const std::string& path) : name_(input_name(path)) {
  fd_ = open_input(path);
  owned_ = path != "-";
  measure();
}

InputFile::~InputFile() {
  if (owned_) {
    close(fd_);
  }
}

void InputFile::measure() {
  struct stat info {};
  // A size that cannot be trusted is no size: such a file is read to its end, as a pipe is.
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 ||
      sizes_are_made_up(fd_)) {
    can_rewind_ = false;
    return;
  }
  // Standard input may be a file opened part way through: reading starts where it stands.
  const off_t start = lseek(fd_, 0, SEEK_CUR);
  if (start < 0) {
    can_rewind_ = false;
    return;
  }
  can_rewind_ = true;
  start_ = start;
  // No posix_fadvise(POSIX_FADV_SEQUENTIAL): measured, it tripled the system time of a decryption.
  length_ = info.st_size > start ? static_cast<uint64_t>(info.st_size - start) : 0;
}

ByteView InputFile::peek(size_t count) {
  while (pending_.size() < count) {
    const size_t old_size = pending_.size();
    pending_.resize(count);
    ssize_t got = 0;
    do {
      got = ::read(fd_, pending_.data() + old_size, count - old_size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int error = errno;
      pending_.resize(old_size);
      fail(system_error("cannot read " + name_, error));
    }
    pending_.resize(old_size + static_cast<size_t>(got));
    if (got == 0) {
      break;
    }
  }
  return ByteView(pending_.data(), std::min(count, pending_.size()));
}

bool InputFile::changed() const {
  struct stat info {};
  if (!can_rewind_ || fstat(fd_, &info) != 0) {
    return false;
  }
  return info.st_size != start_ + static_cast<off_t>(length_);
}

void InputFile::check_unchanged() {
  if (!failure_.empty()) {
    fail(failure_);
  }
  if (changed()) {
    fail(name_ + " changed while it was read");
  }
}

bool InputFile::rewind() {
  if (!can_rewind_) {
    failure_ = name_ + " cannot be read twice";
    return false;
  }
  if (lseek(fd_, start_, SEEK_SET) < 0) {
    failure_ = system_error("cannot rewind " + name_, errno);
    return false;
  }
  pending_.clear();
  pending_offset_ = 0;
  return true;
}

int32_t InputFile::read_callback(void* ctx, uint8_t* buf, size_t capacity, size_t* got) noexcept {
  auto& input = *static_cast<InputFile*>(ctx);
  if (input.pending_offset_ < input.pending_.size()) {
    const size_t n = std::min(capacity, input.pending_.size() - input.pending_offset_);
    std::memcpy(buf, input.pending_.data() + input.pending_offset_, n);
    input.pending_offset_ += n;
    *got = n;
    return 0;
  }
  while (true) {
    const ssize_t count = ::read(input.fd_, buf, capacity);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      input.failure_ = system_error("cannot read " + input.name_, errno);
      return 1;
    }
    *got = static_cast<size_t>(count);
    return 0;
  }
}

int32_t InputFile::read_at_callback(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                                    size_t* got) noexcept {
  auto& input = *static_cast<InputFile*>(ctx);
  try {
    if (!input.can_rewind_ || offset > input.length_) {
      input.failure_ = input.name_ + " cannot be read at a position";
      return 1;
    }
    const off_t at = input.start_ + static_cast<off_t>(offset);
    while (true) {
      const ssize_t count = ::pread(input.fd_, buf, capacity, at);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count < 0) {
        input.failure_ = system_error("cannot read " + input.name_, errno);
        return 1;
      }
      if (count == 0) {
        // The library asks only for bytes below the length measured at the start.
        input.failure_ = input.name_ + " changed while it was read";
        return 1;
      }
      *got = static_cast<size_t>(count);
      return 0;
    }
  } catch (...) {
    return 1;
  }
}

int32_t InputFile::rewind_callback(void* ctx) noexcept {
  return static_cast<InputFile*>(ctx)->rewind() ? 0 : 1;
}

void InputFile::spool() {
  const char* folder = getenv("TMPDIR");
  const std::string dir = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  // An unnamed file (O_TMPFILE) disappears with its descriptor, whatever ends the process; where
  // the file system has none, a named one is unlinked as soon as it is open.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = dir + "/nemb-spool.XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      fail(system_error("cannot create a temporary file in " + dir, errno));
    }
    unlink(path.c_str());
  }
  uint64_t total = 0;
  const ByteView ahead = ByteView(pending_).subspan(pending_offset_);
  if (!write_all(fd, ahead)) {
    const int error = errno;
    close(fd);
    fail(system_error("cannot copy " + name_ + " to a temporary file in " + dir, error));
  }
  total += ahead.size();
  wipe(pending_.data(), pending_.size());
  pending_.clear();
  pending_offset_ = 0;
  std::vector<uint8_t> piece(size_t{1} << 20);
  while (true) {
    const ssize_t count = ::read(fd_, piece.data(), piece.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      close(fd);
      wipe(piece.data(), piece.size());
      fail(system_error("cannot read " + name_, error));
    }
    if (count == 0) {
      break;
    }
    if (!write_all(fd, ByteView(piece.data(), static_cast<size_t>(count)))) {
      const int error = errno;
      close(fd);
      wipe(piece.data(), piece.size());
      fail(system_error("cannot copy " + name_ + " to a temporary file in " + dir, error));
    }
    total += static_cast<uint64_t>(count);
  }
  wipe(piece.data(), piece.size());
  if (owned_) {
    close(fd_);
  }
  fd_ = fd;
  owned_ = true;
  struct stat info {};
  if (lseek(fd_, 0, SEEK_SET) != 0 || fstat(fd_, &info) != 0 ||
      static_cast<uint64_t>(info.st_size) != total) {
    fail("the temporary copy of " + name_ + " cannot be read back");
  }
  // The copy's size is the one written, even 0.
  can_rewind_ = true;
  start_ = 0;
  length_ = total;
}

// ---- Output ----

namespace {

// split_path gives the folder and the name of a path: "." for a bare name, "/" at the root.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// check_links refuses a path that is, or leads through, a symbolic link made by someone other
// than the user or root. Following a link someone else made writes wherever they chose: in a
// folder everyone may write to (/tmp), a link planted under the name a user is about to give
// would have the user replace a file of their own that the planter cannot write. Root's links
// (/dev/stdout, and /proc/self/fd of a process that is not dumpable) are the system's. A link in
// /proc that names no path (a pipe's, say) ends the walk.
void check_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      return;
    }
    if (link.st_uid != geteuid() && link.st_uid != 0) {
      fail("refusing to write through " + shown(path) +
           (hops == 0 ? ": it is a symbolic link owned by another user"
                      : ": it leads to a symbolic link owned by another user"));
    }
    std::string next(static_cast<size_t>(link.st_size) + PATH_MAX, '\0');
    const ssize_t size = readlink(current.c_str(), next.data(), next.size());
    if (size < 0) {
      return;
    }
    next.resize(static_cast<size_t>(size));
    current = next.starts_with('/') ? next : split_path(current).first + "/" + next;
  }
}

}  // namespace

Output::Output(std::string path, bool force, OutputKind kind)
    : path_(path == "-" ? std::string() : std::move(path)), force_(force), kind_(kind) {
  const bool binary = kind_ == OutputKind::kBinary || kind_ == OutputKind::kSecret;
  const char* kRefuseBinary =
      "refusing to write binary output to a terminal; use -o FILE or redirect the output";
  if (path_.empty()) {
    to_terminal_ = isatty(STDOUT_FILENO) == 1;
    if (to_terminal_ && binary) {
      fail(kRefuseBinary);
    }
    return;
  }
  check_links(path_);
  struct stat link {};
  const bool is_link = lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::string target = path_;
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    // A link that points nowhere is a name that is taken; any other failure shows when the file
    // is made.
    if (errno == ENOENT && is_link) {
      fail(force_ ? shown(path_) + " is a symbolic link that points nowhere"
                  : shown(path_) + " already exists; use --force to replace it");
    }
  } else if (S_ISDIR(info.st_mode)) {
    fail(shown(path_) + " is a directory");
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    // A device or a named pipe (/dev/null, a FIFO, a terminal) is written to, not replaced.
    device_ = true;
    if (S_ISCHR(info.st_mode)) {
      // Not blocking on opening (a serial line would wait for its carrier), blocking on writing.
      device_fd_ = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (device_fd_ < 0) {
        fail(system_error("cannot open " + shown(path_), errno));
      }
      fcntl(device_fd_, F_SETFL, fcntl(device_fd_, F_GETFL) & ~O_NONBLOCK);
      to_terminal_ = isatty(device_fd_) == 1;
      if (to_terminal_ && binary) {
        close(std::exchange(device_fd_, -1));
        fail(kRefuseBinary);
      }
    }
    return;
  } else if (!force_) {
    fail(shown(path_) + " already exists; use --force to replace it");
  } else if (is_link) {
    // The link keeps pointing where it did: the file it names is replaced.
    char resolved[PATH_MAX];
    if (realpath(path_.c_str(), resolved) == nullptr) {
      fail(system_error("cannot follow the link " + shown(path_), errno));
    }
    target = resolved;
  }
  auto [folder, leaf] = split_path(target);
  folder_ = std::move(folder);
  leaf_ = std::move(leaf);
  if (leaf_.empty()) {
    fail("cannot create " + shown(path_) + ": the name ends in /");
  }
}

Output::~Output() {
  if (device_fd_ >= 0) {
    close(device_fd_);
  }
}

std::string Output::name() const {
  return path_.empty() ? std::string("standard output") : shown(path_);
}

void Output::write(ByteView data) const {
  OutputStream stream(*this);
  stream.put(data);
  stream.commit();
}

// ---- WriteBuffer ----

// WriteBuffer gathers bytes into writes of kSize, made on the calling thread. Larger writes are
// slower: into a new ext4 file (Linux 6.18), 1 MiB writes took about four times the system time
// of 256 KiB ones. A writer thread, which overlaps writing with encryption but has to move every
// byte to the other core, cost more system time than it saved on a two-core machine. The buffer
// may hold plaintext, so it is wiped when it is released.
class WriteBuffer {
 public:
  static constexpr size_t kSize = size_t{256} << 10;

  explicit WriteBuffer(int fd) : fd_(fd) {}
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
  ~WriteBuffer() {
    if (data_ != nullptr) {
      wipe(data_.get(), kSize);
    }
  }

  // put takes bytes, writing each full buffer; false once a write has failed (error() says why).
  bool put(ByteView data) {
    if (error_ != 0) {
      return false;
    }
    if (data_ == nullptr) {
      data_ = std::make_unique<uint8_t[]>(kSize);
    }
    while (!data.empty()) {
      const size_t count = std::min(data.size(), kSize - size_);
      std::memcpy(data_.get() + size_, data.data(), count);
      size_ += count;
      data = data.subspan(count);
      if (size_ == kSize && !flush()) {
        return false;
      }
    }
    return true;
  }

  // flush writes what the buffer holds; false if a write failed.
  bool flush() {
    if (error_ != 0) {
      return false;
    }
    if (size_ != 0) {
      if (!write_all(fd_, ByteView(data_.get(), size_))) {
        error_ = errno;
        return false;
      }
      written_ += size_;
      wipe(data_.get(), size_);
      size_ = 0;
    }
    return true;
  }

  int error() const { return error_; }
  // written counts the bytes that reached the descriptor.
  uint64_t written() const { return written_; }

 private:
  const int fd_;
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  int error_ = 0;
  uint64_t written_ = 0;
};

// ---- OutputStream ----

namespace {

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

// temporary_name returns ".nemb-" and six random letters and digits: short, so that a target
// name of any allowed length still leaves room for it in the folder.
std::string temporary_name() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t random[6] = {};
  if (getentropy(random, sizeof random) != 0) {
    fail(system_error("cannot draw a temporary file name", errno));
  }
  std::string name = ".nemb-";
  for (const uint8_t byte : random) {
    name.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  }
  return name;
}

}  // namespace

OutputStream::OutputStream(const Output& output) : output_(output) {
  if (output_.path_.empty()) {
    fd_ = STDOUT_FILENO;
  } else if (output_.device_fd_ >= 0) {
    fd_ = output_.device_fd_;
  } else if (output_.device_) {
    fd_ = open(output_.path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail(system_error("cannot open " + output_.name(), errno));
    }
    owns_fd_ = true;
  } else {
    folder_fd_ = open(output_.folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
      fail(system_error("cannot create a temporary file beside " + output_.name(), errno));
    }
    fd_ = openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
    for (int attempt = 0;
         fd_ < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EEXIST) && attempt < 100;
         ++attempt) {
      temporary_leaf_ = temporary_name();
      temporary_ = output_.folder_ + "/" + temporary_leaf_;
      temporary_guard_ = std::make_unique<TemporaryName>(temporary_.c_str());
      fd_ = openat(folder_fd_, temporary_leaf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   0600);
      if (fd_ < 0) {
        const int error = errno;
        temporary_guard_.reset();
        temporary_.clear();
        errno = error;
      }
    }
    if (fd_ < 0) {
      const int error = errno;
      close(folder_fd_);
      fail(system_error("cannot create a temporary file beside " + output_.name(), error));
    }
    owns_fd_ = true;
  }
  writer_ = std::make_unique<WriteBuffer>(fd_);
}

OutputStream::~OutputStream() {
  writer_.reset();
  if (owns_fd_ && fd_ >= 0) {
    close(fd_);
  }
  if (!temporary_.empty() && !committed_) {
    unlink(temporary_.c_str());
  }
  temporary_guard_.reset();
  if (folder_fd_ >= 0) {
    close(folder_fd_);
  }
}

bool OutputStream::take(ByteView data) {
  if (!writer_->put(data)) {
    failure_ = system_error("cannot write " + output_.name(), writer_->error());
    return false;
  }
  return true;
}

bool OutputStream::flush() {
  if (!writer_->flush()) {
    failure_ = system_error("cannot write " + output_.name(), writer_->error());
    return false;
  }
  return true;
}

void OutputStream::put(ByteView data) {
  if (!take(data)) {
    fail(failure_);
  }
}

uint64_t OutputStream::flush_partial() {
  flush();
  return writer_->written();
}

int32_t OutputStream::write_callback(void* ctx, const uint8_t* data, size_t len) noexcept {
  auto& stream = *static_cast<OutputStream*>(ctx);
  try {
    return stream.take(ByteView(data, len)) ? 0 : 1;
  } catch (...) {
    stream.failure_ = "cannot write " + stream.output_.name() + ": out of memory";
    return 1;
  }
}

void OutputStream::give_mode() {
  struct stat old {};
  const bool replacing =
      output_.force_ &&
      fstatat(folder_fd_, output_.leaf_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode);
  mode_t mode = 0;
  if (replacing) {
    // Owner and group first: changing them clears the set-user-ID and set-group-ID bits. Only
    // root may give a file away; anyone may give it a group of their own. Where neither is
    // allowed the file keeps the user's.
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd_, old.st_uid, old.st_gid) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    mode = old.st_mode & 0777;
  } else if (output_.kind_ == OutputKind::kSecret || output_.kind_ == OutputKind::kPlaintext) {
    mode = 0600;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // A file system without modes (FAT) keeps the 0600 of creation, which is never less safe.
  (void)!fchmod(fd_, mode);
}

void OutputStream::publish() {
  const std::string& leaf = output_.leaf_;
  if (!temporary_.empty()) {
    const char* from = temporary_leaf_.c_str();
    int error = 0;
    if (output_.force_) {
      error = renameat(folder_fd_, from, folder_fd_, leaf.c_str()) == 0 ? 0 : errno;
    } else if (renameat2(folder_fd_, from, folder_fd_, leaf.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      // Where the file system cannot rename without replacing, a hard link does the same: it
      // fails if the name is taken.
      if (error == EINVAL || error == ENOSYS) {
        error = linkat(folder_fd_, from, folder_fd_, leaf.c_str(), 0) == 0 ? 0 : errno;
        if (error == 0) {
          unlinkat(folder_fd_, from, 0);
        }
      }
    }
    if (error == EEXIST) {
      fail(output_.name() + " already exists; use --force to replace it");
    }
    if (error != 0) {
      fail(system_error("cannot create " + output_.name(), error));
    }
    return;
  }
  if (link_unnamed(fd_, folder_fd_, leaf.c_str())) {
    return;
  }
  if (errno != EEXIST) {
    fail(system_error("cannot create " + output_.name(), errno));
  }
  if (!output_.force_) {
    fail(output_.name() + " already exists; use --force to replace it");
  }
  // No call links a file over a name that is taken: the complete file gets a short name of its
  // own, which a rename then moves over the old one. Between the two calls (and only there) a
  // SIGKILL would leave it under that name.
  std::string name;
  std::string path;
  std::unique_ptr<TemporaryName> guard;
  for (int attempt = 0;; ++attempt) {
    name = temporary_name();
    path = output_.folder_ + "/" + name;
    guard = std::make_unique<TemporaryName>(path.c_str());
    if (link_unnamed(fd_, folder_fd_, name.c_str())) {
      break;
    }
    guard.reset();
    if (errno != EEXIST || attempt == 100) {
      fail(system_error("cannot replace " + output_.name(), errno));
    }
  }
  if (renameat(folder_fd_, name.c_str(), folder_fd_, leaf.c_str()) != 0) {
    const int error = errno;
    unlinkat(folder_fd_, name.c_str(), 0);
    fail(system_error("cannot replace " + output_.name(), error));
  }
}

void OutputStream::commit() {
  if (!flush()) {
    fail(failure_);
  }
  if (folder_fd_ < 0) {
    // Standard output redirected to a file is synced too; a pipe or a device has nothing to sync.
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && fsync(fd_) != 0) {
      fail(system_error("cannot write " + output_.name(), errno));
    }
    return;
  }
  give_mode();
  // On disk before it has its name, and the name on disk before the command says it is done:
  // after a power loss the target holds the old file or the new one, never an empty one.
  if (fsync(fd_) != 0) {
    fail(system_error("cannot write " + output_.name(), errno));
  }
  publish();
  committed_ = true;
  if (fsync(folder_fd_) != 0) {
    fail(system_error(output_.name() + " is written, but its folder cannot be synced", errno));
  }
}

// ---- StoreUpdate ----

// StoreLock holds a store's lock file, locked exclusively with flock, until it ends; the lock goes
// with the descriptor, so a process that ends in any way releases it.
class StoreLock {
 public:
  StoreLock(const std::string& store, const std::string& name);
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock() { close(fd_); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

StoreLock::StoreLock(const std::string& store, const std::string& name) {
  // The resolved path, so that every link to a store finds the same lock file.
  char resolved[PATH_MAX];
  if (realpath(store.c_str(), resolved) == nullptr) {
    fail(system_error("cannot open " + name, errno));
  }
  path_ = std::string(resolved) + ".lock";
  const std::string lock_name = shown(path_);
  for (int attempt = 0;; ++attempt) {
    // Not through a link, and without blocking on a named pipe planted under the name.
    fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == ELOOP) {
      fail("refusing the lock file " + lock_name + ": it is a symbolic link");
    }
    if (fd_ < 0) {
      fail(system_error("cannot open the lock file " + lock_name, errno));
    }
    struct stat opened {};
    if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(std::exchange(fd_, -1));
      fail("refusing the lock file " + lock_name + ": it is not a regular file");
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(std::exchange(fd_, -1));
      if (error == EWOULDBLOCK) {
        fail(name + " is being changed by another process, which holds its lock file " + lock_name +
             "; nothing was changed: run the command again once that one has ended");
      }
      fail(system_error("cannot lock " + lock_name, error));
    }
    // The lock counts only on the file that has the name: one removed and made again between the
    // open and the lock is locked afresh.
    struct stat named {};
    if (lstat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return;
    }
    close(std::exchange(fd_, -1));
    if (attempt == 10) {
      fail("cannot lock " + lock_name + ": it keeps being replaced");
    }
  }
}

StoreUpdate::StoreUpdate(const std::string& path, size_t limit, std::string_view what) {
  const std::string name = input_name(path);
  lock_ = std::make_unique<StoreLock>(path, name);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    fail(system_error("cannot open " + name, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    fail(std::string(what) + " " + name + " is not a regular file, which is replaced as a whole");
  }
  contents_ = read_input(path, limit, what);
  output_ = std::make_unique<Output>(path, true, OutputKind::kBinary);
  stream_ = std::make_unique<OutputStream>(*output_);
}

StoreUpdate::~StoreUpdate() = default;

const std::string& StoreUpdate::lock_path() const { return lock_->path(); }

void StoreUpdate::replace(ByteView data) {
  stream_->put(data);
  stream_->commit();
}

}  // namespace nemb_tool
