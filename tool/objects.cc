// Encrypted objects: encrypt and decrypt, streamed, with an optional sender.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards.h"
#include "commands.h"
#include "describe.h"
#include "files.h"
#include "progress.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kEncryptHelp =
    R"(Usage: nemb encrypt [-r RECIPIENT ...] [-R FILE ...] [--to CARD --id ID ...] [--to NAME ...]
                    [--expect-fingerprint FP ...] [--name NAME] [--label LABEL] [--quiet]
                    [--sign-with IDENTITY [--passphrase-fd N | --passphrase-file FILE]]
                    [-o OUTPUT] [--force] [INPUT]

Encrypts INPUT (or standard input) to 1 to 64 recipients in one container: the data is encrypted
once, and its key is wrapped for each recipient with hybrid post-quantum encryption (X-Wing: ML-KEM-768
with X25519). Any one recipient's key decrypts it. Inputs of any size are encrypted piece by
piece in constant memory. The container is binary and is never written to a terminal; a new
OUTPUT appears under its name only once it is complete.

Each recipient's encryption fingerprint is printed to standard error once the container is
written. A key in its checked armor (as nemb keygen, public and identity new write it) carries
that fingerprint as a checksum on its first line: a key changed on its way is refused, and nothing
is written. A key without one (its Base64 alone, or armor without the checksum) cannot be checked,
and a note says so: damaged in transit, it would still read as a key, and a container made for it
could never be decrypted by the person you meant. A key replaced by someone else's comes with a
checksum of its own. Compare the fingerprints with the ones the recipients give you, or let
--expect-fingerprint compare them: then the recipients' encryption fingerprints must be exactly
the ones given (in any order), or nothing is encrypted (and no note is needed). An identity's
signing fingerprint names its signature key and never matches here.

An identity is encrypted to through its identity card (nemb identity init and nemb epoch new make
them), with --to: the card is opened against the identity id you pinned when you first met the
identity, and the container goes to the key of its newest epoch. Give each card file its --id, in
the same order (the n-th --id is the n-th card file's), or give --to the name under which nemb
identity pin pinned the identity, which needs none. A card of another identity, one that was
changed, or one whose epochs were bound by a device its log no longer trusts is refused, naming
the card and why, before anything is written. For each card, a line that begins "to identity"
gives the first 16 hex digits of its id, the epoch and, in brackets, its encryption fingerprint.
A card that opens proves that the identity published that epoch, not that it is still the newest
(an old card opens too): take the new card its owner gives out after each rotation.
--expect-fingerprint names the -r and -R keys only.

With --sign-with, the container is signed by IDENTITY (an identity key file, whose passphrase is
asked on the terminal, or a raw 32-byte identity seed file): each recipient learns who sent it,
and `nemb decrypt --from` accepts it only from that sender. The signer is encrypted with the rest,
so only the recipients see it. Signing reads the input twice; input from a pipe is therefore first
copied to a private temporary file in $TMPDIR (or /tmp), which has no name and is gone when the
command ends.

Options:
  -r, --recipient KEY         a recipient's armored public key: the armor text itself (white space
                              around it and its lines, quoting with "> " and lines joined by
                              spaces are ignored), its Base64 without the header line, or a file
                              holding armored keys
  -R, --recipients-file FILE  a file of armored public keys, one after another; blank lines and
                              lines starting with # are skipped
      --to CARD               an identity card to encrypt to (its newest epoch), or the name of an
                              identity pinned with nemb identity pin (a value that names a file
                              is a card)
      --id ID                 the identity id the next card file of --to must open against: 64
                              hex digits (spaces allowed), or a file that holds them or the 32 bytes
      --expect-fingerprint FP refuse to encrypt unless the recipients' encryption fingerprints are
                              exactly the ones given with this option (64 hex digits; spaces and
                              case do not matter); give it once per recipient
      --name NAME             a file name to store, encrypted, in the container (decrypt shows it)
      --label LABEL           a label of 1 to 255 printable ASCII characters, stored encrypted
      --sign-with IDENTITY    sign the container as IDENTITY
      --passphrase-fd N       read IDENTITY's passphrase from the first line of file descriptor N
      --passphrase-file FILE  read IDENTITY's passphrase from the first line of FILE
  -o, --output OUTPUT         write the container to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists
  -q, --quiet                 do not print the recipients' fingerprints or a progress line

Examples:
  nemb encrypt -r alice.pub -r bob.pub -o report.pdf.nemb report.pdf
  nemb encrypt -r alice.pub --expect-fingerprint "$ALICE_FINGERPRINT" -o note.nemb note.txt
  tar cz project | nemb encrypt -R team.txt --label backup > project.tgz.nemb
  nemb encrypt -r alice.pub --sign-with me.key -o note.nemb note.txt
  nemb encrypt --to alice.card --id "$ALICE_ID" --to bob -o note.nemb note.txt
)";

constexpr std::string_view kDecryptHelp =
    R"(Usage: nemb decrypt -i KEYFILE [-i KEYFILE ...] [--from SENDER] [-o OUTPUT] [--force]
                    [--quiet] [--passphrase-fd N | --passphrase-file FILE] [INPUT]

