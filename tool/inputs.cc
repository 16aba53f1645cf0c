#include "inputs.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "console.h"
#include "failure.h"

namespace nemb_tool {

FileDescriptor::~FileDescriptor() {
  if (fd_ > STDERR_FILENO) {
    close(fd_);
  }
}

std::string input_name(const std::string& path) {
  return path == "-" ? std::string("standard input") : shown(path);
}

int open_input(const std::string& path) {
  if (path == "-") {
    return STDIN_FILENO;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail("cannot open " + shown(path) + ": " + strerror(errno));
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    fail("cannot read " + shown(path) + ": it is a directory");
  }
  return fd;
}

namespace {

// read_up_to reads until end of file or until more than `limit` bytes have arrived; it returns
// false in the second case. A regular file's room is made at once, from its size, and the part of
// the chunk that reads used is wiped.
bool read_up_to(int fd, const std::string& path, size_t limit, Bytes& out) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<uint64_t>(info.st_size) <= limit) {
    out.reserve(static_cast<size_t>(info.st_size) + 1);
  }
  uint8_t chunk[65536];
  size_t used = 0;
  while (true) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      wipe(chunk, used);
      fail("cannot read " + input_name(path) + ": " + strerror(error));
    }
    if (got == 0) {
      wipe(chunk, used);
      return true;
    }
    const auto count = static_cast<size_t>(got);
    used = std::max(used, count);
    if (count > limit - std::min(limit, out.size())) {
      out.append(ByteView(chunk, std::min(count, limit - out.size())));
      wipe(chunk, used);
      return false;
    }
    out.append(ByteView(chunk, count));
  }
}

}  // namespace

Bytes read_input(const std::string& path, size_t limit, std::string_view what) {
  FileDescriptor fd(open_input(path));
  Bytes out;
  if (!read_up_to(fd.get(), path, limit, out)) {
    fail(std::string(what) + " " + input_name(path) + " is larger than " + std::to_string(limit) +
         " bytes");
  }
  return out;
}

Bytes read_fixed(const std::string& path, size_t size, std::string_view what) {
  Bytes out = read_input(path, size + 1, what);
  if (out.size() != size) {
    fail(std::string(what) + " " + input_name(path) + " has " + std::to_string(out.size()) +
         " bytes, not " + std::to_string(size));
  }
  return out;
}

}  // namespace nemb_tool
