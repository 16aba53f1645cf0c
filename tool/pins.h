// Pinned identities (pins.cc): names the user gave to identity ids, with the card each was
// checked against, kept in the user's configuration folder so that `nemb encrypt --to NAME` needs
// no id on its command line. The pins file is $XDG_CONFIG_HOME/nemb/pins, or ~/.config/nemb/pins:
// text, one pin per line, "NAME IDENTITY_ID CARD" (the id as 64 hex digits, the card's absolute
// path), with blank lines and lines that begin with "#" skipped. It and its folder are the user's
// own (mode 0600 and 0700 when the tool makes them), and a file or folder that another user owns
// or may write to is refused, as is a damaged line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "identities.h"

namespace nemb_tool {

struct Pin {
  std::string name;
  Id identity;
  std::string card;  // the card's absolute path, as it was when it was pinned
};

// is_pin_name is true for a name a pin may have: 1 to 64 ASCII letters, digits and ". _ - @ +",
// beginning with a letter or digit.
bool is_pin_name(std::string_view name);

// find_pin looks `name` up in the pins file; nothing when the file or the name is not there.
std::optional<Pin> find_pin(std::string_view name);

// identity_pin_command runs `identity pin`: pin an identity's id under a name, list or remove
// pins.
int identity_pin_command(const Arguments& args);

}  // namespace nemb_tool
