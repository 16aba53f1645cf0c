// The commands of the nemb tool. Each takes the arguments after its name and returns the exit
// status; failures end it through Failure or UsageError (failure.h).
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "command_line.h"
#include "passphrases.h"

namespace nemb_tool {

int keygen_command(const Arguments& args);
int public_command(const Arguments& args);
int passwd_command(const Arguments& args);
int identity_command(const Arguments& args);
int inspect_command(const Arguments& args);
int encrypt_command(const Arguments& args);
int decrypt_command(const Arguments& args);
int sign_command(const Arguments& args);
int verify_command(const Arguments& args);
int challenge_command(const Arguments& args);
int checkpoint_command(const Arguments& args);
int log_command(const Arguments& args);

// identity_verify_command runs `identity verify`, which identity_command hands on.
int identity_verify_command(const Arguments& args);

// The commands that make and change identity logs (identity.cc), which identity_command hands on:
// identity init, enrol, add-device, remove-device, recover and show.
int identity_init_command(const Arguments& args);
int identity_enrol_command(const Arguments& args);
int identity_add_device_command(const Arguments& args);
int identity_remove_device_command(const Arguments& args);
int identity_recover_command(const Arguments& args);
int identity_show_command(const Arguments& args);

// open_recipient_key opens a key file (asking for its passphrase) or a raw identity seed file as
// a recipient secret key, for decryption. Everything but the passphrase is checked before it is
// asked for.
SecretKey open_recipient_key(const std::string& path, const PassphraseSource& source);

// open_signing_identity opens an identity key file (asking for its passphrase) or a raw identity
// seed file for signing; a recipient key file is refused before any passphrase is asked.
SigningIdentity open_signing_identity(const std::string& path, const PassphraseSource& source);

// read_signature_key reads a file that must hold a signature public key, as its 1984 raw bytes or
// in its armor (see signature_key_in), naming what the file is instead when it holds anything else
// (a recipient public key, a key file ...). Whether the key parses is left to the export that
// takes it.
Bytes read_signature_key(const std::string& path);

// signature_key_in returns the signature public key that `data` holds: its 1984 raw bytes, or its
// armor as people paste it. Armor without a checksum is taken with a note on standard error that
// it could not be checked; armor of a signature key that is damaged (a checksum that does not
// match) ends the command, naming `name`. Anything else gives nothing.
std::optional<Bytes> signature_key_in(ByteView data, const std::string& name);

}  // namespace nemb_tool
