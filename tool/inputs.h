// Whole inputs: a file, or standard input for "-", read completely into memory up to a limit. The
// commands whose data may be of any size stream it through InputFile (files.h) instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bytes.h"

namespace nemb_tool {

// FileDescriptor closes the descriptor it owns (never standard input, output or error).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }

 private:
  int fd_;
};

// input_name names an input in messages: "standard input" for "-", else the path as shown().
std::string input_name(const std::string& path);

// open_input opens a file for reading (standard input for "-"), refusing a folder.
int open_input(const std::string& path);

// read_input reads a whole file, or standard input for "-", refusing more than `limit` bytes.
// `what` names the input in messages.
Bytes read_input(const std::string& path, size_t limit, std::string_view what);

// read_fixed reads a file that must hold exactly `size` bytes.
Bytes read_fixed(const std::string& path, size_t size, std::string_view what);

}  // namespace nemb_tool
