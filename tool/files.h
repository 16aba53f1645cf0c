// Files the commands read and write: inputs read in pieces (and spooled when they must be read
// twice), and outputs that replace nothing without --force, never show binary on a terminal and
// appear under their name only once they are complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"

namespace nemb_tool {

class TemporaryName;

// ---- Inputs ----

// InputFile is a file, or standard input for "-", read from its current position to its end
// through the library's read and rewind callbacks. A regular file has a known length and can be
// read again; a pipe has neither until it is spooled.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // name is the path, or "standard input".
  const std::string& name() const { return name_; }
  // can_rewind is true for a regular file (and a spooled input): its length is known and it can
  // be read again from where reading started.
  bool can_rewind() const { return can_rewind_; }
  // length is the number of bytes from where reading started to the end, for can_rewind() inputs.
  uint64_t length() const { return length_; }
  // peek reads ahead until `count` bytes from where reading started are at hand, or the input
  // ends, and returns them; they are still given to the read callback afterwards. For an input that
  // cannot be read twice (a pipe) this is the only way to look at its start before it is consumed.
  ByteView peek(size_t count);
  // map returns the whole input of a can_rewind() input, mapped into memory read-only (no copy):
  // for looking at all of a large file without reading it through the callbacks. The view lives as
  // long as the InputFile.
  ByteView map();
  // failure is the message of a failed read or rewind, empty when none failed.
  const std::string& failure() const { return failure_; }

  // spool copies the rest of a pipe (with what peek read ahead) into an unnamed private file (mode
  // 0600, in $TMPDIR or /tmp, already unlinked, so that nothing is left behind whatever happens to
  // the process) and reads from there, so that the input can be read twice. Fails with a message
  // when the copy fails.
  void spool();

  // rewind starts the input again where reading started.
  bool rewind();

  // read_callback and rewind_callback are NembReadCallback and NembRewindCallback on an InputFile.
  static int32_t read_callback(void* ctx, uint8_t* buf, size_t capacity, size_t* got) noexcept;
  static int32_t rewind_callback(void* ctx) noexcept;

 private:
  void measure();

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool can_rewind_ = false;
  off_t start_ = 0;
  uint64_t length_ = 0;
  // Bytes read ahead by peek and not yet given to the read callback, from pending_offset_ on.
  std::vector<uint8_t> pending_;
  size_t pending_offset_ = 0;
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  size_t mapping_skip_ = 0;
  std::string failure_;
};

// ---- Outputs ----

enum class OutputKind {
  kText,    // may go to a terminal
  kBinary,  // never written to a terminal
  kSecret,  // binary, and a new file is readable by its owner only
};

// Output is where a command writes its result: a file (-o FILE) or standard output. The
// constructor checks what can be checked before any work is done (an existing file without
// --force, binary output to a terminal). A file is written through an OutputStream: to a
// temporary file beside it, renamed into place only once complete.
class Output {
 public:
  Output(std::string path, bool force, OutputKind kind);

  // to_terminal is true when the output is standard output and that is a terminal.
  bool to_terminal() const { return to_terminal_; }
  bool is_stdout() const { return path_.empty(); }
  // streams_directly is true when bytes go straight to their destination (standard output, a
  // device, a named pipe), so that a failure cannot take back what was already written.
  bool streams_directly() const { return path_.empty() || device_; }
  // name is the path as messages show it, or "standard output".
  std::string name() const;

  // write writes a whole result at once.
  void write(ByteView data) const;

 private:
  friend class OutputStream;

  std::string path_;    // empty for standard output
  std::string target_;  // the file that is replaced: the path, or where a symbolic link points
  bool force_;
  OutputKind kind_;
  bool to_terminal_ = false;
  bool device_ = false;  // an existing device or named pipe, written to rather than replaced
};

class WriteBuffer;

// OutputStream writes a result in pieces. A file gets a temporary file in the same folder
// (created new with mode 0600), which commit() renames into place; until then, and on every
// failure, exit or terminating signal, the temporary file is removed and the target is left as it
// was. Standard output, devices and named pipes are written directly. Bytes are gathered into
// writes of 256 KiB.
class OutputStream {
 public:
  explicit OutputStream(const Output& output);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // put takes bytes; a failure ends the command.
  void put(ByteView data);
  // commit writes out everything and makes the result visible under its name: the temporary file
  // gets its final mode and replaces the target (only an absent one without --force). A failure
  // ends the command.
  void commit();
  // flush_partial writes out what was taken so far, after a failure, where the output goes
  // straight to its destination; it returns the number of bytes that reached it.
  uint64_t flush_partial();

  // failure is the message of a failed write, empty when none failed.
  const std::string& failure() const { return failure_; }

  // write_callback is a NembWriteCallback on an OutputStream.
  static int32_t write_callback(void* ctx, const uint8_t* data, size_t len) noexcept;

 private:
  bool take(ByteView data);
  bool flush();

  const Output& output_;
  int fd_ = -1;
  std::string temporary_;
  std::unique_ptr<TemporaryName> temporary_guard_;
  bool committed_ = false;
  std::unique_ptr<WriteBuffer> writer_;
  std::string failure_;
};

}  // namespace nemb_tool
