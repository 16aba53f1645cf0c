// How a command of the nemb tool ends when something goes wrong: Failure (exit status 1) and
// UsageError (exit status 2), each one line that main prints after "nemb: ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nemb_tool {

// Failure ends the command: main prints "nemb: <message>" and exits with status 1.
struct Failure {
  std::string message;
};

// UsageError is a mistake in the command line: main prints the message and a pointer to --help,
// and exits with status 2.
struct UsageError {
  std::string message;
};

[[noreturn]] void fail(std::string message);
[[noreturn]] void usage_error(std::string message);

// check ends the command with "<what>: <library message>" unless `code` is NEMB_OK.
void check(int32_t code, std::string_view what);

// explained returns "<meaning> (<library message>)": what a refusal means for the inputs the user
// chose, then the library's fixed text for the code, which is right for the code but knows nothing
// of those inputs.
std::string explained(std::string_view meaning, int32_t code);

}  // namespace nemb_tool
