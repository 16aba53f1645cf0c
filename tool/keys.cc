// Keys: keygen, public, passwd, identity new and identity public, and opening key files.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "describe.h"
#include "files.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kKeygenHelp =
    R"(Usage: nemb keygen [-o KEYFILE] [--force] [--passphrase-fd N | --passphrase-file FILE]

Generates a recipient key pair for encryption and seals its secret in a key file under a
passphrase, which is asked twice on the terminal (a passphrase that is too short is refused at
once). The key file goes to KEYFILE, or to standard output (never to a terminal). The public key,
which others give to `nemb encrypt -r`, is printed in its checked armor to standard output when -o
is given, else to standard error; its encryption fingerprint follows on standard error. The
armor's first line carries that fingerprint as a checksum, so that a key changed on its way is
refused instead of encrypted to. Give the fingerprint to the people who encrypt to you as well, so
that they can check a key that reached them without it (nemb encrypt --expect-fingerprint).

Options:
  -o, --output KEYFILE        write the key file to KEYFILE, which must not exist yet
  -f, --force                 replace KEYFILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb keygen -o alice.key > alice.pub
  nemb keygen -o alice.key --passphrase-fd 3 3< passphrase.txt > alice.pub
)";

constexpr std::string_view kPublicHelp =
    R"(Usage: nemb public [-o FILE] [--force] [--passphrase-fd N | --passphrase-file FILE] KEYFILE

Prints the recipient public key of KEYFILE in its checked armor (the key's encryption fingerprint
is the checksum on its first line): KEYFILE is a key file made by `nemb keygen`, an identity key
file made by `nemb identity new` (its encryption key), or a raw 32-byte identity seed file. A key
file's passphrase is asked on the terminal. The key's encryption fingerprint is printed too: to
standard output when -o is given, else to standard error.

Options:
  -o, --output FILE           write the armor to FILE instead of standard output
  -f, --force                 replace FILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb public alice.key > alice.pub
  nemb public --passphrase-file pass.txt alice-identity.key
)";

constexpr std::string_view kPasswdHelp =
    R"(Usage: nemb passwd [--passphrase-fd N | --passphrase-file FILE]
                   [--new-passphrase-fd N | --new-passphrase-file FILE] [--force] KEYFILE

Changes the passphrase of KEYFILE, a key file made by `nemb keygen` or `nemb identity new`. The
file keeps its kind and its secret: a recipient key stays the same recipient key, and an identity
keeps its signing key and its encryption key. The current passphrase is asked first (and checked
before the new one is asked, on a terminal), then the new one twice. KEYFILE is replaced only once
the new file is complete and on disk, by a file with the same permissions, owner and group (where
the user may give them); on any failure it is left as it was. A raw identity seed file has no
passphrase to change.

A key file with other names (hard links) is refused without --force: the new file takes this name
only, and the others would still open with the old passphrase. The new file is sealed with this
version's Argon2id costs; where the old one had higher costs, a note says that they were lowered.

Options:
      --passphrase-fd N           read the current passphrase from a line of file descriptor N
      --passphrase-file FILE      read the current passphrase from the first line of FILE
      --new-passphrase-fd N       read the new passphrase from a line of file descriptor N
      --new-passphrase-file FILE  read the new passphrase from the first line of FILE
  -f, --force                     change a key file that has other names (hard links) all the same

One descriptor may carry both: its first line is the current passphrase, its second the new one.

Examples:
  nemb passwd alice.key
  printf '%s\n%s\n' "$old" "$new" | nemb passwd --passphrase-fd 0 --new-passphrase-fd 0 alice.key
)";

constexpr std::string_view kIdentityHelp = R"(Usage: nemb identity new [options]
       nemb identity public [options] IDENTITY
       nemb identity init [options]
       nemb identity enrol [options]
       nemb identity add-device [options] REQUEST
       nemb identity remove-device [options]
       nemb identity recover [options] REQUEST
       nemb identity show [options]
       nemb identity verify [options]

An identity is a 32-byte secret seed, kept in a key file under a passphrase, from which both a
signing key (Ed25519 with ML-DSA-65) and a recipient key for encryption are derived.

An identity log is the signed history of the devices (identities of their own) that speak for
one person: created on a first device, devices added and removed by trusted ones, recovered onto a
new device with a recovery identity kept apart. Its identity id, printed when it is created, is
what the people who verify it pin.

  new            generate an identity key file; prints its armored recipient public key
  public         write the identity's signature public key, armored, for `nemb verify -k`
  init           create an identity log and its recovery binding on a first device
  enrol          write a new device's request to join an identity
  add-device     add the device of a request to a log, signed by a trusted device
  remove-device  remove a device from a log, signed by a trusted device
  recover        recover the identity onto the device of a request, with the recovery identity
  show           show an identity's devices and history
  verify         verify an identity log and print its trusted device count and head

