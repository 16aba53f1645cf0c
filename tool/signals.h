// The process the tool runs in: it leaves no core dump (its memory holds keys and plaintext), a
// closed pipe or a file size limit is an error with a message rather than a silent death, and a
// signal that ends it first puts the terminal back, clears a progress line and removes the named
// temporary files it made.
#pragma once

#include <termios.h>

#include <cstddef>

namespace nemb_tool {

// prepare_process runs first in main: it turns off core dumps (RLIMIT_CORE 0, and not dumpable,
// which also keeps other processes of the user from reading its memory through ptrace or /proc),
// ignores SIGPIPE and SIGXFSZ, and installs the handler of the terminating signals (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT). A
// signal that was ignored when the tool started (nohup) stays ignored. The handler does what the
// guards below ask for, then resets the signal to its default action and raises it again, so that
// the process still ends by that signal.
void prepare_process();

// TemporaryName keeps a path that a terminating signal removes, for a named temporary file; the
// name is forgotten (not removed) when the TemporaryName ends. `path` must outlive it.
class TemporaryName {
 public:
  explicit TemporaryName(const char* path);
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName();

 private:
  size_t slot_;
};

// TerminalGuard keeps the settings a terminal had before the tool turned its echo off: a
// terminating signal puts them back (and ends the line) while the guard lives.
class TerminalGuard {
 public:
  TerminalGuard(int fd, const struct termios& saved);
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard();
};

// set_progress_shown tells the handler whether a progress line stands on standard error, to be
// cleared before the process ends.
void set_progress_shown(bool shown);

}  // namespace nemb_tool
