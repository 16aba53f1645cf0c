// Files the commands read and write: inputs read with read and pread (and spooled when they must
// be read twice), and outputs that replace nothing without --force, never show binary on a
// terminal and appear under their name only once they are complete and on disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace nemb_tool {

class TemporaryName;

// ---- Inputs ----

// InputFile is a file, or standard input for "-", read from its current position to its end
// through the library's read and rewind callbacks. A regular file has a known length and can be
// read again; a pipe has neither until it is spooled. A regular file whose size cannot be trusted
// (0, or on /proc, /sys and the like, where files are made up as they are read) is read like a
// pipe, to its end.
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
  // changed is true when the input is no longer as long as it was at the start (it was truncated
  // or extended meanwhile).
  bool changed() const;
  // check_unchanged ends the command with the message of a failed read, or with "<name> changed
  // while it was read".
  void check_unchanged();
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
  // read_at_callback is a NembReadAtCallback on a can_rewind() input, offsets counted from where
  // reading started: pread, which a file that shrinks meanwhile answers with an early end (and
  // failure() says it changed), where a mapping would end the process.
  static int32_t read_at_callback(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                                  size_t* got) noexcept;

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
  std::string failure_;
};

// ---- Outputs ----

enum class OutputKind {
  kText,       // may go to a terminal
  kPlaintext,  // may go to a terminal, and a new file is readable by its owner only
  kBinary,     // never written to a terminal
  kSecret,     // binary, and a new file is readable by its owner only
};

// Output is where a command writes its result: a file (-o FILE) or standard output. The
// constructor checks what can be checked before any work is done (an existing file without
// --force, binary output to a terminal, a symbolic link of another user's). A file is written
// through an OutputStream: to an unnamed file in the same folder, given its name only once
// complete and on disk.
//
// A terminal is a terminal however it is named: standard output on one, /dev/tty or /dev/stdout.
// A device or a named pipe is written to, not replaced. A symbolic link of the user's (or of
// root's) keeps pointing where it did, and the file it names is replaced; one made by anyone else
// (planted in a shared folder such as /tmp), or a chain of links through one, is refused, with or
// without --force.
class Output {
 public:
  Output(std::string path, bool force, OutputKind kind);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // to_terminal is true when the output is a terminal.
  bool to_terminal() const { return to_terminal_; }
  // terminal_fd is the descriptor to write to a to_terminal() output.
  int terminal_fd() const { return device_fd_ >= 0 ? device_fd_ : 1; }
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
  std::string folder_;  // the folder of the file that is written
  std::string leaf_;    // its name in folder_: the path's, or that of the file a link points to
  bool force_;
  OutputKind kind_;
  bool to_terminal_ = false;
  bool device_ = false;  // an existing device or named pipe, written to rather than replaced
  int device_fd_ = -1;   // a character device, opened to see whether it is a terminal
};

class WriteBuffer;

// OutputStream writes a result in pieces. A file goes into an unnamed file (O_TMPFILE, mode 0600)
// in the target's folder, which nothing can see and which disappears with the process however it
// ends; commit() gives it its mode, syncs it, links it in under the target's name (only an absent
// one without --force) and syncs the folder. Where the file system has no unnamed files, a named
// one (".nemb-" and six characters, so that a long target name still fits) takes its place; it is
// removed on every failure, exit and terminating signal short of SIGKILL. Standard output, devices
// and named pipes are written directly (and synced at the end when standard output is a file).
// Bytes are gathered into writes of 256 KiB.
//
// The file that --force replaces keeps its permission bits, and its owner and group where the
// user may give them; a new file is 0600 for plaintext and secrets, else 0666 less the umask.
class OutputStream {
 public:
  explicit OutputStream(const Output& output);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // put takes bytes; a failure ends the command.
  void put(ByteView data);
  // commit writes out everything and makes the result visible under its name, on disk. A failure
  // ends the command and leaves the target as it was.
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
  void give_mode();
  void publish();

  const Output& output_;
  int fd_ = -1;
  bool owns_fd_ = false;
  int folder_fd_ = -1;
  // The named temporary file, where the folder's file system has no unnamed ones.
  std::string temporary_;
  std::string temporary_leaf_;
  std::unique_ptr<TemporaryName> temporary_guard_;
  bool committed_ = false;
  std::unique_ptr<WriteBuffer> writer_;
  std::string failure_;
};

// ---- Stores ----

class StoreLock;

// StoreUpdate replaces a store that grows (an identity log) by its next version, one writer at a
// time. The constructor takes an exclusive lock, without waiting, on the store's lock file: the
// path the store resolves to with ".lock" appended (alice.log.lock beside alice.log), created when
// missing. While another process holds it, the command ends at once with a message that says so,
// and nothing is read or written. Under the lock it reads the store whole (a regular file of at
// most `limit` bytes; `what` names it in messages) and makes the unnamed file of the next version,
// so that a folder that cannot be written to shows before any passphrase is asked. replace()
// publishes the next version as an Output that replaces a file does: synced, renamed over the
// store (which keeps its mode), the folder synced. The lock is released when the StoreUpdate
// ends, so that the next writer reads the version on disk.
//
// The lock is a file of its own because publishing renames a new file over the store: a lock on
// the store's own inode would stay with the old version, and the next writer would lock the new
// one while the first still works from the old. The lock file holds nothing and is left in place:
// removing it would let a writer that had just opened it lock a file that no longer has a name,
// while the next one locks a new file under the name. A lock file that is not a regular file of
// its own (a symbolic link, a named pipe) is refused.
class StoreUpdate {
 public:
  StoreUpdate(const std::string& path, size_t limit, std::string_view what);
  StoreUpdate(const StoreUpdate&) = delete;
  StoreUpdate& operator=(const StoreUpdate&) = delete;
  ~StoreUpdate();

  // contents is the store as it was read under the lock.
  const Bytes& contents() const { return contents_; }
  // lock_path is the path of the lock file.
  const std::string& lock_path() const;

  // replace makes `data` the store's content, on disk; a failure ends the command and leaves the
  // store as it was.
  void replace(ByteView data);

 private:
  // Declared first, so that it is released last: after the new version has its name.
  std::unique_ptr<StoreLock> lock_;
  Bytes contents_;
  std::unique_ptr<Output> output_;
  std::unique_ptr<OutputStream> stream_;
};

}  // namespace nemb_tool
