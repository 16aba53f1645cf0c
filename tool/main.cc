// nemb: the command-line tool of the nemb library. It reaches the library only through nemb.h
// and libnemb.so, exactly as an application does.
#include <signal.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "nemb.h"

#include "commands.h"
#include "support.h"

namespace {

using nemb_tool::Arguments;

constexpr std::string_view kHelp = R"(Usage: nemb COMMAND [OPTIONS] [FILE]

Hybrid post-quantum encryption and signatures: X-Wing (ML-KEM-768 with X25519) for encryption,
Ed25519 with ML-DSA-65 for signatures, identity logs and transparency checkpoints.

Keys:
  keygen              generate a recipient key pair in a passphrase-protected key file
  public              print the armored recipient public key of a key file
  identity new        generate an identity (signing and encryption) key file
  identity public     write an identity's signature public key
  inspect             say what a file is: key file, container or armored public key

Encryption:
  encrypt             encrypt a file of any size to 1 to 64 recipients, optionally signed
  decrypt             decrypt a container with a key file; name or require its sender

Signatures:
  sign                sign a file under a context
  verify              verify a signature
  challenge new       make a challenge
  challenge answer    answer a challenge with an identity
  challenge accept    accept one answer to a challenge

Logs:
  identity verify     verify an identity log: trusted devices and head
  checkpoint verify   verify a transparency log checkpoint, and inclusion or consistency proofs

Inputs come from a FILE argument or standard input; outputs go to -o FILE or standard output. An
existing file is never replaced without --force, binary output never goes to a terminal, and
passphrases are asked on the terminal without echo, or read with --passphrase-fd N or
--passphrase-file FILE; never give a passphrase on the command line.

Run `nemb COMMAND --help` for the options and examples of a command.
Exit status: 0 on success, 1 when an operation fails, 2 for a wrong command line.
)";

int dispatch(const std::string& command, const Arguments& args) {
  using namespace nemb_tool;
  if (command == "keygen") {
    return keygen_command(args);
  }
  if (command == "public") {
    return public_command(args);
  }
  if (command == "identity") {
    return identity_command(args);
  }
  if (command == "inspect") {
    return inspect_command(args);
  }
  if (command == "encrypt") {
    return encrypt_command(args);
  }
  if (command == "decrypt") {
    return decrypt_command(args);
  }
  if (command == "sign") {
    return sign_command(args);
  }
  if (command == "verify") {
    return verify_command(args);
  }
  if (command == "challenge") {
    return challenge_command(args);
  }
  if (command == "checkpoint") {
    return checkpoint_command(args);
  }
  if (command == "--version" || command == "version") {
    print_help(std::string("nemb ") + nemb_version() + "\n");
    return 0;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    return print_help(kHelp);
  }
  usage_error("unknown command: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe shows up as a write error with a message, not as a silent signal.
  signal(SIGPIPE, SIG_IGN);
  std::string command;
  try {
    const Arguments all(argv + 1, argv + argc);
    if (all.empty()) {
      nemb_tool::print_stderr(std::string(kHelp));
      return 2;
    }
    command = all.front();
    return dispatch(command, Arguments(all.begin() + 1, all.end()));
  } catch (const nemb_tool::Failure& failure) {
    nemb_tool::print_stderr("nemb: " + failure.message);
    return 1;
  } catch (const nemb_tool::UsageError& error) {
    nemb_tool::print_stderr("nemb: " + error.message);
    static constexpr std::string_view kCommands[] = {
        "keygen",  "public", "identity", "inspect",   "encrypt",
        "decrypt", "sign",   "verify",   "challenge", "checkpoint"};
    bool known = false;
    for (const std::string_view name : kCommands) {
      known = known || command == name;
    }
    nemb_tool::print_stderr(known ? "Run `nemb " + command + " --help` for its usage."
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
