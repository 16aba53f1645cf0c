/*
 * Supplies what the tool's commands share: byte buffers wiped before they are freed, input
 * reading, passphrase entry, command-line parsing and hex. Errors travel as exceptions: fail
 * throws Failure, usage_error throws UsageError, and check turns a library status into a Failure.
 * Args parses argv once in its constructor and its accessors look up the stored options;
 * passphrase_source builds the choice that read_passphrase and read_new_passphrase act on. While
 * echo is off, the terminal prompt shares its state with a signal handler through two globals.
 */
#include "support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace nemb_tool {

void fail(std::string message) { throw Failure{std::move(message)}; }

void usage_error(std::string message) { throw UsageError{std::move(message)}; }

void check(int32_t code, std::string_view what) {
  if (code != NEMB_OK) {
    fail(std::string(what) + ": " + nemb_error_message(code));
  }
}

// explicit_bzero is used because a plain memset just before free may be optimized away. The null
// test lets release run on a buffer never allocated.
void wipe(void* data, size_t size) {
  if (data != nullptr && size != 0) {
    explicit_bzero(data, size);
  }
}

namespace {

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + strerror(error);
}

}  // namespace

// ---- Bytes ----

Bytes::Bytes(ByteView view) { append(view); }

// The source is left null with zero size and capacity, so its destructor frees nothing and the
// storage keeps a single owner.
Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Bytes::~Bytes() { release(); }