Decrypts a container from INPUT (or standard input) with KEYFILE: a key file made by `nemb keygen`
or `nemb identity new` (its passphrase is asked on the terminal) or a raw 32-byte identity seed
file. Containers of any size are decrypted piece by piece in constant memory, and every part is
checked: the header, every chunk, the end of the data and any sender signature. What can be
checked without the key and in constant memory is checked before the passphrase is asked: INPUT
must start as a container, with its whole header.

Several -i, or a folder (the key files in it, in the order of their names), give several keys to
try: the key files of an identity's epochs, say, one for each epoch it was encrypted to. Every one
is checked first; then one passphrase is asked and tried on each key file, and only when none of
the keys it opens is a recipient are the others asked for, one by one (on a terminal; a passphrase
read with --passphrase-fd or --passphrase-file is the only one). The key that decrypts is named on
standard error ("key: FILE").

Where the plaintext goes:
  -o OUTPUT        to an unnamed file in OUTPUT's folder, which takes OUTPUT's name only once the
                   whole container has verified; a container that fails, or a command that is
                   killed, leaves no output behind. A new OUTPUT is readable by its owner only.
  standard output  (a pipe or a file) as it is decrypted, chunk by chunk. Some failures can only
                   show at the end (a container cut short, a changed chunk, a bad sender
                   signature): then the exit status is 1 and the message says that the output
                   already written is incomplete or unauthenticated and MUST be discarded.
                   Use -o when nothing unauthenticated may ever be written.
  a terminal       held back until the whole container has verified, and shown only if it is
                   text (at most 1 MiB; larger plaintext goes to -o FILE or a pipe).

The stored file name and label are printed to standard error (the output is never named after
them), and so is the sender: "signed by <signing fingerprint>" or "not signed". A signature proves
only that the holder of that key made the container, and anyone who can decrypt a container can
sign a new one: compare the signing fingerprint with the one the sender gave you (nemb identity
public prints it), or let --from do it. Given the key or only its fingerprint, --from reads the
container once, and no plaintext of a container from anyone else goes out.

Options:
  -i, --identity KEYFILE      the key to decrypt with, or a folder of key files; give it again to
                              try several
      --from SENDER           accept only a container signed by SENDER: a signature public key
                              as `nemb identity public` writes it (armored or raw), or its signing
                              fingerprint (64 hex digits; spaces and case do not matter), given
                              as text or in a file; an unsigned container or another signer is
                              refused with exit status 1 and no output, naming the expected and
                              the actual signing fingerprint
  -o, --output OUTPUT         write the plaintext to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists
  -q, --quiet                 do not print the name, label and sender lines (--from still checks
                              the sender) or a progress line
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb decrypt -i alice.key -o report.pdf report.pdf.nemb
  nemb decrypt -i alice.key --from bob.sigkey -o note.txt note.nemb
  nemb decrypt -i alice.key --from "$BOB_SIGNING_FINGERPRINT" -o note.txt note.nemb
  nemb decrypt -i alice.key --passphrase-fd 3 3< pass.txt < project.tgz.nemb | tar xz
  nemb decrypt -i alice-epochs/ -o note.txt note.nemb
)";

constexpr size_t kRecipientsFileLimit = 1048576;

struct Recipient {
  std::string origin;  // where the key came from, for messages
  std::vector<uint8_t> key;
  std::string fingerprint;
  bool checked;  // its armor had a checksum, which matched
};

// add_recipient takes a key that dearmored, refusing one the library would not encrypt to (its
// fingerprint needs the same checks).
void add_recipient(std::vector<Recipient>& out, std::string origin, const Dearmored& armor) {
  const ByteView key = armor.data();
  Buffer fingerprint;
  const int32_t code = nemb_public_key_fingerprint(key.data(), key.size(), fingerprint.out());
  if (code != NEMB_OK) {
    fail(explained("recipient " + origin + " is not a usable X-Wing public key", code));
  }
  out.push_back({std::move(origin), std::vector<uint8_t>(key.begin(), key.end()),
                 std::string(fingerprint.text()), armor.checked()});
}

// changed_key is the message for a key whose checksum does not match, else empty.
std::string changed_key(const std::string& origin, const Dearmored& armor) {
  if (armor.reason() != NEMB_REASON_ARMOR_CHECKSUM_MISMATCH) {
    return "";
  }
  return "recipient " + origin + ": " + armor.failure("key");
}

// meant_as_key tells a key given on the command line from a file name, once neither reading it
// as a key worked: armor begins with its header line and runs over several lines, and a bare key
// is one long run of Base64.
bool meant_as_key(std::string_view text) {
  constexpr size_t kBase64Length = size_t{4} * ((NEMB_RECIPIENT_PUBLIC_KEY_BYTES + 2) / 3);
  return text.starts_with(armor_header()) || text.find('\n') != std::string_view::npos ||
         text.size() >= kBase64Length;
}

