// Writing to the user: whole writes to a descriptor, lines on standard output and standard error,
// and the checks that keep what is shown safe for a terminal.
#pragma once

#include <string>
#include <string_view>

#include "bytes.h"

namespace nemb_tool {

// write_all writes every byte to a file descriptor; false on an error.
bool write_all(int fd, ByteView data);

// print_stdout writes text to standard output; a failure ends the command.
void print_stdout(std::string_view text);

// print_stderr writes one line to standard error.
void print_stderr(std::string_view line);

// is_utf8 is true when bytes are well-formed UTF-8.
bool is_utf8(ByteView bytes);

// looks_like_text is true when bytes are safe to show on a terminal: UTF-8 without control
// characters other than tab, line feed and carriage return.
bool looks_like_text(ByteView bytes);

// shown returns an argument as a message may echo it: its first line only, at most 100 bytes, with
// any other control character replaced by "?" and "..." where something was left out. A key pasted
// where a file name was expected then shows as one short line, not as the whole key.
std::string shown(std::string_view argument);

}  // namespace nemb_tool
