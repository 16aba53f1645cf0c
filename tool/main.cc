// nemb: the command-line tool of the nemb library. It reaches the library only through nemb.h
// and libnemb.so, exactly as an application does.
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "nemb.h"

#include "commands.h"
#include "signals.h"
#include "support.h"

namespace {

using nemb_tool::Arguments;

// The command list here is kept by hand beside kCommands: a new command needs a row in both, or it
// works without being listed or is listed without working.
constexpr std::string_view kHelp = R"(Usage: nemb COMMAND [OPTIONS] [FILE]

Hybrid post-quantum encryption and signatures: X-Wing (ML-KEM-768 with X25519) for encryption,
Ed25519 with ML-DSA-65 for signatures, identity logs made and verified, and transparency
checkpoints.

Keys:
  keygen                  generate a recipient key pair in a passphrase-protected key file
  public                  print the armored recipient public key of a key file, and its fingerprint
  passwd                  change the passphrase of a key file
  identity new            generate an identity (signing and encryption) key file
  identity public         write an identity's signature public key
  inspect                 say what a file is: key file, container, public key, signature, log ...

Encryption:
  encrypt                 encrypt a file of any size to 1 to 64 recipients, optionally signed
  decrypt                 decrypt a container with a key file; name or require its sender

Signatures:
  sign                    sign a file under a context
  verify                  verify a signature
  challenge new           make a challenge
  challenge answer        answer a challenge with an identity
  challenge accept        accept one answer to a challenge

Identities:
  identity init           create an identity log and its recovery binding on a first device
  identity enrol          write a new device's request to join an identity
  identity add-device     add a requesting device to an identity log, with a trusted device
  identity remove-device  remove a device from an identity log, with a trusted device
  identity recover        recover an identity onto a new device, with its recovery identity
  identity show           show an identity's trusted devices and history

Logs:
  identity verify         verify an identity log: trusted devices and head
  checkpoint verify       verify a transparency log checkpoint, and inclusion or consistency proofs

Transparency logs:
  log init            make an empty log: a folder of static files any web server can serve
  log add             append entries to a log and publish its new signed checkpoint
  log prove           write a tlog-proof that an entry is in a log (a folder or a URL)
  log verify-proof    check a tlog-proof against an entry, offline
  log check           verify a log's checkpoint and every tile, and that it extends an older one
  log monitor         list the identity heads a log publishes for one identity, and find forks

Inputs come from a FILE argument or standard input; outputs go to -o FILE or standard output. An
existing file is never replaced without --force, binary output never goes to a terminal (standard
output, /dev/tty or /dev/stdout), and passphrases are asked on the terminal without echo, or read
with --passphrase-fd N or --passphrase-file FILE; never give a passphrase on the command line. A
passphrase is asked only once every other input has been checked.

A file written with -o appears under its name only once it is complete, verified and on disk;
until then it has no name, so that nothing is left behind when the command fails or is killed.
New key files and plaintext are readable by their owner only; a file that --force replaces keeps
its permissions (and its owner and group where the user may give them). A symbolic link owned by
another user is never written through. Work on more than 64 MiB shows a progress line when
standard error is a terminal (--quiet hides it). The tool's process leaves no core dump when it
crashes and cannot be traced by other processes of the user: its memory holds keys, passphrases
and plaintext.

Public keys are named by fingerprints, 64 hex digits in groups of four: compare them with the ones
their owners give you before you rely on a key (nemb encrypt --expect-fingerprint and nemb decrypt
--from do it for you). An identity has two: the encryption fingerprint of the recipient key that
others encrypt to, and the signing fingerprint of the signature public key that checks what it
signs. Public keys, signatures, challenges and answers are written as text in a checked armor, to
paste or mail: its first line carries a checksum (a key's fingerprint), so that a character
changed on the way is refused. Signatures, signature keys, challenges and answers are written raw
with --binary, and read in either form.

Run `nemb COMMAND --help` for the options and examples of a command, and `man nemb` for all of them.
Exit status: 0 on success, 1 when an operation fails, 2 for a wrong command line.
)";

// Takes its arguments only to fit Command::run and ignores them, so extra words after "version"
// are no error.
int version_command(const Arguments& /*args*/) {
  nemb_tool::print_stdout(std::string("nemb ") + nemb_version() + "\n");
  return 0;
}

int help_command(const Arguments& /*args*/) { return nemb_tool::print_help(kHelp); }

// One row of the command table. What run returns becomes the exit status of the program, and it
// receives the arguments without the command's own name.
struct Command {
  std::string_view name;
  int (*run)(const Arguments& args);
};

// The commands, in the order of the help text; the last rows are the spellings of --version and
// --help.
constexpr Command kCommands[] = {
    {"keygen", nemb_tool::keygen_command},
    {"public", nemb_tool::public_command},
    {"passwd", nemb_tool::passwd_command},
    {"identity", nemb_tool::identity_command},
    {"inspect", nemb_tool::inspect_command},
    {"encrypt", nemb_tool::encrypt_command},
    {"decrypt", nemb_tool::decrypt_command},
    {"sign", nemb_tool::sign_command},
    {"verify", nemb_tool::verify_command},
    {"challenge", nemb_tool::challenge_command},
    {"checkpoint", nemb_tool::checkpoint_command},
    {"log", nemb_tool::log_command},
    {"version", version_command},
    {"--version", version_command},
    {"help", help_command},
    {"--help", help_command},
    {"-h", help_command},
};

// Matches the whole word, case included, with no abbreviations: "enc" finds nothing. The result
// points into the constant table, so it stays valid, and nullptr stands for an unknown name.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  nemb_tool::prepare_process();
  const Command* command = nullptr;
  try {
    const Arguments all(argv + 1, argv + argc);
    if (all.empty()) {
      nemb_tool::print_stderr(std::string(kHelp));
      return 2;
    }
    command = find_command(all.front());
    if (command == nullptr) {
      nemb_tool::usage_error("unknown command: " + nemb_tool::shown(all.front()));
    }
    return command->run(Arguments(all.begin() + 1, all.end()));
  } catch (const nemb_tool::Failure& failure) {
    nemb_tool::print_stderr("nemb: " + failure.message);
    return 1;
  } catch (const nemb_tool::UsageError& error) {
    nemb_tool::print_stderr("nemb: " + error.message);
    nemb_tool::print_stderr(command != nullptr ? "Run `nemb " + std::string(command->name) +
                                                     " --help` for its usage."
                                               : std::string("Run `nemb --help` for usage."));
    return 2;
  } catch (const std::bad_alloc&) {
    nemb_tool::print_stderr("nemb: out of memory");
    return 1;
  } catch (const std::exception& e) {
    nemb_tool::print_stderr(std::string("nemb: internal error: ") + e.what());
    return 1;
  } catch (...) {
    nemb_tool::print_stderr("nemb: internal error");
    return 1;
  }
}