// parse_key_list splits text into armored keys: each begins with its header line and runs to the
// next one. Outside any armor, a line that holds a whole key's Base64 is a key of its own, and
// shorter lines (a key without its header, wrapped) run together into one key up to a blank line
// or a comment. Blank lines and lines beginning with # are skipped, and white space around each
// line, and quoting with ">", are ignored.
void parse_key_list(std::string_view text, const std::string& origin, std::vector<Recipient>& out) {
  constexpr size_t kBase64Length = size_t{4} * ((NEMB_RECIPIENT_PUBLIC_KEY_BYTES + 2) / 3);
  std::vector<std::string> entries;
  bool in_armor = false;
  bool in_bare_key = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = unquoted_line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      in_bare_key = false;
      continue;
    }
    if (line.starts_with(armor_header())) {
      entries.emplace_back(std::string(line) + "\n");
      in_armor = true;
    } else if (in_armor || in_bare_key) {
      entries.back() += std::string(line) + "\n";
    } else {
      entries.emplace_back(std::string(line) + "\n");
      in_bare_key = line.size() < kBase64Length;
    }
  }
  if (entries.empty()) {
    fail("no public key in " + origin);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where =
        entries.size() == 1 ? origin : origin + " (key " + std::to_string(i + 1) + ")";
    const Dearmored key(entries[i], NEMB_ARMOR_RECIPIENT_KEY);
    if (!key.ok()) {
      const std::string changed = changed_key(where, key);
      fail(!changed.empty()
               ? changed
               : "recipient " + where + " is not an armored public key: " + key.failure("key"));
    }
    add_recipient(out, where, key);
  }
}

// read_key_list reads a file of armored public keys, with a clear word for the files people give
// by mistake: a secret key file or anything else that is not text.
void read_key_list(const std::string& path, std::vector<Recipient>& out) {
  Bytes file = read_input(path, kRecipientsFileLimit, "the recipients file");
  uint32_t is_key_file = 0;
  const ByteView start =
      file.view().first(std::min<size_t>(file.size(), NEMB_MAX_KEY_ARGUMENT_BYTES));
  check(nemb_inspect_key(start.data(), start.size(), &is_key_file), "cannot inspect the key");
  if (is_key_file == 1) {
    fail(input_name(path) + " is a secret key file; encrypt to its public key (nemb public " +
         input_name(path) + ")");
  }
  if (!looks_like_text(file.view())) {
    fail(input_name(path) + " does not hold armored public keys");
  }
  parse_key_list(file.text(), input_name(path), out);
}

std::vector<Recipient> gather_recipients(const Args& args) {
  std::vector<Recipient> recipients;
  const std::vector<std::string>& given = args.values("recipient");
  size_t inline_keys = 0;
  for (const std::string& value : given) {
    // A key pasted with the white space around it (quoted command substitution, a copied block)
    // is still a key.
    const std::string_view trimmed = trim_white_space(value);
    const Dearmored key(trimmed, NEMB_ARMOR_RECIPIENT_KEY);
    const std::string origin =
        given.size() == 1 ? std::string("given on the command line")
                          : "on the command line (key " + std::to_string(inline_keys + 1) + ")";
    if (key.ok()) {
      ++inline_keys;
      add_recipient(recipients, origin, key);
    } else if (const std::string changed = changed_key(origin, key); !changed.empty()) {
      fail(changed);
    } else if (key.meant()) {
      fail("the key " + origin + " does not decode: " + key.failure("key"));
    } else if (meant_as_key(trimmed)) {
      fail("the key given on the command line (" + shown(trimmed) +
           ") does not decode: " + key.failure("key"));
    } else {
      read_key_list(value, recipients);
    }
  }
  for (const std::string& path : args.values("recipients-file")) {
    read_key_list(path, recipients);
  }
  return recipients;
}

// check_expected_fingerprints refuses recipients whose keys are not the ones the user named with
// --expect-fingerprint: the recipients' fingerprints must be exactly the ones given.
void check_expected_fingerprints(const Args& args, const std::vector<Recipient>& recipients) {
  const std::vector<std::string>& expected = args.values("expect-fingerprint");
  for (const std::string& fingerprint : expected) {
    if (!is_fingerprint(fingerprint)) {
      usage_error("--expect-fingerprint must be 64 hex digits (spaces do not matter): " +
                  shown(fingerprint));
    }
  }
  if (expected.empty()) {
    return;
  }
  for (const Recipient& r : recipients) {
    bool named = false;
    for (const std::string& fingerprint : expected) {
      named = named || same_fingerprint(fingerprint, r.fingerprint);
    }
    if (!named) {
      fail(
          "refused: recipient " + r.origin + " has the fingerprint " + r.fingerprint +
          ", which no --expect-fingerprint names; the key changed, or it is not the key you meant");
    }
  }
  for (const std::string& fingerprint : expected) {
    bool found = false;
    for (const Recipient& r : recipients) {
      found = found || same_fingerprint(fingerprint, r.fingerprint);
    }
    if (!found) {
      fail("refused: no recipient has the fingerprint " + shown(fingerprint) +
           " given with --expect-fingerprint; it takes the recipients' encryption fingerprints, "
           "and a signing fingerprint (of an identity's signature key) never matches");
    }
  }
}

// optional_text reads --name or --label, which the library checks when it encrypts.
std::optional<std::string> optional_text(const Args& args, std::string_view name) {
  if (!args.has(name)) {
    return std::nullopt;
  }
  std::string text = args.value(name);
  if (text.find('\0') != std::string::npos) {
    usage_error("--" + std::string(name) + " contains a NUL byte");
  }
  return text;
}

