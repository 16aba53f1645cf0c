// Encrypted objects: encrypt and decrypt.
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kEncryptHelp =
    R"(Usage: nemb encrypt -r RECIPIENT [-r RECIPIENT ...] [-R FILE ...] [--name NAME] [--label LABEL]
                    [-o OUTPUT] [--force] [INPUT]

Encrypts INPUT (or standard input) to 1 to 64 recipients in one container: the data is encrypted
once, and its key is wrapped for each recipient with hybrid post-quantum encryption (X-Wing: ML-KEM-768
with X25519). Any one recipient's key decrypts it. The container is binary and is never written to
a terminal.

Options:
  -r, --recipient KEY         a recipient's armored public key: the armor text itself, its Base64
                              without the header line, or a file holding armored keys
  -R, --recipients-file FILE  a file of armored public keys, one after another; blank lines and
                              lines starting with # are skipped
      --name NAME             a file name to store, encrypted, in the container (decrypt shows it)
      --label LABEL           a label of 1 to 255 printable ASCII characters, stored encrypted
  -o, --output OUTPUT         write the container to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists

Examples:
  nemb encrypt -r alice.pub -r bob.pub -o report.pdf.nemb report.pdf
  tar cz project | nemb encrypt -R team.txt --label backup > project.tgz.nemb
)";

constexpr std::string_view kDecryptHelp =
    R"(Usage: nemb decrypt -i KEYFILE [-o OUTPUT] [--force] [--passphrase-fd N | --passphrase-file FILE] [INPUT]

Decrypts a container from INPUT (or standard input) with KEYFILE: a key file made by `nemb keygen`
or `nemb identity new` (its passphrase is asked on the terminal) or a raw 32-byte identity seed
file. The whole container is checked (header, every chunk, any sender signature) before anything
is written, so a container that fails leaves no output behind. The stored file name and label are
printed to standard error; the output is never named after them. Plaintext is written to a
terminal only when it is text.

Options:
  -i, --identity KEYFILE      the key to decrypt with
  -o, --output OUTPUT         write the plaintext to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb decrypt -i alice.key -o report.pdf report.pdf.nemb
  nemb decrypt -i alice.key --passphrase-fd 3 3< pass.txt < project.tgz.nemb | tar xz
)";

constexpr std::string_view kArmorHeader = "nemb-public-key:";
constexpr size_t kMaxRecipients = 64;
constexpr size_t kArmoredBase64 = 1624;
constexpr size_t kRecipientsFileLimit = 1048576;

struct Recipient {
  std::string origin;  // where the key came from, for messages
  std::vector<uint8_t> key;
};

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::string_view trim(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    line.remove_prefix(1);
  }
  return line;
}