// Wipes the whole capacity, since bytes past size_ may have been written too. Resetting the fields
// lets the object be filled again.
void Bytes::release() {
  wipe(data_, capacity_);
  free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

// Grows by malloc, copy and release, because realloc could free the old block with its contents
// still in it. A failed malloc throws before anything changes. Growth makes earlier pointers into
// the storage stale.
void Bytes::reserve(size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  auto* grown = static_cast<uint8_t*>(malloc(capacity));
  if (grown == nullptr) {
    fail("out of memory");
  }
  if (size_ != 0) {
    std::memcpy(grown, data_, size_);
  }
  // release sets size_ to zero, so the length is kept aside first.
  const size_t size = size_;
  release();
  data_ = grown;
  size_ = size;
  capacity_ = capacity;
}

// Capacity starts at 4096 and then at least doubles: with 4000 bytes held in 4096, adding 200
// needs 4201 and grows to 8192. The view must not point into this object, since growing frees the
// old storage before the new bytes are copied.
void Bytes::append(ByteView more) {
  if (more.empty()) {
    return;
  }
  // One byte to spare for c_str().
  const size_t needed = size_ + more.size() + 1;
  if (needed > capacity_) {
    reserve(std::max(needed, capacity_ < 4096 ? size_t{4096} : capacity_ * 2));
  }
  std::memcpy(data_ + size_, more.data(), more.size());
  size_ += more.size();
}

// The terminator lies past size_ and is not counted, so a later append overwrites it. An empty
// object works too, as reserve gives it a byte.
const char* Bytes::c_str() {
  reserve(size_ + 1);
  data_[size_] = 0;
  return reinterpret_cast<const char*>(data_);
}

// ---- Inputs ----

namespace {

// FileDescriptor closes the descriptor it owns (never standard input).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ > STDERR_FILENO) {
      close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_input(const std::string& path) {
  if (path == "-") {
    return STDIN_FILENO;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(system_error("cannot open " + path, errno));
  }
  struct stat info {};
  // Opening a directory for reading succeeds and only a later read would fail, so it is caught
  // here with a clearer message. No FileDescriptor owns fd yet, hence the close by hand.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    fail("cannot read " + path + ": it is a directory");
  }
  return fd;
}

std::string input_name(const std::string& path) {
  return path == "-" ? std::string("standard input") : path;
}

// read_up_to reads until end of file or until more than `limit` bytes have arrived; it returns
// false in the second case.
bool read_up_to(int fd, const std::string& path, size_t limit, Bytes& out) {
  uint8_t chunk[65536];
  while (true) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      wipe(chunk, sizeof chunk);
      fail(system_error("cannot read " + input_name(path), error));
    }
    if (got == 0) {
      wipe(chunk, sizeof chunk);
      return true;
    }
    const auto count = static_cast<size_t>(got);
    // Compares with the room left, so no sum can overflow. With a limit of 100000 and full reads
    // of 65536, the second read finds room for 34464, keeps that many and returns false. Exactly
    // `limit` bytes and then end of file return true.
    if (count > limit - std::min(limit, out.size())) {
      out.append(ByteView(chunk, std::min(count, limit - out.size())));
      wipe(chunk, sizeof chunk);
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

// A longer input is no error here and yields its first `limit` bytes. More than that may have been
// consumed from standard input.
Bytes read_prefix(const std::string& path, size_t limit) {
  FileDescriptor fd(open_input(path));
  Bytes out;
  read_up_to(fd.get(), path, limit, out);
  return out;
}

Bytes read_fixed(const std::string& path, size_t size, std::string_view what) {
  // One byte over is let through so that the test below can report the real length: for size 32, a
  // 33-byte file is said to have 33 bytes, while read_input refuses 34.
  Bytes out = read_input(path, size + 1, what);
  if (out.size() != size) {
    fail(std::string(what) + " " + input_name(path) + " has " + std::to_string(out.size()) +
         " bytes, not " + std::to_string(size));
  }
  return out;
}

// ---- Outputs ----

bool write_all(int fd, ByteView data) {
  // write may take only part of the data, so the loop resumes at the first unwritten byte. When
  // this returns false, some of the data may already be out.
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

void print_stderr(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  write_all(STDERR_FILENO, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// ---- Passphrases ----

namespace {

constexpr size_t kMaxPassphrase = 1024;

// read_line reads one line from a descriptor, byte by byte so that nothing after it is consumed,
// without its line feed (and a carriage return before it).
Bytes read_line(int fd, std::string_view what) {
  Bytes line;
  while (true) {
    uint8_t byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(system_error("cannot read " + std::string(what), errno));
    }
    // End of input ends the line too, so a file without a final newline works and an empty one
    // gives an empty line.
    if (got == 0 || byte == '\n') {
      break;
    }
    if (line.size() == kMaxPassphrase) {
      fail(std::string(what) + " is longer than " + std::to_string(kMaxPassphrase) + " bytes");
    }
    line.push_back(byte);
    byte = 0;
  }
  if (!line.empty() && line.data()[line.size() - 1] == '\r') {
    // The shortened copy goes in by move assignment, which wipes the old buffer.
    Bytes trimmed(ByteView(line.data(), line.size() - 1));
    line = std::move(trimmed);
  }
  return line;
}

// The terminal settings to put back if a signal arrives while echo is off.
int g_tty_fd = -1;
struct termios g_tty_saved {};

// Runs as a signal handler, so it keeps to async-signal-safe calls: tcsetattr, write and _exit.
// The status follows the shell convention, for example 130 for SIGINT, which is signal 2.
void restore_terminal_and_exit(int signal_number) {
  if (g_tty_fd >= 0) {
    tcsetattr(g_tty_fd, TCSANOW, &g_tty_saved);
    const char newline = '\n';
    (void)!::write(g_tty_fd, &newline, 1);
  }
  _exit(128 + signal_number);
}

// TerminalPrompt opens the controlling terminal and reads lines from it with echo turned off.
class TerminalPrompt {
 public:
  TerminalPrompt() {
    // The terminal is opened by name so that standard input can be a pipe carrying data. If this
    // fails the constructor throws, and the destructor does not run.
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      fail(
          "no terminal to ask for the passphrase; give it with --passphrase-fd N or "
          "--passphrase-file FILE");
    }
  }
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;
  ~TerminalPrompt() { close(fd_); }

  Bytes ask(std::string_view prompt) {
    write_all(fd_, ByteView(reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size()));
    struct termios saved {};
    const bool is_terminal = tcgetattr(fd_, &saved) == 0;
    struct sigaction handler {};
    struct sigaction old_int {};
    struct sigaction old_term {};
    if (is_terminal) {
      // The order matters: the globals are filled before the handlers are installed, and the
      // handlers before echo goes off, so an interrupt finds settings to restore.
      g_tty_fd = fd_;
      g_tty_saved = saved;
      handler.sa_handler = restore_terminal_and_exit;
      sigemptyset(&handler.sa_mask);
      sigaction(SIGINT, &handler, &old_int);
      sigaction(SIGTERM, &handler, &old_term);
      struct termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      // TCSANOW, not TCSAFLUSH: what was typed ahead of the prompt is kept.
      tcsetattr(fd_, TCSANOW, &quiet);
    }
    Bytes line;
    try {
      line = read_line(fd_, "the passphrase");
    } catch (...) {
      restore(is_terminal, saved, old_int, old_term);
      throw;
    }
    restore(is_terminal, saved, old_int, old_term);
    return line;
  }

 private:
  // Echo comes back while the handlers still cover an interrupt; g_tty_fd is reset last, once they
  // are gone.
  void restore(bool is_terminal, const struct termios& saved, const struct sigaction& old_int,
               const struct sigaction& old_term) {
    if (!is_terminal) {
      return;
    }
    tcsetattr(fd_, TCSANOW, &saved);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    g_tty_fd = -1;
  }

  int fd_ = -1;
};

// A descriptor wins over a file and is not closed here. As read_line takes nothing past the line
// feed, another line can be read from it later.
Bytes read_passphrase_from(const PassphraseSource& source) {
  if (source.fd >= 0) {
    return read_line(source.fd, "the passphrase from descriptor " + std::to_string(source.fd));
  }
  const int fd = open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(system_error("cannot open the passphrase file " + source.file, errno));
  }
  FileDescriptor owner(fd);
  return read_line(fd, "the passphrase file " + source.file);
}

}  // namespace

Bytes read_passphrase(const PassphraseSource& source, std::string_view what) {
  if (source.fd >= 0 || !source.file.empty()) {
    return read_passphrase_from(source);
  }
  TerminalPrompt prompt;
  return prompt.ask("Passphrase for " + std::string(what) + ": ");
}

// A typed passphrase is asked for twice, since echo is off and a slip would go unseen; other
// sources are read once.
Bytes read_new_passphrase(const PassphraseSource& source) {
  if (source.fd >= 0 || !source.file.empty()) {
    return read_passphrase_from(source);
  }
  TerminalPrompt prompt;
  Bytes first = prompt.ask("Passphrase for the new key file (at least 8 characters): ");
  Bytes second = prompt.ask("Repeat the passphrase: ");
  if (first.size() != second.size() ||
      std::memcmp(first.data(), second.data(), first.size()) != 0) {
    fail("the two passphrases do not match");
  }
  return first;
}

// ---- Command lines ----

Args::Args(std::vector<std::string> argv, std::vector<OptionDef> defs) {
  // Added before the lookups run, because they return pointers into defs that another push_back
  // could invalidate.
  defs.push_back(kHelp);
  const auto find_long = [&](std::string_view name) -> const OptionDef* {
    for (const auto& def : defs) {
      if (def.name == name) {
        return &def;
      }
    }
    return nullptr;
  };
  const auto find_short = [&](char name) -> const OptionDef* {
    for (const auto& def : defs) {
      if (def.short_name != 0 && def.short_name == name) {
        return &def;
      }
    }
    return nullptr;
  };
  bool options_ended = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // A lone "-" is an operand, which open_input takes as standard input. "--" has two characters
    // and passes on to the next test.
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionDef* def = nullptr;
    std::string value;
    bool has_value = false;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      // The name starts at index 2, hence equals - 2: in "--limit=5" the sign is at 7 and the name
      // is 5 long. Further equals signs belong to the value.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      def = find_long(name);
      if (def == nullptr) {
        usage_error("unknown option --" + name);
      }
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else {
      def = find_short(arg[1]);
      if (def == nullptr) {
        usage_error("unknown option " + arg.substr(0, 2));
      }
      // The rest of the argument is the value: "-ofile" gives o the value "file". Flags cannot be
      // bundled, so "-ab" is refused when a is a flag.
      if (arg.size() > 2) {
        if (!def->takes_value) {
          usage_error("option -" + std::string(1, arg[1]) + " takes no value");
        }
        value = arg.substr(2);
        has_value = true;
      }
    }
    if (def->takes_value && !has_value) {
      if (i + 1 == argv.size()) {
        usage_error("option --" + std::string(def->name) + " needs a value");
      }
      value = argv[++i];
    } else if (!def->takes_value && has_value) {
      usage_error("option --" + std::string(def->name) + " takes no value");
    }
    // Filed under the long name even when the short one was typed. A flag stores an empty string,
    // so has finds it, and repeats are kept in order.
    options_[std::string(def->name)].push_back(std::move(value));
  }
}

bool Args::has(std::string_view name) const { return options_.find(name) != options_.end(); }

std::string Args::value(std::string_view name, const std::string& fallback) const {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    return fallback;
  }
  // Repeats are refused at lookup, not while parsing, because values() accepts them. The list has
  // a first element, as entries are created by pushing one.
  if (it->second.size() > 1) {
    usage_error("option --" + std::string(name) + " is given more than once");
  }
  return it->second.front();
}

