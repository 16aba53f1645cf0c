// Pinned identities: identity pin, and the pins encrypt --to looks names up in.
#include "pins.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cards.h"
#include "files.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kPinHelp =
    R"(Usage: nemb identity pin CARD --id ID --name NAME [--force]
       nemb identity pin --list
       nemb identity pin --remove NAME

Pins an identity under a name of your choosing, in the spirit of ssh's known_hosts: the identity
id, as its owner gave it to you (in person, or through a channel you trust), is checked once
against the identity card CARD, and kept with the card's path under NAME. From then on
`nemb encrypt --to NAME` opens that card against that id, with no --id to repeat, and a card that
is not the identity you pinned is refused. Give the pinned path the new card when its owner sends
one: pinning NAME again with the same id only changes the card's path.

A name keeps the identity it was first pinned to: pinning it to another id is refused, and says
so, unless --force is given (after the owner told you, through a channel you trust, that the
identity changed). Names are 1 to 64 letters, digits and . _ - @ +, beginning with a letter or a
digit. --list prints the pins, one per line: the name, the identity id and the card. --remove
removes one.

The pins are kept in $XDG_CONFIG_HOME/nemb/pins, or ~/.config/nemb/pins: a text file, one pin per
line ("NAME IDENTITY_ID CARD"), changed in place under its lock file pins.lock, made readable by
its owner only (and its folder). A pins file or folder that belongs to another user, or that
other users may write to, is refused.

Options:
      --id ID        the identity id: 64 hex digits (spaces allowed), or a file that holds them
                     or the 32 bytes
      --name NAME    the name to pin it under
  -f, --force        pin NAME to this identity even though it is pinned to another one
      --list         print the pins
      --remove NAME  remove the pin of NAME

Examples:
  nemb identity pin alice.card --id 3f0c91a2... --name alice
  nemb encrypt --to alice -o note.nemb note.txt
)";

constexpr size_t kPinsLimit = size_t{1} << 20;
constexpr size_t kMaxPinName = 64;
constexpr std::string_view kPinsHeader =
    "# nemb identity pins, one per line: NAME IDENTITY_ID CARD (nemb identity pin writes them)\n";

struct PinsPlace {
  std::string config;  // $XDG_CONFIG_HOME, or ~/.config
  std::string folder;  // config/nemb
  std::string file;    // folder/pins
};

PinsPlace pins_place() {
  PinsPlace place;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
  if (xdg != nullptr && xdg[0] == '/') {
    place.config = xdg;
  } else if (home != nullptr && home[0] == '/') {
    place.config = std::string(home) + "/.config";
  } else {
    fail(
        "cannot find the folder of the pins file: neither XDG_CONFIG_HOME nor HOME is an absolute "
        "path");
  }
  while (place.config.size() > 1 && place.config.back() == '/') {
    place.config.pop_back();
  }
  place.folder = place.config + "/nemb";
  place.file = place.folder + "/pins";
  return place;
}

std::string mode_text(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// check_private refuses a pins folder or file that is not the user's own (or root's), or that
// other users may write to: whoever can change the pins decides whom the user encrypts to.
void check_private(const struct stat& info, const std::string& path, const std::string& what) {
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    fail("refusing the pins " + what + " " + shown(path) + ": it belongs to another user");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fail("refusing the pins " + what + " " + shown(path) + ": other users may write to it (mode " +
         mode_text(info.st_mode) + "); chmod go-w " + shown(path) + " if that is not meant");
  }
}

// checked_pins_file checks the pins folder and file; false when either is not there.
bool checked_pins_file(const PinsPlace& place) {
  struct stat folder {};
  if (stat(place.folder.c_str(), &folder) != 0) {
    if (errno == ENOENT) {
      return false;
    }
    fail("cannot read the pins folder " + shown(place.folder) + ": " + strerror(errno));
  }
  if (!S_ISDIR(folder.st_mode)) {
    fail("refusing the pins folder " + shown(place.folder) + ": it is not a folder");
  }
  check_private(folder, place.folder, "folder");
  struct stat file {};
  if (lstat(place.file.c_str(), &file) != 0) {
    if (errno == ENOENT) {
      return false;
    }
    fail("cannot read the pins file " + shown(place.file) + ": " + strerror(errno));
  }
  if (!S_ISREG(file.st_mode)) {
    fail("refusing the pins file " + shown(place.file) + ": it is not a regular file");
  }
  check_private(file, place.file, "file");
  return true;
}