// looks_like_key tells a key given on the command line from a file name: armor begins with its
// header line, and a bare key is one long run of Base64.
bool looks_like_key(std::string_view text) {
  if (text.substr(0, kArmorHeader.size()) == kArmorHeader) {
    return true;
  }
  if (text.size() < kArmoredBase64) {
    return false;
  }
  for (const char c : text) {
    if (!is_base64_char(c) && c != '\n' && c != '\r') {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> dearmor(const std::string& text, const std::string& origin) {
  if (text.find('\0') != std::string::npos) {
    fail("recipient " + origin + ": not an armored public key");
  }
  Buffer key;
  check(nemb_public_key_dearmor(text.c_str(), key.out()), "recipient " + origin);
  return std::vector<uint8_t>(key.data(), key.data() + key.size());
}

// parse_key_list splits text into armored keys: each begins with its header line and runs to the
// next one; a Base64 line outside any armor is a key of its own. Blank lines and lines beginning
// with # are skipped.
void parse_key_list(std::string_view text, const std::string& origin, std::vector<Recipient>& out) {
  std::vector<std::string> entries;
  bool in_armor = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    if (line.substr(0, kArmorHeader.size()) == kArmorHeader) {
      entries.emplace_back(std::string(line) + "\n");
      in_armor = true;
    } else if (in_armor) {
      entries.back() += std::string(trimmed) + "\n";
    } else {
      entries.emplace_back(trimmed);
    }
  }
  if (entries.empty()) {
    fail("no public key in " + origin);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where =
        entries.size() == 1 ? origin : origin + " (key " + std::to_string(i + 1) + ")";
    out.push_back({where, dearmor(entries[i], where)});
  }
}

// read_key_list reads a file of armored public keys, with a clear word for the files people give
// by mistake: a secret key file or anything else that is not text.
void read_key_list(const std::string& path, std::vector<Recipient>& out) {
  Bytes file = read_input(path, kRecipientsFileLimit, "the recipients file");
  if (file.text().substr(0, 8) == "NEMB-KEY") {
    fail(path + " is a secret key file; encrypt to its public key (nemb public " + path + ")");
  }
  if (!looks_like_text(file.view())) {
    fail(path + " does not hold armored public keys");
  }
  parse_key_list(file.text(), path, out);
}

std::vector<Recipient> gather_recipients(const Args& args) {
  std::vector<Recipient> recipients;
  for (const std::string& value : args.values("recipient")) {
    if (looks_like_key(value)) {
      const std::string where = "given on the command line";
      recipients.push_back({where, dearmor(value, where)});
    } else {
      read_key_list(value, recipients);
    }
  }
  for (const std::string& path : args.values("recipients-file")) {
    read_key_list(path, recipients);
  }
  if (recipients.empty()) {
    usage_error("encrypt needs at least one recipient (-r or -R)");
  }
  if (recipients.size() > kMaxRecipients) {
    fail("too many recipients: " + std::to_string(recipients.size()) + " (at most 64)");
  }
  return recipients;
}

const char* optional_text(const Args& args, std::string_view name, std::string& storage) {
  if (!args.has(name)) {
    return nullptr;
  }
  storage = args.value(name);
  if (storage.find('\0') != std::string::npos) {
    usage_error("--" + std::string(name) + " contains a NUL byte");
  }
  return storage.c_str();
}

// find_unusable_recipient names the first recipient key that the library refuses, by encrypting
// an empty input to each key alone; it runs only after an encryption was refused.
void find_unusable_recipient(const std::vector<Recipient>& recipients) {
  for (const Recipient& r : recipients) {
    Buffer probe;
    if (nemb_encrypt(nullptr, 0, r.key.data(), 1, nullptr, nullptr, probe.out()) ==
        NEMB_ERR_INVALID_ARGUMENT) {
      fail("recipient " + r.origin + " is not a usable X-Wing public key");
    }
  }
}

}  // namespace

int encrypt_command(const Arguments& argv) {
  const Args args(argv, {{"recipient", 'r', true},
                         {"recipients-file", 'R', true},
                         {"name", 0, true},
                         {"label", 0, true},
                         kOutput,
                         kForce});
  if (args.help()) {
    return print_help(kEncryptHelp);
  }
  const std::string input_path = args.input();
  const std::vector<Recipient> recipients = gather_recipients(args);
  std::string name_storage;
  std::string label_storage;
  const char* file_name = optional_text(args, "name", name_storage);
  const char* label = optional_text(args, "label", label_storage);
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);

  std::vector<uint8_t> keys;
  keys.reserve(recipients.size() * kRecipientKeySize);
  for (const Recipient& r : recipients) {
    keys.insert(keys.end(), r.key.begin(), r.key.end());
  }
  const Bytes plaintext = read_input(input_path, kObjectLimit, "the input");
  Buffer container;
  const int32_t code = nemb_encrypt(plaintext.data(), plaintext.size(), keys.data(),
                                    recipients.size(), file_name, label, container.out());
  if (code == NEMB_ERR_INVALID_ARGUMENT) {
    find_unusable_recipient(recipients);
  }
  if (code == NEMB_ERR_MALFORMED) {
    fail(
        "cannot encrypt: the name must be a portable file name (no / \\ : * ? \" < > |, no "
        "control characters, not ending in a dot or space, not a reserved device name) and the "
        "label 1 to 255 printable ASCII characters");
  }
  check(code, "cannot encrypt");
  out.write(container.view());
  return 0;
}

int decrypt_command(const Arguments& argv) {
  const Args args(argv, {{"identity", 'i', true}, kOutput, kForce, kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(kDecryptHelp);
  }
  const std::string key_path = args.required("identity");
  const std::string input_path = args.input();
  const Output out(args.value("output"), args.has("force"), OutputKind::kText);
  const Bytes container = read_input(input_path, kObjectLimit, "the container");
  const SecretKey key = open_recipient_key(key_path, args.passphrase_source());

  Buffer plaintext;
  Buffer file_name;
  Buffer label;
  check(nemb_decrypt(container.data(), container.size(), key.get(), plaintext.out(),
                     file_name.out(), label.out()),
        "cannot decrypt");
  if (out.to_terminal() && !looks_like_text(plaintext.view())) {
    fail(
        "refusing to write binary plaintext to a terminal; use -o FILE or redirect the "
        "output");
  }
  // The library admits no control characters in either; the check keeps the terminal safe
  // whatever a container holds.
  const auto shown = [](const Buffer& text) {
    return looks_like_text(text.view()) ? std::string(text.text()) : "(not printable)";
  };
  if (file_name.size() != 0) {
    print_stderr("name: " + shown(file_name));
  }
  if (label.size() != 0) {
    print_stderr("label: " + shown(label));
  }
  out.write(plaintext.view());
  return 0;
}

}  // namespace nemb_tool
