// Keys: keygen, public, identity new and identity public, inspect, and opening key files.
#include <cstring>
#include <string>

#include "commands.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kKeygenHelp =
    R"(Usage: nemb keygen [-o KEYFILE] [--force] [--passphrase-fd N | --passphrase-file FILE]

Generates a recipient key pair for encryption and seals its secret in a key file under a
passphrase, which is asked twice on the terminal. The key file goes to KEYFILE, or to standard
output (never to a terminal). The armored public key, which others give to `nemb encrypt -r`, is
printed to standard output when -o is given, else to standard error.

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

Prints the armored recipient public key of KEYFILE: a key file made by `nemb keygen`, an identity
key file made by `nemb identity new` (its encryption key), or a raw 32-byte identity seed file. A
key file's passphrase is asked on the terminal.

Options:
  -o, --output FILE           write the armor to FILE instead of standard output
  -f, --force                 replace FILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb public alice.key > alice.pub
  nemb public --passphrase-file pass.txt alice-identity.key
)";

constexpr std::string_view kIdentityHelp = R"(Usage: nemb identity new [options]
       nemb identity public [options] IDENTITY
       nemb identity verify [options]

An identity is a 32-byte secret seed, kept in a key file under a passphrase, from which both a
signing key (Ed25519 with ML-DSA-65) and a recipient key for encryption are derived.

  new      generate an identity key file; prints its armored recipient public key
  public   write the identity's 1984-byte signature public key, for `nemb verify -k`
  verify   verify an identity log and print its trusted device count and head

Run `nemb identity SUBCOMMAND --help` for the options of each.
)";

constexpr std::string_view kIdentityNewHelp =
    R"(Usage: nemb identity new [-o KEYFILE] [--force] [--passphrase-fd N | --passphrase-file FILE]

Generates a fresh identity seed and seals it in a key file under a passphrase (asked twice on the
terminal); the key file is the only copy of the seed. Writes the key file to KEYFILE, or to
standard output (never to a terminal), and prints the identity's armored recipient public key
(the one others encrypt to) to standard output when -o is given, else to standard error. The
signature public key comes from `nemb identity public`.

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
    R"(Usage: nemb identity public [-o FILE] [--force] [--passphrase-fd N | --passphrase-file FILE] IDENTITY

Writes the 1984-byte signature public key (Ed25519 || ML-DSA-65) of IDENTITY, an identity key file
or a raw 32-byte identity seed file, and prints its fingerprint (to standard output when -o is
given, else to standard error). Verifiers give the key to `nemb verify -k`, `nemb challenge
accept -k` and `nemb decrypt --from`; people compare the fingerprint, 64 hex digits that name the
key (its device id in identity logs), with the one `nemb decrypt` and `nemb verify` show. The key
is binary and is never written to a terminal.

Options:
  -o, --output FILE           write the public key to FILE instead of standard output
  -f, --force                 replace FILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb identity public -o alice.sigkey alice-identity.key
)";

constexpr std::string_view kInspectHelp = R"(Usage: nemb inspect [FILE]

Says what FILE (or standard input) is, without any key or passphrase: a key file (its version,
whether it holds a recipient seed or an identity seed, its Argon2id costs), an encrypted container
(its format version, number of recipients, whether it is signed, header size), an armored
recipient public key or a signature public key (with their fingerprints). Nothing is authenticated
here: inspect reads the layout only, and `nemb decrypt` checks every part; who signed a container
is encrypted, and only `nemb decrypt` shows it. Anything else is reported as unknown, with exit
status 1.

Examples:
  nemb inspect alice.key
  nemb inspect report.pdf.nemb
)";

