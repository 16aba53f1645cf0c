// Saying what a file is, without any key or passphrase, through the library's own readers: every
// file the tool writes or reads is recognised, and a recognised file that is damaged says so.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"
#include "files.h"

namespace nemb_tool {

struct Description {
  std::string what;                  // one line: the kind of file and its main facts
  std::vector<std::string> details;  // further lines, shown indented
  bool recognised = false;           // a kind of file nemb writes or reads
  bool damaged = false;              // recognised, but damaged
};

// describe says what `data` is: a key file, a container, an armored recipient public key, a
// challenge, a signature public key, a signature, a recovery or epoch binding, a checkpoint, an
// epoch chain or an identity log. Nothing is authenticated: a file may be described and still
// fail every check that needs its keys.
Description describe(ByteView data);

// describe says what a can_rewind() input is, reading it with pread: the whole of it where it is
// no larger than the largest file of a kind with a size limit (a log, 16 MiB), else its first
// bytes and, for a container, its header and chunk heads, so that a file of any size is
// described in constant memory. A read that fails, or a file that shrinks meanwhile, is left to
// input.check_unchanged(); the description is then not to be shown.
Description describe(InputFile& input);

}  // namespace nemb_tool
