// Encrypted objects: encrypt and decrypt, streamed, with an optional sender.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "describe.h"
#include "files.h"
#include "progress.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kEncryptHelp =
    R"(Usage: nemb encrypt -r RECIPIENT [-r RECIPIENT ...] [-R FILE ...] [--expect-fingerprint FP ...]
                    [--name NAME] [--label LABEL] [--quiet]
                    [--sign-with IDENTITY [--passphrase-fd N | --passphrase-file FILE]]
                    [-o OUTPUT] [--force] [INPUT]

Encrypts INPUT (or standard input) to 1 to 64 recipients in one container: the data is encrypted
once, and its key is wrapped for each recipient with hybrid post-quantum encryption (X-Wing: ML-KEM-768
with X25519). Any one recipient's key decrypts it. Inputs of any size are encrypted piece by
piece in constant memory. The container is binary and is never written to a terminal; a new
OUTPUT appears under its name only once it is complete.

Each recipient's encryption fingerprint is printed to standard error once the container is
written. An armored key has no checksum: a key damaged or replaced in transit still reads as a
key, and a container made for it can never be decrypted by the person you meant. Compare the
fingerprints with the ones the recipients give you, or let --expect-fingerprint compare them: then
the recipients' encryption fingerprints must be exactly the ones given (in any order), or nothing
is encrypted. An identity's signing fingerprint names its signature key and never matches here.

With --sign-with, the container is signed by IDENTITY (an identity key file, whose passphrase is
asked on the terminal, or a raw 32-byte identity seed file): each recipient learns who sent it,
and `nemb decrypt --from` accepts it only from that sender. The signer is encrypted with the rest,
so only the recipients see it. Signing reads the input twice; input from a pipe is therefore first
copied to a private temporary file in $TMPDIR (or /tmp), which has no name and is gone when the
command ends.

Options:
  -r, --recipient KEY         a recipient's armored public key: the armor text itself (white space
                              around it and its lines is ignored), its Base64 without the header
                              line, or a file holding armored keys
  -R, --recipients-file FILE  a file of armored public keys, one after another; blank lines and
                              lines starting with # are skipped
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
)";

constexpr std::string_view kDecryptHelp =
    R"(Usage: nemb decrypt -i KEYFILE [--from SENDER] [-o OUTPUT] [--force] [--quiet]
                    [--passphrase-fd N | --passphrase-file FILE] [INPUT]

Decrypts a container from INPUT (or standard input) with KEYFILE: a key file made by `nemb keygen`
or `nemb identity new` (its passphrase is asked on the terminal) or a raw 32-byte identity seed
file. Containers of any size are decrypted piece by piece in constant memory, and every part is
checked: the header, every chunk, the end of the data and any sender signature. What can be
checked without the key and in constant memory is checked before the passphrase is asked: INPUT
must start as a container, with its whole header.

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
public prints it), or let --from do it. Given a fingerprint, --from reads the container twice when
the plaintext goes to standard output (once to find the sender's key, once to decrypt), so input
from a pipe is first copied to a private temporary file in $TMPDIR (or /tmp).

Options:
  -i, --identity KEYFILE      the key to decrypt with
      --from SENDER           accept only a container signed by SENDER: a 1984-byte signature
                              public key as `nemb identity public` writes it, or its signing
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
)";

constexpr size_t kRecipientsFileLimit = 1048576;

struct Recipient {
  std::string origin;  // where the key came from, for messages
  std::vector<uint8_t> key;
  std::string fingerprint;
};