void print_stdout(std::string_view text) {
  if (!write_all(1, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    fail("cannot write to standard output");
  }
}

// armor_of returns the armored form of a 1216-byte recipient public key.
std::string armor_of(const Buffer& public_key) {
  Buffer armor;
  check(nemb_public_key_armor(public_key.data(), public_key.size(), armor.out()),
        "cannot armor the public key");
  return std::string(armor.text());
}

// passphrase_text returns the passphrase as a C string, refusing a NUL inside it (which would cut
// it short without notice).
const char* passphrase_text(Bytes& passphrase) {
  if (std::memchr(passphrase.data(), 0, passphrase.size()) != nullptr) {
    fail("the passphrase contains a NUL byte");
  }
  return passphrase.c_str();
}

// check_sealing reports a refused passphrase in words: the library's code for it is the
// generic "invalid argument".
void check_sealing(int32_t code, std::string_view what) {
  if (code == NEMB_ERR_INVALID_ARGUMENT) {
    fail(std::string(what) +
         ": the passphrase is too short (at least 8 characters) or not valid UTF-8");
  }
  check(code, what);
}

// write_key_file writes a new key file to `out` and the armored public key that goes with it to
// standard output, or to standard error when the key file itself goes to standard output.
void write_key_file(const Output& out, const Buffer& key_file, const std::string& armor) {
  out.write(key_file.view());
  if (out.is_stdout()) {
    print_stderr(armor.substr(0, armor.size() - 1));
  } else {
    print_stdout(armor);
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

bool is_key_file(const Bytes& data) {
  uint32_t is_key = 0;
  check(nemb_inspect_key(data.data(), data.size(), &is_key), "cannot inspect the key");
  return is_key == 1;
}

Bytes read_key_input(const std::string& path) {
  Bytes data = read_input(path, kKeyFileLimit, "the key file");
  constexpr std::string_view kArmor = "nemb-public-key:";
  if (data.text().substr(0, kArmor.size()) == kArmor) {
    fail(path + " is a public key; this needs a secret key file or identity seed");
  }
  return data;
}

// A key file's version byte is at offset 8 and, in version 2, its kind at offset 46: 1 for an
// identity seed, 2 for a recipient seed.
constexpr size_t kVersionOffset = 8;
constexpr size_t kKindOffset = 46;
constexpr uint8_t kKindIdentity = 1;
constexpr uint8_t kKindRecipient = 2;

}  // namespace

int print_help(std::string_view text) {
  print_stdout(text);
  return 0;
}

SecretKey open_recipient_key(const std::string& path, const PassphraseSource& source) {
  Bytes data = read_key_input(path);
  NembSecretKey* key = nullptr;
  int32_t code = NEMB_OK;
  if (is_key_file(data)) {
    Bytes passphrase = read_passphrase(source, path);
    code = nemb_secret_key_open(data.data(), data.size(), passphrase_text(passphrase), &key);
  } else {
    if (data.size() != 32) {
      fail(path + " is neither a NEMB key file nor a 32-byte identity seed");
    }
    code = nemb_secret_key_open(data.data(), data.size(), nullptr, &key);
  }
  check(code, "cannot open " + path);
  return SecretKey(key);
}

SigningIdentity open_signing_identity(const std::string& path, const PassphraseSource& source) {
  Bytes data = read_key_input(path);
  NembSigningIdentity* identity = nullptr;
  int32_t code = NEMB_OK;
  if (is_key_file(data)) {
    if (data.size() > kKindOffset && data.data()[kVersionOffset] == 2 &&
        data.data()[kKindOffset] == kKindRecipient) {
      fail(path +
           " holds a recipient key, which cannot sign; signing needs an identity key file "
           "(nemb identity new)");
    }
    Bytes passphrase = read_passphrase(source, path);
    code = nemb_signing_identity_open(data.data(), data.size(), passphrase_text(passphrase),
                                      &identity);
  } else {
    if (data.size() != 32) {
      fail(path + " is neither a NEMB key file nor a 32-byte identity seed");
    }
    code = nemb_signing_identity_open(data.data(), data.size(), nullptr, &identity);
  }
  check(code, "cannot open " + path);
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
  Bytes passphrase = read_new_passphrase(args.passphrase_source());
  const char* passphrase_c = passphrase_text(passphrase);

  NembSecretKey* raw_key = nullptr;
  Buffer public_key;
  check(nemb_keypair_generate(&raw_key, public_key.out()), "cannot generate a key pair");
  const SecretKey key(raw_key);
  Buffer key_file;
  check_sealing(nemb_secret_key_protect(key.get(), passphrase_c, key_file.out()),
                "cannot seal the key file");
  const std::string armor = armor_of(public_key);
  write_key_file(out, key_file, armor);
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
  const SecretKey key = open_recipient_key(path, args.passphrase_source());
  Buffer public_key;
  check(nemb_secret_key_public(key.get(), public_key.out()), "cannot derive the public key");
  const std::string armor = armor_of(public_key);
  out.write(ByteView(reinterpret_cast<const uint8_t*>(armor.data()), armor.size()));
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
  Bytes passphrase = read_new_passphrase(args.passphrase_source());
  const char* passphrase_c = passphrase_text(passphrase);

  Buffer key_file;
  check_sealing(nemb_identity_generate(passphrase_c, key_file.out()),
                "cannot generate the identity");
  // The recipient key of the new identity, for the people who will encrypt to it.
  NembSecretKey* raw_key = nullptr;
  check(nemb_secret_key_open(key_file.data(), key_file.size(), passphrase_c, &raw_key),
        "cannot open the new identity");
  const SecretKey key(raw_key);
  Buffer public_key;
  check(nemb_secret_key_public(key.get(), public_key.out()), "cannot derive the public key");
  const std::string armor = armor_of(public_key);
  write_key_file(out, key_file, armor);
  return 0;
}

int identity_public(const Arguments& argv) {
  const Args args(argv, {kOutput, kForce, kPassphraseFd, kPassphraseFile, {"input", 'i', true}});
  if (args.help()) {
    return print_help(kIdentityPublicHelp);
  }
  const std::string path = input_path(args, "identity public needs one identity file",
                                      "give the identity either with -i or as an argument");
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);
  const SigningIdentity identity = open_signing_identity(path, args.passphrase_source());
  Buffer public_key;
  check(nemb_signing_identity_public(identity.get(), public_key.out()),
        "cannot derive the public key");
  const std::string fingerprint = fingerprint_of(public_key.view(), "cannot name the public key");
  out.write(public_key.view());
  if (out.is_stdout()) {
    print_stderr("fingerprint: " + fingerprint);
  } else {
    print_stdout("fingerprint: " + fingerprint + "\n");
  }
  return 0;
}

}  // namespace