std::string Args::required(std::string_view name) const {
  if (!has(name)) {
    usage_error("option --" + std::string(name) + " is required");
  }
  return value(name);
}

const std::vector<std::string>& Args::values(std::string_view name) const {
  static const std::vector<std::string> kNone;
  const auto it = options_.find(name);
  return it == options_.end() ? kNone : it->second;
}

uint64_t Args::number(std::string_view name, uint64_t fallback) const {
  if (!has(name)) {
    return fallback;
  }
  return parse_number(value(name), "--" + std::string(name));
}

std::string Args::input() const {
  if (positional_.size() > 1) {
    usage_error("more than one input file: " + positional_[1]);
  }
  return positional_.empty() ? std::string("-") : positional_.front();
}

PassphraseSource Args::passphrase_source() const {
  PassphraseSource source;
  if (has("passphrase-fd") && has("passphrase-file")) {
    usage_error("give either --passphrase-fd or --passphrase-file, not both");
  }
  if (has("passphrase-fd")) {
    const uint64_t fd = number("passphrase-fd", 0);
    // Checked before the cast, as a larger number could become a negative descriptor, which
    // read_passphrase takes as none given.
    if (fd > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
      usage_error("--passphrase-fd is not a file descriptor");
    }
    source.fd = static_cast<int>(fd);
  }
  source.file = value("passphrase-file");
  return source;
}