const char* c_str_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// EncryptOptions is what encrypt takes from its command line: the recipients given by their keys
// and by their identities' cards, with every key back to back as the library takes them (the
// cards' after the others), and the name and label to store.
struct EncryptOptions {
  std::vector<Recipient> recipients;
  std::vector<OpenedCard> cards;
  std::vector<uint8_t> keys;
  std::optional<std::string> file_name;
  std::optional<std::string> label;
};

EncryptOptions encrypt_options(const Args& args) {
  EncryptOptions options;
  options.recipients = gather_recipients(args);
  check_expected_fingerprints(args, options.recipients);
  // A key from armor without a checksum may have changed on its way; a fingerprint the user gave
  // has checked it all the same.
  if (args.values("expect-fingerprint").empty()) {
    for (const Recipient& r : options.recipients) {
      if (!r.checked) {
        print_stderr(unchecked_key_note(r.origin, r.key));
      }
    }
  }
  options.cards = card_recipients(args.values("to"), args.values("id"));
  const size_t count = options.recipients.size() + options.cards.size();
  if (count == 0) {
    usage_error("encrypt needs at least one recipient (-r, -R or --to)");
  }
  if (count > NEMB_MAX_RECIPIENTS) {
    fail("too many recipients: " + std::to_string(count) + " (at most " +
         std::to_string(NEMB_MAX_RECIPIENTS) + ")");
  }
  options.file_name = optional_text(args, "name");
  options.label = optional_text(args, "label");
  options.keys.reserve(count * NEMB_RECIPIENT_PUBLIC_KEY_BYTES);
  for (const Recipient& r : options.recipients) {
    options.keys.insert(options.keys.end(), r.key.begin(), r.key.end());
  }
  for (const OpenedCard& card : options.cards) {
    options.keys.insert(options.keys.end(), card.key.begin(), card.key.end());
  }
  return options;
}

// What --name and --label must be, for a value the library refuses.
constexpr std::string_view kNameRule =
    "--name must be a portable file name: 1 to 255 bytes, no / \\ : * ? \" < > | or control "
    "characters, not ending in a dot or space, not a reserved device name such as CON";
constexpr std::string_view kLabelRule = "--label must be 1 to 255 printable ASCII characters";

// encryption_failure says why an encryption failed, from the library's reason in the words of
// what the user gave: a failed read or write as the file it concerns reported it, a name or label
// the library refused as the rule it breaks (a usage error), a refused recipient by where its key
// came from, and any other reason in the library's text.
std::string encryption_failure(const NembDetail& detail, const InputFile& input,
                               const OutputStream& stream, const EncryptOptions& options) {
  const std::string reason = nemb_reason_message(detail.reason);
  switch (detail.reason) {
    case NEMB_REASON_READ_FAILED:
    case NEMB_REASON_REWIND_FAILED:
      if (!input.failure().empty()) {
        return input.failure();
      }
      break;
    case NEMB_REASON_WRITE_FAILED:
      if (!stream.failure().empty()) {
        return stream.failure();
      }
      break;
    case NEMB_REASON_LENGTH_MISMATCH:
      return input.name() + " changed while it was read: " + reason +
             " (its size when encryption started)";
    case NEMB_REASON_FILE_NAME_REFUSED:
      usage_error(std::string(kNameRule));
    case NEMB_REASON_LABEL_REFUSED:
      usage_error(std::string(kLabelRule));
    case NEMB_REASON_RECIPIENT_KEY_REFUSED:
      if (detail.position < options.recipients.size()) {
        return "cannot encrypt to recipient " + options.recipients[detail.position].origin + ": " +
               reason;
      }
      if (detail.position - options.recipients.size() < options.cards.size()) {
        return "cannot encrypt to the card " +
               options.cards[detail.position - options.recipients.size()].name + ": " + reason;
      }
      break;
    case NEMB_REASON_TOO_MANY_CHUNKS:
      return input.name() + " is larger than " + std::to_string(NEMB_MAX_STREAM_PLAINTEXT_BYTES) +
             " bytes, the most one container holds";
    default:
      break;
  }
  return "cannot encrypt " + input.name() + ": " + reason;
}

}  // namespace

namespace {

// Plaintext shown on a terminal is held back until the container has verified; a person reads
// this much at most.
constexpr size_t kTerminalLimit = size_t{1} << 20;

// The first look at a container from a pipe: more than any prefix, and the whole header of most
// containers.
constexpr size_t kFirstLook = size_t{1} << 16;

// TerminalSink collects plaintext for a terminal, up to kTerminalLimit.
struct TerminalSink {
  Bytes plaintext;
  bool too_large = false;