int identity_command(const Arguments& argv) {
  if (argv.empty() || argv.front() == "--help" || argv.front() == "-h" || argv.front() == "help") {
    print_help(kIdentityHelp);
    return argv.empty() ? 2 : 0;
  }
  const Arguments rest(argv.begin() + 1, argv.end());
  if (argv.front() == "new") {
    return identity_new(rest);
  }
  if (argv.front() == "public") {
    return identity_public(rest);
  }
  if (argv.front() == "verify") {
    return identity_verify_command(rest);
  }
  usage_error("unknown identity command: " + argv.front());
}

// ---- inspect ----

namespace {

// The 16-byte prefix of a container begins with these 8 bytes.
constexpr uint8_t kContainerMagic[8] = {0x4e, 0x45, 0x4d, 0x42, 0x0d, 0x0a, 0x1a, 0x0a};
constexpr size_t kContainerPrefix = 16;
constexpr size_t kHeaderLimit = 1048576;
constexpr std::string_view kArmorHeader = "nemb-public-key:";

uint64_t load_be(const uint8_t* p, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    value = (value << 8) | p[i];
  }
  return value;
}

// CborHead reads one CBOR data item head (RFC 8949, Section 3): major type and argument.
struct CborHead {
  uint8_t major = 0;
  uint64_t argument = 0;
};

bool read_head(ByteView data, size_t& pos, CborHead& head) {
  if (pos >= data.size()) {
    return false;
  }
  const uint8_t initial = data[pos++];
  head.major = static_cast<uint8_t>(initial >> 5);
  const uint8_t info = initial & 0x1f;
  if (info < 24) {
    head.argument = info;
    return true;
  }
  if (info > 27) {
    return false;
  }
  const size_t size = size_t{1} << (info - 24);
  if (data.size() - pos < size) {
    return false;
  }
  head.argument = load_be(data.data() + pos, size);
  pos += size;
  return true;
}

// container_recipients finds the recipient count in a container's outer header: an array of the
// header bytes and the MAC, whose header record is a map with key 1 (version), key 2 (the 32-byte
// header salt) and key 3 (the array of recipient entries) first.
bool container_recipients(ByteView outer, uint64_t& version, uint64_t& recipients) {
  size_t pos = 0;
  CborHead head;
  if (!read_head(outer, pos, head) || head.major != 4 || head.argument != 2) {
    return false;
  }
  if (!read_head(outer, pos, head) || head.major != 2 || head.argument > outer.size() - pos) {
    return false;
  }
  const ByteView header = outer.subspan(pos, static_cast<size_t>(head.argument));
  pos = 0;
  if (!read_head(header, pos, head) || head.major != 5) {
    return false;
  }
  if (!read_head(header, pos, head) || head.major != 0 || head.argument != 1) {
    return false;
  }
  if (!read_head(header, pos, head) || head.major != 0) {
    return false;
  }
  version = head.argument;
  if (!read_head(header, pos, head) || head.major != 0 || head.argument != 2) {
    return false;
  }
  if (!read_head(header, pos, head) || head.major != 2 || head.argument != 32 ||
      header.size() - pos < 32) {
    return false;
  }
  pos += 32;
  if (!read_head(header, pos, head) || head.major != 0 || head.argument != 3) {
    return false;
  }
  if (!read_head(header, pos, head) || head.major != 4) {
    return false;
  }
  recipients = head.argument;
  return true;
}

