// Command lines: options and positional arguments, numbers, and the dispatch of a command's
// subcommands through a table.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "passphrases.h"

namespace nemb_tool {

using Arguments = std::vector<std::string>;

struct OptionDef {
  std::string_view name;  // long name without the dashes
  char short_name;        // 0 if none
  bool takes_value;
};

// The options several commands share.
inline constexpr OptionDef kPassphraseFd{"passphrase-fd", 0, true};
inline constexpr OptionDef kPassphraseFile{"passphrase-file", 0, true};
inline constexpr OptionDef kOutput{"output", 'o', true};
inline constexpr OptionDef kForce{"force", 'f', false};
inline constexpr OptionDef kQuiet{"quiet", 'q', false};
inline constexpr OptionDef kBinaryForm{"binary", 0, false};
inline constexpr OptionDef kHelp{"help", 'h', false};

class Args {
 public:
  // parse reads options (--name VALUE, --name=VALUE, -x VALUE, -xVALUE, flags) and positional
  // arguments; "--" ends the options. --help is always accepted.
  Args(std::vector<std::string> argv, std::vector<OptionDef> defs);

  bool has(std::string_view name) const;
  bool help() const { return has("help"); }
  // value returns the single value of an option, or `fallback` when it is absent; an option
  // given twice is a usage error.
  std::string value(std::string_view name, const std::string& fallback = "") const;
  // required returns the value of an option that must be given.
  std::string required(std::string_view name) const;
  const std::vector<std::string>& values(std::string_view name) const;
  uint64_t number(std::string_view name, uint64_t fallback) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // input returns the single positional argument, or "-" (standard input) when there is none.
  std::string input() const;
  // passphrase_source reads --passphrase-fd and --passphrase-file (or the two options named).
  // `input` is the path of the command's data: a passphrase on descriptor 0 while the data comes
  // from standard input ("-") is refused, since the two would be read from the same stream.
  PassphraseSource passphrase_source(const std::string& input = "",
                                     std::string_view fd_option = "passphrase-fd",
                                     std::string_view file_option = "passphrase-file") const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> options_;
  std::vector<std::string> positional_;
};

// parse_number reads a decimal unsigned 64-bit number; `what` names it in messages.
uint64_t parse_number(std::string_view text, std::string_view what);

// Subcommand is one row of a command's table of subcommands.
struct Subcommand {
  std::string_view name;
  int (*run)(const Arguments& args);
};

// run_subcommand runs the subcommand that argv names. Without arguments it prints `help` and
// returns 2; with --help, -h or help it prints `help` and returns 0.
int run_subcommand(std::string_view command, std::string_view help,
                   std::span<const Subcommand> table, const Arguments& argv);

// print_help writes a command's help text to standard output and returns exit status 0.
int print_help(std::string_view text);

}  // namespace nemb_tool
