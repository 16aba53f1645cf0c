#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

}  // namespace

// ---- InputFile ----

InputFile::InputFile(const std::string& path) : name_(input_name(path)) {
  fd_ = open_input(path);
  owned_ = path != "-";
  measure();
}

InputFile::~InputFile() {
  if (mapping_ != nullptr) {
    munmap(mapping_, mapping_size_);
  }
  if (owned_) {
    close(fd_);
  }
}

void InputFile::measure() {
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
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

ByteView InputFile::map() {
  if (!can_rewind_) {
    fail(name_ + " cannot be mapped into memory");
  }
  if (mapping_ == nullptr && length_ != 0) {
    if (length_ > SIZE_MAX - static_cast<uint64_t>(start_)) {
      fail(name_ + " is too large to map into memory");
    }
    // The mapping starts on a page boundary at or before where reading starts.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto start = static_cast<size_t>(start_);
    mapping_skip_ = start % page;
    mapping_size_ = mapping_skip_ + static_cast<size_t>(length_);
    void* mapped = mmap(nullptr, mapping_size_, PROT_READ, MAP_PRIVATE, fd_,
                        static_cast<off_t>(start - mapping_skip_));
    if (mapped == MAP_FAILED) {
      fail(system_error("cannot map " + name_ + " into memory", errno));
    }
    mapping_ = mapped;
  }
  if (mapping_ == nullptr) {
    return ByteView();
  }
  return ByteView(static_cast<const uint8_t*>(mapping_) + mapping_skip_,
                  static_cast<size_t>(length_));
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
  if (lseek(fd_, 0, SEEK_SET) != 0) {
    fail(system_error("cannot rewind the temporary copy of " + name_, errno));
  }
  measure();
  if (!can_rewind_ || length_ != total) {
    fail("the temporary copy of " + name_ + " cannot be read back");
  }
}

// ---- Output ----

Output::Output(std::string path, bool force, OutputKind kind)
    : path_(path == "-" ? std::string() : std::move(path)), force_(force), kind_(kind) {
  if (path_.empty()) {
    to_terminal_ = isatty(STDOUT_FILENO) == 1;
    if (to_terminal_ && kind_ != OutputKind::kText) {
      fail("refusing to write binary output to a terminal; use -o FILE or redirect the output");
    }
    return;
  }
  target_ = path_;
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    fail(shown(path_) + " is a directory");
  }
  // A device or a named pipe (/dev/null, a FIFO) is written to, not replaced.
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    device_ = true;
    return;
  }
  if (!force_) {
    fail(shown(path_) + " already exists; use --force to replace it");
  }
  // A symbolic link keeps pointing where it did: the file it names is replaced.
  struct stat link {};
  if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path_.c_str(), resolved) == nullptr) {
      fail(system_error("cannot follow the link " + shown(path_), errno));
    }
    target_ = resolved;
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

OutputStream::OutputStream(const Output& output) : output_(output) {
  if (output_.path_.empty()) {
    fd_ = STDOUT_FILENO;
  } else if (output_.device_) {
    fd_ = open(output_.path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) {
      fail(system_error("cannot open " + output_.name(), errno));
    }
  } else {
    // mkostemp creates the file with O_EXCL and mode 0600.
    temporary_ = output_.target_ + ".XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      temporary_.clear();
      fail(system_error("cannot create a temporary file beside " + output_.name(), error));
    }
    try {
      temporary_guard_ = std::make_unique<TemporaryName>(temporary_.c_str());
    } catch (...) {
      close(fd_);
      unlink(temporary_.c_str());
      throw;
    }
  }
  writer_ = std::make_unique<WriteBuffer>(fd_);
}

OutputStream::~OutputStream() {
  writer_.reset();
  if (fd_ > STDERR_FILENO) {
    close(fd_);
  }
  if (!temporary_.empty() && !committed_) {
    unlink(temporary_.c_str());
  }
  temporary_guard_.reset();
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

void OutputStream::commit() {
  if (!flush()) {
    fail(failure_);
  }
  if (temporary_.empty()) {
    return;
  }
  if (output_.kind_ != OutputKind::kSecret) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    fail(system_error("cannot write " + output_.name(), errno));
  }
  const char* target = output_.target_.c_str();
  if (output_.force_) {
    if (rename(temporary_.c_str(), target) != 0) {
      fail(system_error("cannot replace " + output_.name(), errno));
    }
  } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target, RENAME_NOREPLACE) != 0) {
    int error = errno;
    // Where the file system cannot rename without replacing, a hard link does the same: it
    // fails if the name is taken.
    if (error == EINVAL || error == ENOSYS) {
      error = link(temporary_.c_str(), target) == 0 ? 0 : errno;
      if (error == 0) {
        unlink(temporary_.c_str());
      }
    }
    if (error == EEXIST) {
      fail(output_.name() + " already exists; use --force to replace it");
    }
    if (error != 0) {
      fail(system_error("cannot create " + output_.name(), error));
    }
  }
  committed_ = true;
}

}  // namespace nemb_tool