uint64_t parse_number(std::string_view text, std::string_view what) {
  if (text.empty() || text.size() > 20) {
    usage_error(std::string(what) + " is not a number: " + std::string(text));
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      usage_error(std::string(what) + " is not a number: " + std::string(text));
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit without computing it. After 1844674407370955161 a 5 still fits
    // exactly; for a 6 the bound drops to 1844674407370955160 and the number is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      usage_error(std::string(what) + " is too large: " + std::string(text));
    }
    value = value * 10 + digit;
  }
  return value;
}

// ---- Hex ----

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::vector<uint8_t> parse_hex(std::string_view text, size_t size, std::string_view what) {
  if (text.size() != size * 2) {
    usage_error(std::string(what) + " must be " + std::to_string(size * 2) + " hex digits");
  }
  const auto nibble = [&](char c) -> uint8_t {
    if (c >= '0' && c <= '9') {
      return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
      return static_cast<uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
      return static_cast<uint8_t>(c - 'A' + 10);
    }
    usage_error(std::string(what) + " must be " + std::to_string(size * 2) + " hex digits");
  };
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  }
  return out;
}

std::string fingerprint_of(ByteView public_key, std::string_view what) {
  Buffer text;
  check(nemb_public_key_fingerprint(public_key.data(), public_key.size(), text.out()), what);
  return std::string(text.text());
}

// Accepts empty input. A sequence cut short by the end of the bytes is refused, so a prefix that
// stops inside a character does not count as text.
bool looks_like_text(ByteView bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f) {
        return false;
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence of 2 to 4 bytes, shortest form, no surrogates, at most U+10FFFF, and no C1
    // control (U+0080 to U+009F), which terminals also obey.
    size_t length = 0;
    uint32_t code_point = 0;
    // 0xc0 and 0xc1 are left out because they could only encode values below 0x80 in two bytes.
    if (b >= 0xc2 && b <= 0xdf) {
      length = 2;
      code_point = b & 0x1fu;
    } else if (b >= 0xe0 && b <= 0xef) {
      length = 3;
      code_point = b & 0x0fu;
    } else if (b >= 0xf0 && b <= 0xf4) {
      length = 4;
      code_point = b & 0x07u;
    } else {
      return false;
    }
    if (bytes.size() - i < length) {
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = bytes[i + k];
      if ((next & 0xc0) != 0x80) {
        return false;
      }
      // Each continuation byte adds six bits: e2 82 ac builds 0x2, then 0x82, then 0x20ac.
      code_point = (code_point << 6) | (next & 0x3fu);
    }
    // Refuses overlong forms: e0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code_point < smallest || code_point > 0x10ffff ||
        (code_point >= 0xd800 && code_point <= 0xdfff) || code_point <= 0x9f) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace nemb_tool
