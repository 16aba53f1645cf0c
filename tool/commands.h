// The commands of the nemb tool. Each takes the arguments after its name and returns the exit
// status; failures end it through Failure or UsageError (support.h).
#pragma once

#include <string>
#include <vector>

#include "files.h"
#include "support.h"

namespace nemb_tool {

using Arguments = std::vector<std::string>;

int keygen_command(const Arguments& args);
int public_command(const Arguments& args);
int identity_command(const Arguments& args);
int inspect_command(const Arguments& args);
int encrypt_command(const Arguments& args);
int decrypt_command(const Arguments& args);
int sign_command(const Arguments& args);
int verify_command(const Arguments& args);
int challenge_command(const Arguments& args);
int checkpoint_command(const Arguments& args);

// identity_verify_command runs `identity verify`, which identity_command hands on.
int identity_verify_command(const Arguments& args);

// print_help writes a command's help text to standard output and returns exit status 0.
int print_help(std::string_view text);

// open_recipient_key opens a key file (asking for its passphrase) or a raw 32-byte identity seed
// file as a recipient secret key, for decryption.
SecretKey open_recipient_key(const std::string& path, const PassphraseSource& source);

// open_signing_identity opens an identity key file (asking for its passphrase) or a raw 32-byte
// identity seed file for signing.
SigningIdentity open_signing_identity(const std::string& path, const PassphraseSource& source);

// The largest key file input the tool reads before it hands it to the library, for a clearer
// message than the library's "invalid argument".
inline constexpr size_t kKeyFileLimit = 4096;

}  // namespace nemb_tool