// add_recipient takes a key that dearmored, refusing one the library would not encrypt to (its
// fingerprint needs the same checks).
void add_recipient(std::vector<Recipient>& out, std::string origin, const Buffer& key) {
  Buffer fingerprint;
  const int32_t code = nemb_public_key_fingerprint(key.data(), key.size(), fingerprint.out());
  if (code != NEMB_OK) {
    fail(explained("recipient " + origin + " is not a usable X-Wing public key", code));
  }
  out.push_back({std::move(origin), std::vector<uint8_t>(key.data(), key.data() + key.size()),
                 std::string(fingerprint.text())});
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
// next one; a Base64 line outside any armor is a key of its own. Blank lines and lines beginning
// with # are skipped, and white space around each line is ignored.
void parse_key_list(std::string_view text, const std::string& origin, std::vector<Recipient>& out) {
  std::vector<std::string> entries;
  bool in_armor = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim_white_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.starts_with(armor_header())) {
      entries.emplace_back(std::string(line) + "\n");
      in_armor = true;
    } else if (in_armor) {
      entries.back() += std::string(line) + "\n";
    } else {
      entries.emplace_back(line);
    }
  }
  if (entries.empty()) {
    fail("no public key in " + origin);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string where =
        entries.size() == 1 ? origin : origin + " (key " + std::to_string(i + 1) + ")";
    Buffer key;
    const int32_t code = dearmor_pasted(entries[i], key);
    if (code != NEMB_OK) {
      fail(explained("recipient " + where + " is not an armored public key", code));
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
    Buffer key;
    const int32_t code = dearmor_pasted(trimmed, key);
    if (code == NEMB_OK) {
      ++inline_keys;
      add_recipient(recipients,
                    given.size() == 1
                        ? std::string("given on the command line")
                        : "on the command line (key " + std::to_string(inline_keys) + ")",
                    key);
    } else if (meant_as_key(trimmed)) {
      fail(explained("the key given on the command line (" + shown(trimmed) + ") does not decode",
                     code));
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
  if (recipients.size() > NEMB_MAX_RECIPIENTS) {
    fail("too many recipients: " + std::to_string(recipients.size()) + " (at most " +
         std::to_string(NEMB_MAX_RECIPIENTS) + ")");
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

// check_metadata refuses a name or label the library would refuse, before any input is read or
// passphrase asked: an empty object encrypted with each alone tells which one breaks its rules.
void check_metadata(const Recipient& any, const char* file_name, const char* label) {
  if (file_name != nullptr) {
    Buffer probe;
    if (nemb_encrypt(nullptr, 0, any.key.data(), 1, file_name, nullptr, probe.out()) != NEMB_OK) {
      usage_error(
          "--name must be a portable file name: 1 to 255 bytes, no / \\ : * ? \" < > | or control "
          "characters, not ending in a dot or space, not a reserved device name such as CON");
    }
  }
  if (label != nullptr) {
    Buffer probe;
    if (nemb_encrypt(nullptr, 0, any.key.data(), 1, nullptr, label, probe.out()) != NEMB_OK) {
      usage_error("--label must be 1 to 255 printable ASCII characters");
    }
  }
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

int32_t discard(void* /*ctx*/, const uint8_t* /*data*/, size_t /*len*/) noexcept { return 0; }

// not_a_container ends the command for an input the library does not read as a container, naming
// what it is instead where the whole file is at hand (not from a pipe).
[[noreturn]] void not_a_container(InputFile& input) {
  std::string message = input.name() + " is not a nemb container";
  if (input.can_rewind()) {
    const Description d = describe(input.view());
    if (d.recognised && !input.changed()) {
      message += "; nemb inspect finds: " + d.what;
    }
  }
  fail(message);
}

// check_container looks at the container's prefix and header before any key or passphrase is
// needed; the decryption then gets the bytes read ahead. The chunks are left to the decryption,
// which reads them once: walking every chunk head of a file beforehand would read a page of every
// chunk first, a cost worth paying only to name what went wrong once decryption has failed.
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

// ExpectedSender is the sender given with --from: a signature public key and its fingerprint, or
// a signing fingerprint alone, whose key is learnt from the container that carries it.
struct ExpectedSender {
  Bytes key;  // empty while only the fingerprint is known
  std::string fingerprint;
  bool given_as_fingerprint = false;
};

std::optional<ExpectedSender> read_expected_sender(const Args& args) {
  if (!args.has("from")) {
    return std::nullopt;
  }
  const std::string path = args.value("from");
  if (const std::string_view text = trim_white_space(path); is_fingerprint(text)) {
    return ExpectedSender{Bytes(), std::string(text), true};
  }
  Bytes data = read_input(path, NEMB_MAX_KEY_ARGUMENT_BYTES, "the sender's key");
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
      return ExpectedSender{Bytes(), std::string(text), true};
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

// is_expected_sender compares the signer a decryption reported with the one --from named.
bool is_expected_sender(const ExpectedSender& expected, ByteView signer) {
  if (signer.empty()) {
    return false;
  }
  if (expected.key.empty()) {
    return same_fingerprint(expected.fingerprint, fingerprint_of(signer, "the signer's key"));
  }
  return signer.size() == expected.key.size() &&
         std::memcmp(signer.data(), expected.key.data(), signer.size()) == 0;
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

std::string sender_mismatch(const ExpectedSender& expected, ByteView signer) {
  return "refused: expected a container signed by " + expected.fingerprint + ", but it is " +
         sender_text(signer);
}

// layout_failure names a file cut short inside its payload or with damaged chunks, after its
// decryption failed as malformed: the library walks the chunk heads of the whole file, through a
// view that holds a few MiB of it at a time.
std::optional<std::string> layout_failure(InputFile& input) {
  if (!input.can_rewind()) {
    return std::nullopt;
  }
  const ByteView whole = input.view();
  NembContainerInfo info{};
  const int32_t code = nemb_inspect_container(whole.data(), whole.size(), &info);
  if (input.changed()) {
    return input.name() + " changed while it was read";
  }
  if (code != NEMB_OK) {
    return std::nullopt;
  }
  if (info.payload_state == NEMB_PAYLOAD_CUT_SHORT) {
    return input.name() + " is cut short: it ends inside its payload, after " +
           std::to_string(info.chunk_count) + " whole chunks";
  }
  if (info.payload_state == NEMB_PAYLOAD_MALFORMED) {
    return input.name() +
           " is damaged: its chunks break the format, or bytes follow its last chunk";
  }
  return std::nullopt;
}

// decrypt_failure says what a failed decryption means for the container, in words for the user,
// with the library's text for the code. A malformed file whose layout is sound can only be one
// whose sender signature or metadata is wrong; from a pipe the layout cannot be looked at again.
std::string decrypt_failure(InputFile& input, int32_t code) {
  if (code == NEMB_ERR_MALFORMED) {
    if (auto layout = layout_failure(input)) {
      return *std::move(layout);
    }
  }
  std::string meaning;
  switch (code) {
    case NEMB_ERR_NO_RECIPIENT:
      meaning = "the header was changed or this key is not a recipient";
      break;
    case NEMB_ERR_AUTHENTICATION:
      meaning = "a chunk or the metadata was changed after the container was made";
      break;
    case NEMB_ERR_MALFORMED:
      meaning = input.can_rewind()
                    ? "its sender signature is invalid, missing or not allowed, or its metadata is "
                      "damaged"
                    : "it is cut short, extended or damaged, or its sender signature is invalid";
      break;
    default:
      return "cannot decrypt " + input.name() + ": " + nemb_error_message(code);
  }
  return "cannot decrypt " + input.name() + ": " + explained(meaning, code);
}

// explain_sender_refusal names the signer of a container the library refused for --from. The
// library says only that the container is not signed by the expected key, or was altered; a
// second reading without an expected sender, into no output, tells which, and names the signer.
// A pipe cannot be read twice, but its header, checked beforehand, tells an unsigned container.
std::string explain_sender_refusal(InputFile& input, const NembContainerInfo& info,
                                   const NembSecretKey* key, const ExpectedSender& expected) {
  if (input.can_rewind() && input.rewind()) {
    Buffer signer;
    const int32_t code = nemb_decrypt_stream(InputFile::read_callback, &input, key, nullptr, 0,
                                             discard, nullptr, nullptr, nullptr, signer.out());
    if (code == NEMB_OK) {
      return sender_mismatch(expected, signer.view());
    }
    return decrypt_failure(input, code);
  }
  if (info.is_signed == 0) {
    return sender_mismatch(expected, ByteView());
  }
  return "refused: the container is not signed by the expected sender " + expected.fingerprint +
         ", or it was altered (its signer cannot be named when it comes from a pipe)";
}

// learn_sender reads the container once, into no output, to find the key of a sender that --from
// named by its fingerprint: where plaintext streams straight out, the library is given the key
// itself, so that a container from anyone else gives out nothing at all. A pipe is copied aside
// first, to be read a second time.
void learn_sender(InputFile& input, const NembSecretKey* key, const std::string& key_path,
                  ExpectedSender& expected) {
  if (!input.can_rewind()) {
    input.spool();
  }
  Buffer signer;
  const int32_t code = nemb_decrypt_stream(InputFile::read_callback, &input, key, nullptr, 0,
                                           discard, nullptr, nullptr, nullptr, signer.out());
  if (code != NEMB_OK) {
    fail(input.failure().empty() ? decrypt_failure(input, code) : input.failure());
  }
  if (!is_expected_sender(expected, signer.view())) {
    fail(sender_mismatch(expected, signer.view()) + fingerprint_advice(expected, key, key_path));
  }
  if (!input.rewind()) {
    fail(input.failure());
  }
  expected.key = Bytes(signer.view());
}

}  // namespace

int encrypt_command(const Arguments& argv) {
  const Args args(argv, {{"recipient", 'r', true},
                         {"recipients-file", 'R', true},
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
  const std::vector<Recipient> recipients = gather_recipients(args);
  check_expected_fingerprints(args, recipients);
  std::string name_storage;
  std::string label_storage;
  const char* file_name = optional_text(args, "name", name_storage);
  const char* label = optional_text(args, "label", label_storage);
  check_metadata(recipients.front(), file_name, label);
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);

  std::vector<uint8_t> keys;
  keys.reserve(recipients.size() * NEMB_RECIPIENT_PUBLIC_KEY_BYTES);
  for (const Recipient& r : recipients) {
    keys.insert(keys.end(), r.key.begin(), r.key.end());
  }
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
  const int32_t code = nemb_encrypt_stream(
      ProgressReader::read_callback, sender ? ProgressReader::rewind_callback : nullptr, &reader,
      input.can_rewind() ? input.length() : NEMB_LENGTH_UNKNOWN, keys.data(), recipients.size(),
      file_name, label, sender.get(), OutputStream::write_callback, &stream);
  progress.finish();
  if (code != NEMB_OK) {
    std::string reason;
    if (!input.failure().empty()) {
      reason = input.failure();
    } else if (!stream.failure().empty()) {
      reason = stream.failure();
    } else if (code == NEMB_ERR_INVALID_ARGUMENT) {
      // The recipients, name and label passed their checks: the input did not give the length it
      // had at the start, or gave other bytes on its second reading.
      reason = input.name() + " changed while it was read";
    } else if (code == NEMB_ERR_TOO_LARGE) {
      reason = input.name() + " is larger than " + std::to_string(NEMB_MAX_STREAM_PLAINTEXT_BYTES) +
               " bytes, the most one container holds";
    } else {
      reason = std::string("cannot encrypt: ") + nemb_error_message(code);
    }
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
    for (const Recipient& r : recipients) {
      print_stderr("recipient " + r.origin + ": " + r.fingerprint);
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
  const std::string key_path = args.required("identity");
  const std::string input_path = args.input();
  const PassphraseSource source = args.passphrase_source(input_path);
  const Output out(args.value("output"), args.has("force"), OutputKind::kPlaintext);
  std::optional<ExpectedSender> expected = read_expected_sender(args);
  InputFile input(input_path);
  const NembContainerInfo info = check_container(input);
  TerminalSink terminal;
  std::optional<OutputStream> stream;
  if (!out.to_terminal()) {
    stream.emplace(out);
  }
  const SecretKey key = open_recipient_key(key_path, source);

  // Where plaintext streams straight out, the library enforces --from, so that a container from
  // anyone else gives out nothing at all. A file is only renamed into place once everything
  // passed, so there the signer the library reports is compared below, which names an
  // unexpected signer without a second reading.
  const bool library_checks_sender = expected && out.streams_directly();
  if (library_checks_sender && expected->key.empty()) {
    learn_sender(input, key.get(), key_path, *expected);
  }
  Buffer file_name;
  Buffer label;
  Buffer signer;
  Progress progress("decrypting", input.can_rewind() ? input.length() : Progress::kUnknown,
                    args.has("quiet"));
  ProgressReader reader{InputFile::read_callback, nullptr, &input, &progress};
  const int32_t code =
      nemb_decrypt_stream(ProgressReader::read_callback, &reader, key.get(),
                          library_checks_sender ? expected->key.data() : nullptr,
                          library_checks_sender ? expected->key.size() : 0,
                          stream ? OutputStream::write_callback : TerminalSink::write_callback,
                          stream ? static_cast<void*>(&*stream) : static_cast<void*>(&terminal),
                          file_name.out(), label.out(), signer.out());
  progress.finish();
  if (code != NEMB_OK) {
    std::string reason;
    if (!input.failure().empty()) {
      reason = input.failure();
    } else if (stream && !stream->failure().empty()) {
      reason = stream->failure();
    } else if (input.changed()) {
      reason = input.name() + " changed while it was read";
    } else if (terminal.too_large) {
      reason = "refusing to show more than " + std::to_string(kTerminalLimit) +
               " bytes of plaintext on a terminal; use -o FILE or redirect the output";
    } else if (code == NEMB_ERR_AUTHENTICATION && library_checks_sender) {
      reason = explain_sender_refusal(input, info, key.get(), *expected);
    } else {
      reason = decrypt_failure(input, code);
    }
    // Whatever the library handed out had authenticated chunk by chunk; it goes out, and the
    // message says what to do with it.
    if (stream && out.streams_directly()) {
      const uint64_t written = stream->flush_partial();
      if (written != 0) {
        reason += "; the " + std::to_string(written) + " bytes already written to " + out.name() +
                  " are incomplete or unauthenticated and must be discarded";
      }
    }
    fail(reason);
  }
  if (expected && !is_expected_sender(*expected, signer.view())) {
    fail(sender_mismatch(*expected, signer.view()) +
         fingerprint_advice(*expected, key.get(), key_path));
  }
  if (stream) {
    stream->commit();
  } else {
    if (!looks_like_text(terminal.plaintext.view())) {
      fail(
          "refusing to write binary plaintext to a terminal; use -o FILE or redirect the "
          "output");
    }
    if (!write_all(out.terminal_fd(), terminal.plaintext.view())) {
      fail("cannot write to " + out.name());
    }
  }
  if (args.has("quiet")) {
    return 0;
  }
  // The library admits no control characters in either; the check keeps the terminal safe
  // whatever a container holds.
  const auto printable = [](const Buffer& text) {
    return looks_like_text(text.view()) ? std::string(text.text()) : "(not printable)";
  };
  if (file_name.size() != 0) {
    print_stderr("name: " + printable(file_name));
  }
  if (label.size() != 0) {
    print_stderr("label: " + printable(label));
  }
  print_stderr(sender_text(signer.view()));
  return 0;
}

}  // namespace nemb_tool
