#include "signals.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "failure.h"

namespace nemb_tool {

namespace {

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
                                       SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT};

// What the handler undoes. The handler reads each slot once; a slot is filled before what it
// guards begins and emptied after it ends.
std::array<std::atomic<const char*>, 4> g_temporary_names{};
std::atomic<int> g_terminal_fd{-1};
struct termios g_terminal_saved {};
std::atomic<bool> g_progress_shown{false};

void write_text(int fd, const char* text, size_t size) { (void)!::write(fd, text, size); }

// end_by_signal runs on a terminating signal, with only async-signal-safe calls.
void end_by_signal(int signal_number) {
  const int terminal = g_terminal_fd.load();
  if (terminal >= 0) {
    tcsetattr(terminal, TCSANOW, &g_terminal_saved);
    write_text(terminal, "\n", 1);
  }
  if (g_progress_shown.load()) {
    constexpr char kClear[] = "\r\033[K";
    write_text(STDERR_FILENO, kClear, sizeof kClear - 1);
  }
  for (auto& slot : g_temporary_names) {
    const char* path = slot.load();
    if (path != nullptr) {
      unlink(path);
    }
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  // A signal whose default is to go on (never one of ours) must still end the process.
  _exit(128 + signal_number);
}

}  // namespace

void prepare_process() {
  // A crash leaves no core file: the memory holds expanded keys, passphrases and plaintext.
  const struct rlimit no_core { 0, 0 };
  setrlimit(RLIMIT_CORE, &no_core);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A closed pipe and a write past the file size limit show up as write errors with a message.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (const int signal_number : kTerminatingSignals) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = end_by_signal;
    // Every terminating signal waits while the handler runs, so that two of them never undo
    // the same things at once.
    sigemptyset(&handler.sa_mask);
    for (const int other : kTerminatingSignals) {
      sigaddset(&handler.sa_mask, other);
    }
    sigaction(signal_number, &handler, nullptr);
  }
}

TemporaryName::TemporaryName(const char* path) : slot_(g_temporary_names.size()) {
  for (size_t i = 0; i < g_temporary_names.size(); ++i) {
    const char* expected = nullptr;
    if (g_temporary_names[i].compare_exchange_strong(expected, path)) {
      slot_ = i;
      return;
    }
  }
  fail("too many temporary files at once");
}

TemporaryName::~TemporaryName() { g_temporary_names[slot_].store(nullptr); }

TerminalGuard::TerminalGuard(int fd, const struct termios& saved) {
  g_terminal_saved = saved;
  g_terminal_fd.store(fd);
}

TerminalGuard::~TerminalGuard() { g_terminal_fd.store(-1); }

void set_progress_shown(bool shown) { g_progress_shown.store(shown); }

}  // namespace nemb_tool