  static int32_t write_callback(void* ctx, const uint8_t* data, size_t len) noexcept {
    auto& sink = *static_cast<TerminalSink*>(ctx);
    if (len > kTerminalLimit - sink.plaintext.size()) {
      sink.too_large = true;
      return 1;
    }
    try {
      sink.plaintext.append(ByteView(data, len));
    } catch (...) {
      return 1;
    }
    return 0;
  }
};

// not_a_container ends the command for an input the library does not read as a container, naming
// what it is instead where the whole file is at hand (not from a pipe).
[[noreturn]] void not_a_container(InputFile& input) {
  std::string message = input.name() + " is not a nemb container";
  if (input.can_rewind()) {
    const Description d = describe(input);
    if (d.recognised && input.failure().empty() && !input.changed()) {
      message += "; nemb inspect finds: " + d.what;
    }
  }
  fail(message);
}

// check_container looks at the container's prefix and header before any key or passphrase is
// needed, and returns what the library reads there; the decryption then gets the bytes read ahead.
// The chunks are left to the decryption, which reads them once and says which one failed, if one
// does.
NembContainerInfo check_container(InputFile& input) {
  NembContainerInfo info{};
  ByteView start = input.peek(kFirstLook);
  int32_t code = nemb_inspect_container(start.data(), start.size(), &info);
  if (code == NEMB_OK && info.header_len > start.size()) {
    start = input.peek(static_cast<size_t>(info.header_len));
    code = nemb_inspect_container(start.data(), start.size(), &info);
  }
  if (code == NEMB_ERR_MALFORMED) {
    not_a_container(input);
  }
  check(code, "cannot inspect " + input.name());
  if (info.header_len > start.size()) {
    fail(input.name() + " is cut short: it ends inside its header");
  }
  return info;
}

// ---- Choosing among several keys ----

// key_files returns the files that the values of -i name: a file as it is, and a folder as the key
// files in it, in the order of their names (anything else in it is passed over).
std::vector<std::string> key_files(const std::vector<std::string>& given) {
  std::vector<std::string> paths;
  for (const std::string& value : given) {
    struct stat info {};
    if (value == "-" || stat(value.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      paths.push_back(value);
      continue;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(value.c_str()), closedir);
    if (!folder) {
      fail("cannot read the folder " + shown(value) + ": " + strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder.get())) {
      names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = value.back() == '/' ? value : value + "/";
    size_t found = 0;
    for (const std::string& name : names) {
      const std::string path = prefix + name;
      struct stat file {};
      if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
          static_cast<uint64_t>(file.st_size) > NEMB_MAX_KEY_ARGUMENT_BYTES) {
        continue;
      }
      const Bytes data = read_input(path, NEMB_MAX_KEY_ARGUMENT_BYTES, "the key file");
      uint32_t is_key_file = 0;
      if (nemb_inspect_key(data.data(), data.size(), &is_key_file) == NEMB_OK && is_key_file == 1) {
        paths.push_back(path);
        ++found;
      }
    }
    if (found == 0) {
      fail("the folder " + shown(value) + " holds no key file");
    }
  }
  return paths;
}

// names_of lists files for a prompt or a message: "a", "a and b", "a, b and c".
std::string names_of(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      text += i + 1 == names.size() ? " and " : ", ";
    }
    text += names[i];
  }
  return text;
}

// is_recipient tells whether `key` finds its recipient entry in the container whose whole header
// `header` holds. The library searches the recipient entries, and authenticates the header with
// the object key it finds, before it reads anything after the header: given the header alone,
// the key that is a recipient fails later, as a container cut short, and every other key fails as
// no recipient.
bool is_recipient(ByteView header, const NembSecretKey* key) {
  Buffer plaintext;
  Buffer file_name;
  Buffer label;
  Buffer signer;
  NembDetail detail{};
  const int32_t code =
      nemb_decrypt_detailed(header.data(), header.size(), key, nullptr, 0, plaintext.out(),
                            file_name.out(), label.out(), signer.out(), &detail);
  return code != NEMB_ERR_NO_RECIPIENT;
}

// choose_key finds, among the key files given, one that is a recipient of the container. Every
// file is checked before a passphrase is asked; then one passphrase is asked and tried on each key
// file. Only when none of the keys it opened is a recipient are the others asked for, one by one,
// on a terminal (a passphrase given on a descriptor or in a file is the only one there is).
SecretKey choose_key(const std::vector<std::string>& paths, const PassphraseSource& source,
                     ByteView header, const std::string& container, std::string& chosen) {
  std::vector<CheckedKey> keys;
  std::vector<std::string> sealed;
  for (const std::string& path : paths) {
    keys.push_back(check_recipient_key(path));
    if (keys.back().is_key_file) {
      sealed.push_back(input_name(path));
    }
  }
  std::optional<Bytes> passphrase;
  if (!sealed.empty()) {
    passphrase = read_passphrase(source, names_of(sealed));
  }
  std::vector<size_t> unopened;
  bool opened_any = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    SecretKey key = open_checked_key(keys[i], passphrase ? &*passphrase : nullptr);
    if (!key) {
      unopened.push_back(i);
      continue;
    }
    opened_any = true;
    if (is_recipient(header, key.get())) {
      chosen = keys[i].path;
      return key;
    }
  }
  if (source.from_terminal()) {
    std::vector<size_t> still_unopened;
    for (const size_t i : unopened) {
      Bytes own = read_passphrase(source, input_name(keys[i].path));
      SecretKey key = open_checked_key(keys[i], &own);
      if (!key) {
        still_unopened.push_back(i);
        continue;
      }
      opened_any = true;
      if (is_recipient(header, key.get())) {
        chosen = keys[i].path;
        return key;
      }
    }
    unopened = still_unopened;
  }
  std::vector<std::string> unopened_names;
  for (const size_t i : unopened) {
    unopened_names.push_back(input_name(keys[i].path));
  }
  if (!opened_any) {
    fail("cannot open " + names_of(unopened_names) + ": " +
         nemb_error_message(NEMB_ERR_BAD_PASSPHRASE));
  }
  std::string message =
      "cannot decrypt " + container + ": " +
      (keys.size() == 1 ? std::string(nemb_reason_message(NEMB_REASON_NO_RECIPIENT))
                        : "none of the keys is a recipient of the container, or its header "
                          "was changed");
  if (!unopened.empty()) {
    message += "; the passphrase does not open " + names_of(unopened_names);
  }
  fail(message);
}

