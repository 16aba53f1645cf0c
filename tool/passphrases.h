// Passphrases: from a file descriptor, a file or the terminal (without echo), never from the
// command line. A passphrase is asked only after every other input of a command was checked.
#pragma once

#include <string>
#include <string_view>

#include "bytes.h"

namespace nemb_tool {

// PassphraseSource says where a passphrase comes from: a file descriptor (--passphrase-fd N), a
// file (--passphrase-file FILE), or else the terminal.
struct PassphraseSource {
  int fd = -1;
  std::string file;

  bool from_terminal() const { return fd < 0 && file.empty(); }
};

// read_passphrase returns the passphrase for opening `what`.
Bytes read_passphrase(const PassphraseSource& source, std::string_view what);

// read_new_passphrase returns a passphrase for sealing `what`. On a terminal it is asked twice and
// the two entries must match; a passphrase the library would refuse (not UTF-8, or shorter than
// NEMB_MIN_PASSPHRASE_CHARACTERS) is refused as soon as it is read, from any source.
Bytes read_new_passphrase(const PassphraseSource& source, std::string_view what);

// passphrase_text returns a passphrase as a C string, refusing a NUL inside it (which would cut it
// short without notice).
const char* passphrase_text(Bytes& passphrase);

}  // namespace nemb_tool
