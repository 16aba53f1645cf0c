#include "passphrases.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "nemb.h"

#include "console.h"
#include "failure.h"
#include "inputs.h"
#include "signals.h"

namespace nemb_tool {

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
      fail("cannot read " + std::string(what) + ": " + strerror(errno));
    }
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
    Bytes trimmed(ByteView(line.data(), line.size() - 1));
    line = std::move(trimmed);
  }
  return line;
}

// TerminalPrompt opens the controlling terminal and reads lines from it with echo turned off.
class TerminalPrompt {
 public:
  TerminalPrompt() {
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
    if (tcgetattr(fd_, &saved) != 0) {
      return read_line(fd_, "the passphrase");
    }
    // A signal that ends the process while echo is off puts the settings back first.
    const TerminalGuard guard(fd_, saved);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // TCSANOW, not TCSAFLUSH: what was typed ahead of the prompt is kept.
    tcsetattr(fd_, TCSANOW, &quiet);
    Bytes line;
    try {
      line = read_line(fd_, "the passphrase");
    } catch (...) {
      tcsetattr(fd_, TCSANOW, &saved);
      throw;
    }
    tcsetattr(fd_, TCSANOW, &saved);
    return line;
  }

 private:
  int fd_ = -1;
};

Bytes read_passphrase_from(const PassphraseSource& source) {
  if (source.fd >= 0) {
    return read_line(source.fd, "the passphrase from descriptor " + std::to_string(source.fd));
  }
  const int fd = open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail("cannot open the passphrase file " + shown(source.file) + ": " + strerror(errno));
  }
  FileDescriptor owner(fd);
  return read_line(fd, "the passphrase file " + shown(source.file));
}

// check_new_passphrase ends the command when the library would refuse `passphrase` for sealing
// a key file; the rules themselves (UTF-8, NFC, counting characters) stay in the library.
void check_new_passphrase(Bytes& passphrase) {
  NembDetail detail{};
  if (nemb_passphrase_check(passphrase_text(passphrase), &detail) == NEMB_OK) {
    return;
  }
  switch (detail.reason) {
    case NEMB_REASON_PASSPHRASE_NOT_UTF8:
      fail("the new passphrase is not valid UTF-8");
    case NEMB_REASON_PASSPHRASE_TOO_SHORT:
      fail("the new passphrase is too short: it needs at least " +
           std::to_string(NEMB_MIN_PASSPHRASE_CHARACTERS) + " characters");
    default:
      fail(std::string("the new passphrase is refused: ") + nemb_reason_message(detail.reason));
  }
}

}  // namespace

const char* passphrase_text(Bytes& passphrase) {
  if (std::memchr(passphrase.data(), 0, passphrase.size()) != nullptr) {
    fail("the passphrase contains a NUL byte");
  }
  return passphrase.c_str();
}

Bytes read_passphrase(const PassphraseSource& source, std::string_view what) {
  if (!source.from_terminal()) {
    return read_passphrase_from(source);
  }
  TerminalPrompt prompt;
  return prompt.ask("Passphrase for " + std::string(what) + ": ");
}

Bytes read_new_passphrase(const PassphraseSource& source, std::string_view what) {
  if (!source.from_terminal()) {
    Bytes passphrase = read_passphrase_from(source);
    check_new_passphrase(passphrase);
    return passphrase;
  }
  TerminalPrompt prompt;
  Bytes first = prompt.ask("New passphrase for " + std::string(what) + " (at least " +
                           std::to_string(NEMB_MIN_PASSPHRASE_CHARACTERS) + " characters): ");
  check_new_passphrase(first);
  Bytes second = prompt.ask("Repeat the passphrase: ");
  if (first.size() != second.size() ||
      std::memcmp(first.data(), second.data(), first.size()) != 0) {
    fail("the two passphrases do not match");
  }
  return first;
}

}  // namespace nemb_tool