Run `nemb identity SUBCOMMAND --help` for the options of each.
)";

constexpr std::string_view kIdentityNewHelp =
    R"(Usage: nemb identity new [-o KEYFILE] [--force] [--passphrase-fd N | --passphrase-file FILE]

Generates a fresh identity seed and seals it in a key file under a passphrase (asked twice on the
terminal); the key file is the only copy of the seed. Writes the key file to KEYFILE, or to
standard output (never to a terminal), and prints the identity's recipient public key (the one
others encrypt to), in its checked armor, to standard output when -o is given, else to standard
error. Its two fingerprints follow on standard error: the encryption fingerprint of that
recipient key, and the signing fingerprint of the identity's signature public key (which
`nemb identity public` writes), the name its signatures and the containers it signs carry.

Options:
  -o, --output KEYFILE        write the key file to KEYFILE, which must not exist yet
  -f, --force                 replace KEYFILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb identity new -o alice-identity.key > alice.pub
  nemb identity public -o alice.sigkey alice-identity.key
)";

constexpr std::string_view kIdentityPublicHelp =
    R"(Usage: nemb identity public [-o FILE] [--force] [--binary]
                            [--passphrase-fd N | --passphrase-file FILE] IDENTITY

Writes the signature public key (Ed25519 || ML-DSA-65) of IDENTITY, an identity key file or a raw
32-byte identity seed file, and prints its signing fingerprint (to standard output when -o is
given, else to standard error). The key is written in its checked armor, text to paste or mail
whose first line carries the signing fingerprint as a checksum, so that a key changed on its way
is refused; with --binary, as its 1984 raw bytes, which are never written to a terminal.
Verifiers give either form to `nemb verify -k`, `nemb challenge accept -k`, `nemb identity verify`
and `nemb decrypt --from` (which also takes the fingerprint itself); people compare the signing
fingerprint, 64 hex digits that name the key (its device id in identity logs), with the one
`nemb decrypt` and `nemb verify` show. It is not the identity's encryption fingerprint, which
names its recipient key.

Options:
  -o, --output FILE           write the public key to FILE instead of standard output
  -f, --force                 replace FILE if it exists
      --binary                write the 1984 raw bytes of the key instead of its armor
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb identity public -o alice.sigkey alice-identity.key
  nemb identity public --binary -o alice.sigkey.bin alice-identity.key
)";

ByteView bytes_of(std::string_view text) {
  return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// write_key_file writes a new key file to `out` and the armored public key that goes with it to
// standard output, or to standard error when the key file itself goes to standard output; the
// key's encryption fingerprint, then `more` (further lines), go to standard error.
void write_key_file(const Output& out, OutputStream& stream, const Buffer& key_file,
                    ByteView public_key, std::string_view more = {}) {
  const std::string armor = armor_of(NEMB_ARMOR_RECIPIENT_KEY, public_key);
  const std::string fingerprint = fingerprint_of(public_key, "cannot name the public key");
  stream.put(key_file.view());
  stream.commit();
  if (out.is_stdout()) {
    print_stderr(armor.substr(0, armor.size() - 1));
  } else {
    print_stdout(armor);
  }
  print_stderr(std::string(fingerprint_kind(public_key)) + ": " + fingerprint);
  if (!more.empty()) {
    print_stderr(more);
  }
}

// input_path returns the one input file, given with -i or as the only argument; `missing` is the
// usage message when there is none.
std::string input_path(const Args& args, const std::string& missing, const std::string& both) {
  std::string path = args.value("input");
  if (path.empty()) {
    if (args.positional().size() != 1) {
      usage_error(missing);
    }
    path = args.positional().front();
  } else if (!args.positional().empty()) {
    usage_error(both);
  }
  return path;
}

// SecretInput is a file that holds a secret key: a key file, described without its passphrase,
// or a raw identity seed.
struct SecretInput {
  Bytes data;
  bool is_key_file = false;
  NembKeyFileInfo info{};
};

// read_secret_input reads a key file or a raw identity seed and checks everything about it that
// needs no passphrase, naming the files people give by mistake (a public key, a damaged key file).
SecretInput read_secret_input(const std::string& path) {
  SecretInput input{read_input(path, NEMB_MAX_KEY_ARGUMENT_BYTES, "the key file"), false, {}};
  if (looks_like_text(input.data.view()) &&
      (Dearmored(input.data.text(), NEMB_ARMOR_RECIPIENT_KEY).ok() ||
       Dearmored(input.data.text(), NEMB_ARMOR_SIGNATURE_KEY).ok())) {
    fail(input_name(path) + " is a public key; this needs a secret key file or identity seed");
  }
  uint32_t is_key_file = 0;
  check(nemb_inspect_key(input.data.data(), input.data.size(), &is_key_file),
        "cannot inspect " + input_name(path));
  input.is_key_file = is_key_file == 1;
  if (input.is_key_file) {
    const int32_t code = nemb_inspect_key_file(input.data.data(), input.data.size(), &input.info);
    if (code == NEMB_ERR_NOT_KEY_FILE) {
      fail(explained(input_name(path) + " is a key file of a version this library cannot read",
                     code));
    }
    if (code != NEMB_OK) {
      fail(explained(input_name(path) + " is a damaged key file", code));
    }
  } else if (input.data.size() != NEMB_SEED_BYTES) {
    fail(input_name(path) + " is neither a NEMB key file nor a " + std::to_string(NEMB_SEED_BYTES) +
         "-byte identity seed");
  }
  return input;
}

}  // namespace