// PinsText is the pins file as lines, with the pin that each line holds (if any), so that a change
// keeps every other line, comments included, as it was.
struct PinsText {
  std::vector<std::string> lines;
  std::vector<std::optional<Pin>> pins;  // one per line

  std::optional<size_t> find(std::string_view name) const {
    for (size_t i = 0; i < pins.size(); ++i) {
      if (pins[i] && pins[i]->name == name) {
        return i;
      }
    }
    return std::nullopt;
  }
};

bool is_card_path(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return false;
  }
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

PinsText parse_pins(std::string_view text, const std::string& path) {
  PinsText parsed;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const auto damaged = [&](const std::string& why) {
      fail("the pins file " + shown(path) + " is damaged at line " + std::to_string(number) + ": " +
           why + "; correct or remove that line");
    };
    parsed.lines.emplace_back(line);
    if (line.empty() || line.front() == '#') {
      parsed.pins.emplace_back();
      continue;
    }
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
      damaged("it does not hold a name, an identity id and a card");
    }
    Pin pin;
    pin.name = std::string(line.substr(0, first));
    const std::string_view id = line.substr(first + 1, second - first - 1);
    pin.card = std::string(line.substr(second + 1));
    if (!is_pin_name(pin.name)) {
      damaged(shown(pin.name) + " is not a name a pin may have");
    }
    if (id.size() != 2 * NEMB_HASH_BYTES || !is_fingerprint(id)) {
      damaged("the identity id is not 64 hex digits");
    }
    if (!is_card_path(pin.card)) {
      damaged("the card is not an absolute path");
    }
    if (parsed.find(pin.name)) {
      damaged(pin.name + " is pinned twice");
    }
    pin.identity = hex_id(id, "the identity id");
    parsed.pins.emplace_back(std::move(pin));
  }
  return parsed;
}

std::string pin_line(const Pin& pin) {
  return pin.name + " " + to_hex(pin.identity) + " " + pin.card;
}

// make_private_folders makes the folders of the pins file that are missing, readable by the user
// only.
void make_private_folders(const PinsPlace& place) {
  for (size_t at = 1; at <= place.folder.size(); ++at) {
    if (at != place.folder.size() && place.folder[at] != '/') {
      continue;
    }
    const std::string prefix = place.folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      fail("cannot make the folder " + shown(prefix) + " for the pins file: " + strerror(errno));
    }
  }
}

// change_pins changes the pins file under its lock: `change` gets the pins as they are and
// returns whether anything is to be written.
void change_pins(const std::function<bool(PinsText&)>& change) {
  const PinsPlace place = pins_place();
  make_private_folders(place);
  const int fd =
      open(place.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const FileDescriptor made(fd);
    if (!write_all(fd, ByteView(reinterpret_cast<const uint8_t*>(kPinsHeader.data()),
                                kPinsHeader.size())) ||
        fsync(fd) != 0) {
      fail("cannot write the pins file " + shown(place.file) + ": " + strerror(errno));
    }
  } else if (errno != EEXIST) {
    fail("cannot make the pins file " + shown(place.file) + ": " + strerror(errno));
  }
  if (!checked_pins_file(place)) {
    fail("the pins file " + shown(place.file) + " disappeared while it was changed");
  }
  StoreUpdate store(place.file, kPinsLimit, "the pins file");
  PinsText pins = parse_pins(store.contents().text(), place.file);
  if (!change(pins)) {
    return;
  }
  std::string text;
  for (const std::string& line : pins.lines) {
    text += line + "\n";
  }
  store.replace(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<PinsText> read_pins() {
  const PinsPlace place = pins_place();
  if (!checked_pins_file(place)) {
    return std::nullopt;
  }
  const Bytes text = read_input(place.file, kPinsLimit, "the pins file");
  return parse_pins(text.text(), place.file);
}

int list_pins(const Args& args) {
  if (args.has("id") || args.has("name") || args.has("remove") || args.has("force") ||
      !args.positional().empty()) {
    usage_error("--list takes nothing else");
  }
  if (const std::optional<PinsText> pins = read_pins()) {
    for (const std::optional<Pin>& pin : pins->pins) {
      if (pin) {
        print_stdout(pin_line(*pin) + "\n");
      }
    }
  }
  return 0;
}

int remove_pin(const Args& args) {
  if (args.has("id") || args.has("name") || args.has("force") || !args.positional().empty()) {
    usage_error("--remove takes the name alone");
  }
  const std::string name = args.value("remove");
  if (!is_pin_name(name)) {
    usage_error(shown(name) + " is not a name a pin may have");
  }
  if (!read_pins()) {
    fail("no identity is pinned as " + name);
  }
  Pin removed;
  change_pins([&](PinsText& pins) {
    const std::optional<size_t> at = pins.find(name);
    if (!at) {
      fail("no identity is pinned as " + name);
    }
    removed = *pins.pins[*at];
    pins.lines.erase(pins.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    pins.pins.erase(pins.pins.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
  });
  print_stdout("removed: " + name + " (identity " + to_hex(removed.identity) + ")\n");
  return 0;
}

}  // namespace

bool is_pin_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxPinName) {
    return false;
  }
  const auto alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alphanumeric(name.front())) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return alphanumeric(c) || c == '.' || c == '_' || c == '-' || c == '@' || c == '+';
  });
}