// ExpectedSender is the sender given with --from: a signature public key, or its signing
// fingerprint alone, as the library takes either (the key, or the 32-byte device id that the
// fingerprint writes out), with the fingerprint to name it by.
struct ExpectedSender {
  Bytes name;
  std::string fingerprint;
  bool given_as_fingerprint = false;
};

// by_fingerprint is the sender that a signing fingerprint names: 64 hex digits (is_fingerprint
// holds), whose bytes are the sender's device id.
ExpectedSender by_fingerprint(std::string_view text) {
  std::string digits(text);
  std::erase(digits, ' ');
  const std::vector<uint8_t> id = parse_hex(digits, NEMB_HASH_BYTES, "--from");
  return ExpectedSender{Bytes(ByteView(id)), std::string(text), true};
}

std::optional<ExpectedSender> read_expected_sender(const Args& args) {
  if (!args.has("from")) {
    return std::nullopt;
  }
  const std::string path = args.value("from");
  if (const std::string_view text = trim_white_space(path); is_fingerprint(text)) {
    return by_fingerprint(text);
  }
  Bytes data = read_input(path, kArmorTextLimit, "the sender's key");
  if (auto key = signature_key_in(data.view(), input_name(path))) {
    data = std::move(*key);
  }
  const std::string advice =
      "; --from needs the sender's signature public key (nemb identity public writes it) or its "
      "signing fingerprint";
  Buffer recipient_key;
  if (dearmor_pasted(data.text(), recipient_key) == NEMB_OK) {
    fail(input_name(path) + " is a recipient public key" + advice);
  }
  uint32_t is_key_file = 0;
  check(nemb_inspect_key(data.data(), data.size(), &is_key_file), "cannot inspect the key");
  if (is_key_file == 1) {
    fail(input_name(path) + " is a secret key file" + advice);
  }
  if (data.size() != NEMB_HYBRID_PUBLIC_KEY_BYTES) {
    // A file may hold the fingerprint as text, as nemb identity public printed it.
    const std::string_view text = trim_white_space(data.text());
    if (looks_like_text(data.view()) && is_fingerprint(text)) {
      return by_fingerprint(text);
    }
    fail("the sender's key " + input_name(path) + " has " + std::to_string(data.size()) +
         " bytes, not " + std::to_string(NEMB_HYBRID_PUBLIC_KEY_BYTES));
  }
  Buffer fingerprint;
  const int32_t code = nemb_public_key_fingerprint(data.data(), data.size(), fingerprint.out());
  if (code != NEMB_OK) {
    fail(explained(input_name(path) + " is not a signature public key" + advice, code));
  }
  return ExpectedSender{std::move(data), std::string(fingerprint.text()), false};
}

std::string sender_text(ByteView signer) {
  return signer.empty() ? std::string("not signed")
                        : "signed by " + fingerprint_of(signer, "the signer's key");
}

// fingerprint_advice says, after a sender given by fingerprint did not match, which fingerprint
// --from takes, and what the one given is when it names the decrypting key.
std::string fingerprint_advice(const ExpectedSender& expected, const NembSecretKey* key,
                               const std::string& key_path) {
  if (!expected.given_as_fingerprint) {
    return "";
  }
  Buffer own;
  if (key != nullptr && nemb_secret_key_public(key, own.out()) == NEMB_OK &&
      same_fingerprint(expected.fingerprint, fingerprint_of(own.view(), "the key"))) {
    return "; " + shown(expected.fingerprint) + " is the encryption fingerprint of " +
           input_name(key_path) +
           ", the key decrypting it, and --from takes the sender's signing fingerprint (nemb "
           "identity public prints it)";
  }
  return "; --from takes the sender's signing fingerprint (nemb identity public prints it), not an "
         "encryption fingerprint";
}

// sender_refusal names the expected sender and the container's verified signer (none when it is
// unsigned), with the advice about fingerprints.
std::string sender_refusal(const ExpectedSender& expected, ByteView signer,
                           const NembSecretKey* key, const std::string& key_path) {
  return "refused: expected a container signed by " + expected.fingerprint + ", but it is " +
         sender_text(signer) + fingerprint_advice(expected, key, key_path);
}

// Decrypted is what one decryption gave: its code and failure detail, the stored file name and
// label, and the container's verified signer (on success, and on a refused sender).
struct Decrypted {
  int32_t code = NEMB_OK;
  NembDetail detail{};
  Buffer file_name;
  Buffer label;
  Buffer signer;