std::optional<Bytes> signature_key_in(ByteView data, const std::string& name) {
  if (data.size() == NEMB_HYBRID_PUBLIC_KEY_BYTES) {
    return Bytes(data);
  }
  if (data.empty() || !looks_like_text(data)) {
    return std::nullopt;
  }
  const Dearmored armor(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                        NEMB_ARMOR_SIGNATURE_KEY);
  if (armor.ok()) {
    if (!armor.checked()) {
      print_stderr(unchecked_key_note(name, armor.data()));
    }
    return Bytes(armor.data());
  }
  if (armor.reason() == NEMB_REASON_ARMOR_CHECKSUM_MISMATCH) {
    fail(name + ": " + armor.failure("key"));
  }
  if (armor.meant()) {
    fail(name + " is a damaged signature public key: " + armor.failure("key"));
  }
  return std::nullopt;
}

Bytes read_signature_key(const std::string& path) {
  Bytes data = read_input(path, kArmorTextLimit, "the signature public key");
  if (auto key = signature_key_in(data.view(), input_name(path))) {
    return std::move(*key);
  }
  std::string message = input_name(path) + " is not a signature public key";
  const Description d = describe(data.view());
  if (!data.empty() && looks_like_text(data.view())) {
    message += d.recognised ? ": nemb inspect finds: " + d.what
                            : std::string(": its text is not the armor of one");
  } else {
    message += ": it has " + std::to_string(data.size()) + " bytes, not " +
               std::to_string(NEMB_HYBRID_PUBLIC_KEY_BYTES);
    if (d.recognised) {
      message += ", and nemb inspect finds: " + d.what;
    }
  }
  fail(message + "; nemb identity public writes signature public keys");
}

SecretKey open_recipient_key(const std::string& path, const PassphraseSource& source) {
  SecretInput input = read_secret_input(path);
  NembSecretKey* key = nullptr;
  int32_t code = NEMB_OK;
  if (input.is_key_file) {
    Bytes passphrase = read_passphrase(source, input_name(path));
    code = nemb_secret_key_open(input.data.data(), input.data.size(), passphrase_text(passphrase),
                                &key);
  } else {
    code = nemb_secret_key_open(input.data.data(), input.data.size(), nullptr, &key);
  }
  check(code, "cannot open " + input_name(path));
  return SecretKey(key);
}

SigningIdentity open_signing_identity(const std::string& path, const PassphraseSource& source) {
  SecretInput input = read_secret_input(path);
  NembSigningIdentity* identity = nullptr;
  int32_t code = NEMB_OK;
  if (input.is_key_file) {
    if (input.info.kind == NEMB_KEY_FILE_RECIPIENT) {
      fail(input_name(path) +
           " holds a recipient key, which cannot sign; signing needs an identity key file "
           "(nemb identity new)");
    }
    Bytes passphrase = read_passphrase(source, input_name(path));
    code = nemb_signing_identity_open(input.data.data(), input.data.size(),
                                      passphrase_text(passphrase), &identity);
  } else {
    code = nemb_signing_identity_open(input.data.data(), input.data.size(), nullptr, &identity);
  }
  check(code, "cannot open " + input_name(path));
  return SigningIdentity(identity);
}