std::string describe_key_file(ByteView data) {
  if (data.size() <= kVersionOffset) {
    return "NEMB key file, cut short after its magic";
  }
  const uint8_t version = data[kVersionOffset];
  if (version != 1 && version != 2) {
    return "NEMB key file of an unsupported version (" + std::to_string(version) + ")";
  }
  const size_t expected = version == 1 ? 94 : 95;
  std::string text = "NEMB key file, version " + std::to_string(version);
  if (data.size() != expected) {
    return text + ", damaged: " + std::to_string(data.size()) + " bytes where " +
           std::to_string(expected) + " belong";
  }
  if (version == 1) {
    text += ", holds a recipient seed";
  } else if (data[kKindOffset] == kKindIdentity) {
    text += ", holds an identity seed (signing and encryption)";
  } else if (data[kKindOffset] == kKindRecipient) {
    text += ", holds a recipient seed (encryption)";
  } else {
    text += ", damaged: unknown kind " + std::to_string(data[kKindOffset]);
  }
  text += "\n  sealed with Argon2id: " + std::to_string(load_be(data.data() + 10, 4)) + " KiB, " +
          std::to_string(load_be(data.data() + 14, 4)) + " passes, " + std::to_string(data[9]) +
          (data[9] == 1 ? " lane" : " lanes") + ", and ChaCha20-Poly1305";
  return text;
}

std::string describe_container(ByteView data) {
  std::string text = "NEMB encrypted container";
  if (data.size() < kContainerPrefix) {
    return text + ", cut short inside its prefix";
  }
  const uint8_t version_byte = data[9];
  const uint8_t flags = data[11];
  const uint64_t header_length = load_be(data.data() + 12, 4);
  if (data[8] != 0 || version_byte == 0 || data[10] != 1 || flags > 1 || header_length == 0 ||
      header_length > kHeaderLimit) {
    return text + ", damaged prefix";
  }
  text += version_byte == 2 ? ", format 0.5" : ", format 1.0";
  if (version_byte != 1 && version_byte != 2) {
    text += " (version byte " + std::to_string(version_byte) + ")";
  }
  if (data.size() - kContainerPrefix < header_length) {
    return text + ", cut short inside its header";
  }
  uint64_t version = 0;
  uint64_t recipients = 0;
  if (!container_recipients(data.subspan(kContainerPrefix, static_cast<size_t>(header_length)),
                            version, recipients)) {
    return text + ", damaged header";
  }
  text += "\n  recipients: " + std::to_string(recipients);
  text += "\n  signed: ";
  text += version_byte == 2 || flags == 1
              ? "yes (the signer is encrypted; nemb decrypt names it to a recipient)"
              : "no";
  text += "\n  header: " + std::to_string(header_length) + " bytes";
  text += "\n  not authenticated here; nemb decrypt checks every part";
  return text;
}

// is_signature_public_key is true for exactly 1984 bytes that parse as a hybrid public key.
bool is_signature_public_key(ByteView data) {
  Buffer fingerprint;
  return data.size() == NEMB_HYBRID_PUBLIC_KEY_BYTES &&
         nemb_public_key_fingerprint(data.data(), data.size(), fingerprint.out()) == NEMB_OK;
}

}  // namespace

int inspect_command(const Arguments& argv) {
  const Args args(argv, {});
  if (args.help()) {
    return print_help(kInspectHelp);
  }
  const std::string path = args.input();
  const std::string name = path == "-" ? std::string("standard input") : path;
  // Enough for a key file, an armored key, or a container's prefix and largest header.
  Bytes data = read_prefix(path, kContainerPrefix + kHeaderLimit);
  std::string description;
  bool known = true;
  if (is_key_file(data.size() > kKeyFileLimit ? Bytes(data.view().first(kKeyFileLimit))
                                              : Bytes(data.view()))) {
    description = describe_key_file(data.view());
  } else if (data.size() >= sizeof kContainerMagic &&
             std::memcmp(data.data(), kContainerMagic, sizeof kContainerMagic) == 0) {
    description = describe_container(data.view());
  } else if (data.text().substr(0, kArmorHeader.size()) == kArmorHeader &&
             std::memchr(data.data(), 0, data.size()) == nullptr) {
    Buffer key;
    const int32_t code = nemb_public_key_dearmor(data.c_str(), key.out());
    if (code == NEMB_OK) {
      description = "NEMB recipient public key (armored), for nemb encrypt -r\n  fingerprint: " +
                    fingerprint_of(key.view(), "cannot name the public key");
    } else {
      description = "text with a NEMB public key header that does not decode: " +
                    std::string(nemb_error_message(code));
      known = false;
    }
  } else if (is_signature_public_key(data.view())) {
    description =
        "NEMB signature public key (Ed25519 with ML-DSA-65), for nemb verify -k and nemb decrypt "
        "--from\n  fingerprint: " +
        fingerprint_of(data.view(), "cannot name the public key");
  } else {
    description =
        "unknown: not a NEMB key file, encrypted container, armored public key or signature "
        "public key";
    known = false;
  }
  print_stdout(name + ": " + description + "\n");
  return known ? 0 : 1;
}

}  // namespace nemb_tool