  bool refused_sender() const {
    return detail.reason == NEMB_REASON_SENDER_MISMATCH || detail.reason == NEMB_REASON_NOT_SIGNED;
  }
};

// decrypt_into reads the container once, from where it stands, and hands the plaintext to
// `write`, counting what it reads in `progress`; with an `expected_sender` (a key or a device id)
// the library holds back a container signed by anyone else (nothing is written) and names its
// signer.
void decrypt_into(InputFile& input, const NembSecretKey* key, ByteView expected_sender,
                  NembWriteCallback write, void* write_ctx, Progress& progress, Decrypted& out) {
  ProgressReader reader{InputFile::read_callback, nullptr, &input, &progress};
  out.code = nemb_decrypt_stream_detailed(
      ProgressReader::read_callback, &reader, key, expected_sender.data(), expected_sender.size(),
      write, write_ctx, out.file_name.out(), out.label.out(), out.signer.out(), &out.detail);
}

std::string ordinal(uint64_t number) {
  const uint64_t tens = number % 100;
  const uint64_t ones = number % 10;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : ones == 1                ? "st"
                       : ones == 2                ? "nd"
                       : ones == 3                ? "rd"
                                                  : "th";
  return std::to_string(number) + suffix;
}

// payload_words are the words that place a payload reason: how many whole chunks came before a
// cut, or which chunk is wrong.
std::string payload_words(const NembDetail& detail) {
  switch (detail.reason) {
    case NEMB_REASON_CUT_SHORT:
      return ", after " + std::to_string(detail.position) +
             (detail.position == 1 ? " whole chunk" : " whole chunks");
    case NEMB_REASON_BAD_CHUNK:
    case NEMB_REASON_CHUNK_CHANGED:
    case NEMB_REASON_TRAILING_DATA:
      return " (the " + ordinal(detail.position + 1) + " chunk)";
    default:
      return "";
  }
}

// Plaintext is where a decryption's plaintext goes: a stream, or a terminal that is shown it only
// once everything has verified.
struct Plaintext {
  std::optional<OutputStream> stream;
  TerminalSink terminal;

  NembWriteCallback callback() {
    return stream ? OutputStream::write_callback : TerminalSink::write_callback;
  }
  void* context() { return stream ? static_cast<void*>(&*stream) : &terminal; }
};

// deliver makes the verified plaintext visible: the file is given its name, or the text is shown.
void deliver(Plaintext& plaintext, const Output& out) {
  if (plaintext.stream) {
    plaintext.stream->commit();
    return;
  }
  if (!looks_like_text(plaintext.terminal.plaintext.view())) {
    fail("refusing to write binary plaintext to a terminal; use -o FILE or redirect the output");
  }
  if (!write_all(out.terminal_fd(), plaintext.terminal.plaintext.view())) {
    fail("cannot write to " + out.name());
  }
}

// print_metadata prints the stored name and label and the sender to standard error. The library
// admits no control characters in either; the check keeps the terminal safe whatever a container
// holds.
void print_metadata(const Decrypted& d) {
  const auto printable = [](const Buffer& text) {
    return looks_like_text(text.view()) ? std::string(text.text()) : "(not printable)";
  };
  if (d.file_name.size() != 0) {
    print_stderr("name: " + printable(d.file_name));
  }
  if (d.label.size() != 0) {
    print_stderr("label: " + printable(d.label));
  }
  print_stderr(sender_text(d.signer.view()));
}

// DecryptJob is a decryption once its inputs have been checked: the container, where the
// plaintext goes, the key and the sender --from expects.
struct DecryptJob {
  InputFile& input;
  const Output& out;
  Plaintext& plaintext;
  const NembSecretKey* key;
  const std::string& key_path;
  const std::optional<ExpectedSender>& expected;
};

// decryption_failure says why a decryption failed, from the library's reason: a failed read or
// write as the file it concerns reported it, an input that changed meanwhile as such, a refused
// sender by the signers' fingerprints, and any other reason in the library's text with the chunk
// it names.
std::string decryption_failure(const Decrypted& d, const DecryptJob& job) {
  const InputFile& input = job.input;
  if (d.detail.reason == NEMB_REASON_READ_FAILED && !input.failure().empty()) {
    return input.failure();
  }
  if (d.detail.reason == NEMB_REASON_WRITE_FAILED) {
    if (job.plaintext.terminal.too_large) {
      return "refusing to show more than " + std::to_string(kTerminalLimit) +
             " bytes of plaintext on a terminal; use -o FILE or redirect the output";
    }
    if (job.plaintext.stream && !job.plaintext.stream->failure().empty()) {
      return job.plaintext.stream->failure();
    }
  }
  if (input.changed()) {
    return input.name() + " changed while it was read";
  }
  if (d.refused_sender() && job.expected) {
    return sender_refusal(*job.expected, d.signer.view(), job.key, job.key_path);
  }
  return "cannot decrypt " + input.name() + ": " + nemb_reason_message(d.detail.reason) +
         payload_words(d.detail);
}