int keygen_command(const Arguments& argv) {
  const Args args(argv, {kOutput, kForce, kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(kKeygenHelp);
  }
  if (!args.positional().empty()) {
    usage_error("keygen takes no input file");
  }
  const Output out(args.value("output"), args.has("force"), OutputKind::kSecret);
  // The temporary file is made before the passphrase is asked, so that an output folder that
  // cannot be written to shows before anyone types.
  OutputStream stream(out);
  Bytes passphrase = read_new_passphrase(args.passphrase_source(), "the new key file");
  const char* passphrase_c = passphrase_text(passphrase);

  NembSecretKey* raw_key = nullptr;
  Buffer public_key;
  check(nemb_keypair_generate(&raw_key, public_key.out()), "cannot generate a key pair");
  const SecretKey key(raw_key);
  Buffer key_file;
  check(nemb_secret_key_protect(key.get(), passphrase_c, key_file.out()),
        "cannot seal the key file");
  write_key_file(out, stream, key_file, public_key.view());
  return 0;
}

int public_command(const Arguments& argv) {
  const Args args(argv, {kOutput, kForce, kPassphraseFd, kPassphraseFile, {"input", 'i', true}});
  if (args.help()) {
    return print_help(kPublicHelp);
  }
  const std::string path = input_path(args, "public needs one key file",
                                      "give the key file either with -i or as an argument");
  const Output out(args.value("output"), args.has("force"), OutputKind::kText);
  const SecretKey key = open_recipient_key(path, args.passphrase_source(path));
  Buffer public_key;
  check(nemb_secret_key_public(key.get(), public_key.out()), "cannot derive the public key");
  const std::string armor = armor_of(NEMB_ARMOR_RECIPIENT_KEY, public_key.view());
  const std::string fingerprint = fingerprint_of(public_key.view(), "cannot name the public key");
  out.write(bytes_of(armor));
  const std::string line = std::string(fingerprint_kind(public_key.view())) + ": " + fingerprint;
  if (out.is_stdout()) {
    print_stderr(line);
  } else {
    print_stdout(line + "\n");
  }
  return 0;
}

namespace {

// other_names counts the other names (hard links) of the file that `path` names.
uint64_t other_names(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_nlink < 1) {
    return 0;
  }
  return info.st_nlink - 1;
}

std::string names_text(uint64_t count) {
  return count == 1 ? std::string("1 other name (hard link)")
                    : std::to_string(count) + " other names (hard links)";
}

std::string costs_text(const NembKeyFileInfo& info) {
  return std::to_string(info.memory_kib) + " KiB, " + std::to_string(info.iterations) +
         (info.iterations == 1 ? " pass, " : " passes, ") + std::to_string(info.lanes) +
         (info.lanes == 1 ? " lane" : " lanes");
}

}  // namespace

int passwd_command(const Arguments& argv) {
  const Args args(argv, {kPassphraseFd,
                         kPassphraseFile,
                         {"new-passphrase-fd", 0, true},
                         {"new-passphrase-file", 0, true},
                         kForce});
  if (args.help()) {
    return print_help(kPasswdHelp);
  }
  if (args.positional().size() != 1) {
    usage_error("passwd needs one key file");
  }
  const std::string path = args.positional().front();
  if (path == "-") {
    usage_error("passwd changes a key file in place; give its path");
  }
  const PassphraseSource old_source = args.passphrase_source();
  const PassphraseSource new_source =
      args.passphrase_source("", "new-passphrase-fd", "new-passphrase-file");
  SecretInput input = read_secret_input(path);
  if (!input.is_key_file) {
    fail(input_name(path) + " is a raw identity seed, not a key file: it has no passphrase");
  }
  // The new file takes one name; the old one stays under every other, with the old passphrase.
  const uint64_t others = other_names(path);
  if (others != 0 && !args.has("force")) {
    fail(input_name(path) + " has " + names_text(others) +
         ": the new file would take this name only, and the old passphrase would still open the "
         "key under the others; use --force to change it here all the same");
  }
  // The new file replaces the old one only once it is complete; the unnamed file that becomes it
  // is made first, so that a folder that cannot be written to shows before anyone types.
  const Output out(path, true, OutputKind::kSecret);
  OutputStream stream(out);
  Bytes old_passphrase = read_passphrase(old_source, input_name(path));
  const char* old_c = passphrase_text(old_passphrase);
  if (new_source.from_terminal()) {
    // Nobody should type a new passphrase twice for a file the old one does not open.
    NembSecretKey* key = nullptr;
    check(nemb_secret_key_open(input.data.data(), input.data.size(), old_c, &key),
          "cannot open " + input_name(path));
    nemb_secret_key_free(key);
  }
  Bytes new_passphrase = read_new_passphrase(new_source, input_name(path));
  Buffer key_file;
  check(nemb_key_file_change_passphrase(input.data.data(), input.data.size(), old_c,
                                        passphrase_text(new_passphrase), key_file.out()),
        "cannot change the passphrase of " + input_name(path));
  stream.put(key_file.view());
  stream.commit();
  print_stderr("passphrase changed: " + input_name(path));
  if (others != 0) {
    print_stderr("note: the " + names_text(others) + " of " + input_name(path) +
                 (others == 1 ? " still opens" : " still open") + " with the old passphrase");
  }
  // The library seals with its own costs; a file that had higher ones says so.
  NembKeyFileInfo sealed{};
  if (nemb_inspect_key_file(key_file.data(), key_file.size(), &sealed) == NEMB_OK &&
      (sealed.memory_kib < input.info.memory_kib || sealed.iterations < input.info.iterations)) {
    print_stderr("note: " + input_name(path) + " was sealed with higher Argon2id costs (" +
                 costs_text(input.info) + ") than the new file, which has this version's (" +
                 costs_text(sealed) + ")");
  }
  return 0;
}

