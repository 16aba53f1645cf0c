#include "command_line.h"

#include <limits>
#include <utility>

#include "console.h"
#include "failure.h"

namespace nemb_tool {

Args::Args(std::vector<std::string> argv, std::vector<OptionDef> defs) {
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
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      def = find_long(name);
      if (def == nullptr) {
        usage_error("unknown option --" + shown(name));
      }
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else {
      def = find_short(arg[1]);
      if (def == nullptr) {
        usage_error("unknown option " + shown(arg.substr(0, 2)));
      }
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
    options_[std::string(def->name)].push_back(std::move(value));
  }
}

bool Args::has(std::string_view name) const { return options_.find(name) != options_.end(); }

std::string Args::value(std::string_view name, const std::string& fallback) const {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    return fallback;
  }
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
    usage_error("more than one input file: " + shown(positional_[1]));
  }
  return positional_.empty() ? std::string("-") : positional_.front();
}

PassphraseSource Args::passphrase_source(const std::string& input, std::string_view fd_option,
                                         std::string_view file_option) const {
  PassphraseSource source;
  if (has(fd_option) && has(file_option)) {
    usage_error("give either --" + std::string(fd_option) + " or --" + std::string(file_option) +
                ", not both");
  }
  if (has(fd_option)) {
    const uint64_t fd = number(fd_option, 0);
    if (fd > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
      usage_error("--" + std::string(fd_option) + " is not a file descriptor");
    }
    source.fd = static_cast<int>(fd);
    if (source.fd == 0 && input == "-") {
      usage_error("--" + std::string(fd_option) +
                  " 0 reads the passphrase from standard input, which carries the input data; "
                  "give the data as a file or the passphrase on another descriptor");
    }
  }
  source.file = value(file_option);
  return source;
}

uint64_t parse_number(std::string_view text, std::string_view what) {
  if (text.size() > 1 && text.front() == '-' &&
      text.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    usage_error(std::string(what) + " must not be negative: " + shown(text));
  }
  if (text.empty() || text.size() > 20) {
    usage_error(std::string(what) + " is not a number: " + shown(text));
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      usage_error(std::string(what) + " is not a number: " + shown(text));
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      usage_error(std::string(what) + " is too large: " + shown(text));
    }
    value = value * 10 + digit;
  }
  return value;
}

int run_subcommand(std::string_view command, std::string_view help,
                   std::span<const Subcommand> table, const Arguments& argv) {
  if (argv.empty() || argv.front() == "--help" || argv.front() == "-h" || argv.front() == "help") {
    print_help(help);
    return argv.empty() ? 2 : 0;
  }
  for (const Subcommand& sub : table) {
    if (argv.front() == sub.name) {
      return sub.run(Arguments(argv.begin() + 1, argv.end()));
    }
  }
  usage_error("unknown " + std::string(command) + " command: " + shown(argv.front()));
}

int print_help(std::string_view text) {
  print_stdout(text);
  return 0;
}

}  // namespace nemb_tool