std::optional<Pin> find_pin(std::string_view name) {
  const std::optional<PinsText> pins = read_pins();
  if (!pins) {
    return std::nullopt;
  }
  const std::optional<size_t> at = pins->find(name);
  if (!at) {
    return std::nullopt;
  }
  return pins->pins[*at];
}

int identity_pin_command(const Arguments& argv) {
  const Args args(
      argv, {{"id", 0, true}, {"name", 0, true}, {"list", 0, false}, {"remove", 0, true}, kForce});
  if (args.help()) {
    return print_help(kPinHelp);
  }
  if (args.has("list")) {
    return list_pins(args);
  }
  if (args.has("remove")) {
    return remove_pin(args);
  }
  if (args.positional().size() != 1) {
    usage_error("identity pin needs one identity card, as checked against --id");
  }
  const std::string card_path = args.positional().front();
  const std::string name = args.required("name");
  if (!is_pin_name(name)) {
    usage_error("--name " + shown(name) +
                " is not a name a pin may have: 1 to 64 letters, digits and . _ - @ +, beginning "
                "with a letter or a digit");
  }
  const Id identity = identity_id_argument(args.required("id"));
  char resolved[PATH_MAX];
  if (card_path == "-" || realpath(card_path.c_str(), resolved) == nullptr) {
    fail("cannot pin the card " + input_name(card_path) + ": " +
         (card_path == "-" ? std::string("a pin keeps the card's path; give a file")
                           : std::string(strerror(errno))));
  }
  const std::string absolute = resolved;
  if (!is_card_path(absolute)) {
    fail("cannot pin the card " + shown(card_path) +
         ": its path holds a line break or another control character");
  }
  const Bytes card = read_input(card_path, NEMB_MAX_IDENTITY_CARD_BYTES, "the identity card");
  const OpenedCard opened =
      open_card(card.view(), input_name(card_path), identity, "given with --id");
  std::optional<Pin> replaced;
  change_pins([&](PinsText& pins) {
    const Pin pin{name, identity, absolute};
    const std::optional<size_t> at = pins.find(name);
    if (!at) {
      pins.lines.push_back(pin_line(pin));
      pins.pins.emplace_back(pin);
      return true;
    }
    if (pins.pins[*at]->identity != identity) {
      if (!args.has("force")) {
        fail("refusing to pin " + name + " to the identity " + to_hex(identity) +
             ": it is pinned to the identity " + to_hex(pins.pins[*at]->identity) +
             ", and a name keeps its identity; use --force once its owner has told you that "
             "the identity changed");
      }
      replaced = pins.pins[*at];
    }
    pins.lines[*at] = pin_line(pin);
    pins.pins[*at] = pin;
    return true;
  });
  if (replaced) {
    print_stderr("note: " + name + " was pinned to the identity " + to_hex(replaced->identity));
  }
  print_stdout("pinned: " + name + "\n");
  print_stdout("identity: " + to_hex(identity) + "\n");
  print_stdout("card: " + absolute + "\n");
  print_stdout(epoch_line(opened.epoch, opened.fingerprint) + "\n");
  return 0;
}

}  // namespace nemb_tool