namespace {

int identity_new(const Arguments& argv) {
  const Args args(argv, {kOutput, kForce, kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(kIdentityNewHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity new takes no input file");
  }
  const Output out(args.value("output"), args.has("force"), OutputKind::kSecret);
  OutputStream stream(out);
  Bytes passphrase = read_new_passphrase(args.passphrase_source(), "the new identity");
  const char* passphrase_c = passphrase_text(passphrase);

  Buffer key_file;
  check(nemb_identity_generate(passphrase_c, key_file.out()), "cannot generate the identity");
  // The recipient key of the new identity, for the people who will encrypt to it.
  NembSecretKey* raw_key = nullptr;
  check(nemb_secret_key_open(key_file.data(), key_file.size(), passphrase_c, &raw_key),
        "cannot open the new identity");
  const SecretKey key(raw_key);
  Buffer public_key;
  check(nemb_secret_key_public(key.get(), public_key.out()), "cannot derive the public key");
  // Its signature public key, for the people who will check what it signs: the same identity has
  // a second fingerprint, and both are named by what they are for.
  NembSigningIdentity* raw_identity = nullptr;
  check(nemb_signing_identity_open(key_file.data(), key_file.size(), passphrase_c, &raw_identity),
        "cannot open the new identity");
  const SigningIdentity identity(raw_identity);
  Buffer signature_key;
  check(nemb_signing_identity_public(identity.get(), signature_key.out()),
        "cannot derive the public key");
  write_key_file(out, stream, key_file, public_key.view(),
                 std::string(fingerprint_kind(signature_key.view())) + ": " +
                     fingerprint_of(signature_key.view(), "cannot name the public key"));
  return 0;
}

int identity_public(const Arguments& argv) {
  const Args args(
      argv, {kOutput, kForce, kBinaryForm, kPassphraseFd, kPassphraseFile, {"input", 'i', true}});
  if (args.help()) {
    return print_help(kIdentityPublicHelp);
  }
  const std::string path = input_path(args, "identity public needs one identity file",
                                      "give the identity either with -i or as an argument");
  const bool binary = args.has("binary");
  const Output out(args.value("output"), args.has("force"),
                   binary ? OutputKind::kBinary : OutputKind::kText);
  const SigningIdentity identity = open_signing_identity(path, args.passphrase_source(path));
  Buffer public_key;
  check(nemb_signing_identity_public(identity.get(), public_key.out()),
        "cannot derive the public key");
  const std::string fingerprint = fingerprint_of(public_key.view(), "cannot name the public key");
  if (binary) {
    out.write(public_key.view());
  } else {
    out.write(bytes_of(armor_of(NEMB_ARMOR_SIGNATURE_KEY, public_key.view())));
  }
  const std::string line = std::string(fingerprint_kind(public_key.view())) + ": " + fingerprint;
  if (out.is_stdout()) {
    print_stderr(line);
  } else {
    print_stdout(line + "\n");
  }
  return 0;
}

constexpr Subcommand kIdentityCommands[] = {
    {"new", identity_new},
    {"public", identity_public},
    {"init", identity_init_command},
    {"enrol", identity_enrol_command},
    {"add-device", identity_add_device_command},
    {"remove-device", identity_remove_device_command},
    {"recover", identity_recover_command},
    {"show", identity_show_command},
    {"verify", identity_verify_command},
};

}  // namespace

int identity_command(const Arguments& argv) {
  return run_subcommand("identity", kIdentityHelp, kIdentityCommands, argv);
}

}  // namespace nemb_tool