// fail_decryption ends the command after a failed decryption. Whatever the library handed out had
// authenticated chunk by chunk; where it went straight out, the message says what to do with it.
[[noreturn]] void fail_decryption(const Decrypted& d, DecryptJob& job) {
  std::string reason = decryption_failure(d, job);
  if (job.plaintext.stream && job.out.streams_directly()) {
    const uint64_t written = job.plaintext.stream->flush_partial();
    if (written != 0) {
      reason += "; the " + std::to_string(written) + " bytes already written to " + job.out.name() +
                " are incomplete or unauthenticated and must be discarded";
    }
  }
  fail(reason);
}

// decrypt_once reads the container once into the plaintext's destination. The library enforces
// --from, given as a key or as a fingerprint alike.
void decrypt_once(DecryptJob& job, bool quiet, Decrypted& d) {
  Progress progress("decrypting", job.input.can_rewind() ? job.input.length() : Progress::kUnknown,
                    quiet);
  decrypt_into(job.input, job.key, job.expected ? job.expected->name.view() : ByteView(),
               job.plaintext.callback(), job.plaintext.context(), progress, d);
  progress.finish();
  if (d.code != NEMB_OK) {
    fail_decryption(d, job);
  }
}

}  // namespace

int encrypt_command(const Arguments& argv) {
  const Args args(argv, {{"recipient", 'r', true},
                         {"recipients-file", 'R', true},
                         {"to", 0, true},
                         {"id", 0, true},
                         {"expect-fingerprint", 0, true},
                         {"name", 0, true},
                         {"label", 0, true},
                         {"sign-with", 0, true},
                         kPassphraseFd,
                         kPassphraseFile,
                         kOutput,
                         kForce,
                         kQuiet});
  if (args.help()) {
    return print_help(kEncryptHelp);
  }
  const std::string input_path = args.input();
  const PassphraseSource source = args.passphrase_source(input_path);
  const EncryptOptions options = encrypt_options(args);
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);
  InputFile input(input_path);
  OutputStream stream(out);
  SigningIdentity sender;
  if (args.has("sign-with")) {
    sender = open_signing_identity(args.value("sign-with"), source);
    // A signed container needs two readings of the input.
    if (!input.can_rewind()) {
      input.spool();
    }
  }
  Progress progress("encrypting",
                    !input.can_rewind() ? Progress::kUnknown
                    : sender            ? 2 * input.length()
                                        : input.length(),
                    args.has("quiet"));
  ProgressReader reader{InputFile::read_callback, InputFile::rewind_callback, &input, &progress};
  NembDetail detail{};
  const int32_t code = nemb_encrypt_stream_detailed(
      ProgressReader::read_callback, sender ? ProgressReader::rewind_callback : nullptr, &reader,
      input.can_rewind() ? input.length() : NEMB_LENGTH_UNKNOWN, options.keys.data(),
      options.keys.size() / NEMB_RECIPIENT_PUBLIC_KEY_BYTES, c_str_or_null(options.file_name),
      c_str_or_null(options.label), sender.get(), OutputStream::write_callback, &stream, &detail);
  progress.finish();
  if (code != NEMB_OK) {
    std::string reason = encryption_failure(detail, input, stream, options);
    if (out.streams_directly()) {
      const uint64_t written = stream.flush_partial();
      if (written != 0) {
        reason += "; the " + std::to_string(written) + " bytes written to " + out.name() +
                  " are not a complete container and must be discarded";
      }
    }
    fail(reason);
  }
  stream.commit();
  if (!args.has("quiet")) {
    for (const Recipient& r : options.recipients) {
      print_stderr("recipient " + r.origin + ": " + r.fingerprint);
    }
    for (const OpenedCard& card : options.cards) {
      print_stderr(to_identity_line(card));
    }
  }
  return 0;
}

int decrypt_command(const Arguments& argv) {
  const Args args(argv, {{"identity", 'i', true},
                         {"from", 0, true},
                         kOutput,
                         kForce,
                         kQuiet,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kDecryptHelp);
  }
  const std::vector<std::string>& given = args.values("identity");
  if (given.empty()) {
    usage_error("option --identity is required");
  }
  const std::string input_path = args.input();
  const PassphraseSource source = args.passphrase_source(input_path);
  const Output out(args.value("output"), args.has("force"), OutputKind::kPlaintext);
  const std::optional<ExpectedSender> expected = read_expected_sender(args);
  const std::vector<std::string> key_paths = key_files(given);
  InputFile input(input_path);
  const NembContainerInfo info = check_container(input);
  Plaintext plaintext;
  if (!out.to_terminal()) {
    plaintext.stream.emplace(out);
  }
  // One key file named alone is opened as it is; among several, the one that is a recipient.
  const bool one_key = given.size() == 1 && key_paths.size() == 1 && key_paths[0] == given[0];
  std::string key_path = key_paths[0];
  const SecretKey key =
      one_key ? open_recipient_key(key_path, source)
              : choose_key(key_paths, source, input.peek(static_cast<size_t>(info.header_len)),
                           input.name(), key_path);
  DecryptJob job{input, out, plaintext, key.get(), key_path, expected};
  Decrypted d;
  decrypt_once(job, args.has("quiet"), d);
  deliver(plaintext, out);
  if (!args.has("quiet")) {
    if (!one_key) {
      print_stderr("key: " + input_name(key_path));
    }
    print_metadata(d);
  }
  return 0;
}

}  // namespace nemb_tool
