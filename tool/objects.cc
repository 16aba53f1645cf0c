// Encrypted objects: encrypt and decrypt, streamed, with an optional sender.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kEncryptHelp =
    R"(Usage: nemb encrypt -r RECIPIENT [-r RECIPIENT ...] [-R FILE ...] [--name NAME] [--label LABEL]
                    [--sign-with IDENTITY [--passphrase-fd N | --passphrase-file FILE]]
                    [-o OUTPUT] [--force] [INPUT]

Encrypts INPUT (or standard input) to 1 to 64 recipients in one container: the data is encrypted
once, and its key is wrapped for each recipient with hybrid post-quantum encryption (X-Wing: ML-KEM-768
with X25519). Any one recipient's key decrypts it. Inputs of any size are encrypted piece by
piece in constant memory. The container is binary and is never written to a terminal; a new
OUTPUT appears under its name only once it is complete.

With --sign-with, the container is signed by IDENTITY (an identity key file, whose passphrase is
asked on the terminal, or a raw 32-byte identity seed file): each recipient learns who sent it,
and `nemb decrypt --from` accepts it only from that sender. The signer is encrypted with the rest,
so only the recipients see it. Signing reads the input twice; input from a pipe is therefore first
copied to a private temporary file in $TMPDIR (or /tmp), which has no name and is gone when the
command ends.

Options:
  -r, --recipient KEY         a recipient's armored public key: the armor text itself, its Base64
                              without the header line, or a file holding armored keys
  -R, --recipients-file FILE  a file of armored public keys, one after another; blank lines and
                              lines starting with # are skipped
      --name NAME             a file name to store, encrypted, in the container (decrypt shows it)
      --label LABEL           a label of 1 to 255 printable ASCII characters, stored encrypted
      --sign-with IDENTITY    sign the container as IDENTITY
      --passphrase-fd N       read IDENTITY's passphrase from the first line of file descriptor N
      --passphrase-file FILE  read IDENTITY's passphrase from the first line of FILE
  -o, --output OUTPUT         write the container to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists

Examples:
  nemb encrypt -r alice.pub -r bob.pub -o report.pdf.nemb report.pdf
  tar cz project | nemb encrypt -R team.txt --label backup > project.tgz.nemb
  nemb encrypt -r alice.pub --sign-with me.key -o note.nemb note.txt
)";

constexpr std::string_view kDecryptHelp =
    R"(Usage: nemb decrypt -i KEYFILE [--from SENDER] [-o OUTPUT] [--force]
                    [--passphrase-fd N | --passphrase-file FILE] [INPUT]

Decrypts a container from INPUT (or standard input) with KEYFILE: a key file made by `nemb keygen`
or `nemb identity new` (its passphrase is asked on the terminal) or a raw 32-byte identity seed
file. Containers of any size are decrypted piece by piece in constant memory, and every part is
checked: the header, every chunk, the end of the data and any sender signature.

Where the plaintext goes:
  -o OUTPUT        to a temporary file beside OUTPUT, which takes OUTPUT's name only once the whole
                   container has verified; a container that fails leaves no output behind.
  standard output  (a pipe or a file) as it is decrypted, chunk by chunk. Some failures can only
                   show at the end (a container cut short, a changed chunk, a bad sender
                   signature): then the exit status is 1 and the message says that the output
                   already written is incomplete or unauthenticated and MUST be discarded.
                   Use -o when nothing unauthenticated may ever be written.
  a terminal       held back until the whole container has verified, and shown only if it is
                   text (at most 1 MiB; larger plaintext goes to -o FILE or a pipe).

The stored file name and label are printed to standard error (the output is never named after
them), and so is the sender: "signed by <fingerprint>" or "not signed". A signature proves only
that the holder of that key made the container, and anyone who can decrypt a container can sign a
new one: compare the fingerprint with the one the sender gave you (nemb identity public prints it),
or let --from do it.

Options:
  -i, --identity KEYFILE      the key to decrypt with
      --from SENDER           accept only a container signed by SENDER, a 1984-byte signature
                              public key as `nemb identity public` writes it; an unsigned
                              container or another signer is refused with exit status 1 and no
                              output, naming the expected and the actual fingerprint
  -o, --output OUTPUT         write the plaintext to OUTPUT, which must not exist yet
  -f, --force                 replace OUTPUT if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb decrypt -i alice.key -o report.pdf report.pdf.nemb
  nemb decrypt -i alice.key --from bob.sigkey -o note.txt note.nemb
  nemb decrypt -i alice.key --passphrase-fd 3 3< pass.txt < project.tgz.nemb | tar xz
)";

constexpr std::string_view kArmorHeader = "nemb-public-key:";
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
  if (recipients.size() > NEMB_MAX_RECIPIENTS) {
    fail("too many recipients: " + std::to_string(recipients.size()) + " (at most " +
         std::to_string(NEMB_MAX_RECIPIENTS) + ")");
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

namespace {

// Plaintext shown on a terminal is held back until the container has verified; a person reads
// this much at most.
constexpr size_t kTerminalLimit = size_t{1} << 20;

// A container's prefix: the version byte at offset 9 (1 for format 1.0) and the flags at offset
// 11 (bit 0: signed).
constexpr size_t kVersionOffset = 9;
constexpr size_t kFlagsOffset = 11;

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

// ExpectedSender is the key given with --from and its fingerprint.
struct ExpectedSender {
  Bytes key;
  std::string fingerprint;
};

std::optional<ExpectedSender> read_expected_sender(const Args& args) {
  if (!args.has("from")) {
    return std::nullopt;
  }
  const std::string path = args.value("from");
  const Bytes start = read_prefix(path, kArmorHeader.size());
  if (start.text() == kArmorHeader) {
    fail(path +
         " is a recipient public key; --from needs the sender's signature public key (nemb "
         "identity public)");
  }
  ExpectedSender sender{read_fixed(path, NEMB_HYBRID_PUBLIC_KEY_BYTES, "the sender's key"), ""};
  Buffer fingerprint;
  if (nemb_public_key_fingerprint(sender.key.data(), sender.key.size(), fingerprint.out()) !=
      NEMB_OK) {
    fail(path + " is not a signature public key (nemb identity public writes one)");
  }
  sender.fingerprint = std::string(fingerprint.text());
  return sender;
}

std::string sender_text(ByteView signer) {
  return signer.empty() ? std::string("not signed")
                        : "signed by " + fingerprint_of(signer, "the signer's key");
}

std::string sender_mismatch(const ExpectedSender& expected, ByteView signer) {
  return "refused: expected a container signed by " + expected.fingerprint + ", but it is " +
         sender_text(signer);
}

// explain_sender_refusal names the signer of a container the library refused for --from. The
// library says only that the container is not signed by the expected key, or was altered; a
// second reading without an expected sender, into no output, tells which, and names the signer.
// A pipe cannot be read twice, but the prefix, authenticated by then, tells an unsigned container.
std::string explain_sender_refusal(InputFile& input, const NembSecretKey* key,
                                   const ExpectedSender& expected) {
  if (input.can_rewind() && input.rewind()) {
    Buffer signer;
    const int32_t code = nemb_decrypt_stream(InputFile::read_callback, &input, key, nullptr, 0,
                                             discard, nullptr, nullptr, nullptr, signer.out());
    if (code == NEMB_OK) {
      return sender_mismatch(expected, signer.view());
    }
    return std::string("cannot decrypt: ") + nemb_error_message(code);
  }
  if (input.prefix_byte(kVersionOffset) == 1 && input.prefix_byte(kFlagsOffset) == 0) {
    return sender_mismatch(expected, ByteView());
  }
  return "refused: the container is not signed by the expected sender " + expected.fingerprint +
         ", or it was altered (its signer cannot be named when it comes from a pipe)";
}

}  // namespace

int encrypt_command(const Arguments& argv) {
  const Args args(argv, {{"recipient", 'r', true},
                         {"recipients-file", 'R', true},
                         {"name", 0, true},
                         {"label", 0, true},
                         {"sign-with", 0, true},
                         kPassphraseFd,
                         kPassphraseFile,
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
  keys.reserve(recipients.size() * NEMB_RECIPIENT_PUBLIC_KEY_BYTES);
  for (const Recipient& r : recipients) {
    keys.insert(keys.end(), r.key.begin(), r.key.end());
  }
  InputFile input(input_path);
  SigningIdentity sender;
  if (args.has("sign-with")) {
    sender = open_signing_identity(args.value("sign-with"), args.passphrase_source());
    // A signed container needs two readings of the input.
    if (!input.can_rewind()) {
      input.spool();
    }
  }
  OutputStream stream(out);
  const int32_t code = nemb_encrypt_stream(
      InputFile::read_callback, sender ? InputFile::rewind_callback : nullptr, &input,
      input.can_rewind() ? input.length() : NEMB_LENGTH_UNKNOWN, keys.data(), recipients.size(),
      file_name, label, sender.get(), OutputStream::write_callback, &stream);
  if (code != NEMB_OK) {
    std::string reason;
    if (!input.failure().empty()) {
      reason = input.failure();
    } else if (!stream.failure().empty()) {
      reason = stream.failure();
    } else if (code == NEMB_ERR_INVALID_ARGUMENT) {
      find_unusable_recipient(recipients);
      // Every argument passed: the input did not give the length it had at the start, or gave
      // other bytes on its second reading.
      reason = input.name() + " changed while it was read";
    } else if (code == NEMB_ERR_MALFORMED) {
      reason =
          "cannot encrypt: the name must be a portable file name (no / \\ : * ? \" < > |, no "
          "control characters, not ending in a dot or space, not a reserved device name) and the "
          "label 1 to 255 printable ASCII characters";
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
  return 0;
}

int decrypt_command(const Arguments& argv) {
  const Args args(argv, {{"identity", 'i', true},
                         {"from", 0, true},
                         kOutput,
                         kForce,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kDecryptHelp);
  }
  const std::string key_path = args.required("identity");
  const Output out(args.value("output"), args.has("force"), OutputKind::kText);
  const std::optional<ExpectedSender> expected = read_expected_sender(args);
  InputFile input(args.input());
  const SecretKey key = open_recipient_key(key_path, args.passphrase_source());

  // Where plaintext streams straight out, the library enforces --from, so that a container from
  // anyone else gives out nothing at all. A file is only renamed into place once everything
  // passed, so there the signer the library reports is compared below, which names an
  // unexpected signer without a second reading.
  const bool library_checks_sender = expected && out.streams_directly();
  TerminalSink terminal;
  std::optional<OutputStream> stream;
  if (!out.to_terminal()) {
    stream.emplace(out);
  }
  Buffer file_name;
  Buffer label;
  Buffer signer;
  const int32_t code =
      nemb_decrypt_stream(InputFile::read_callback, &input, key.get(),
                          library_checks_sender ? expected->key.data() : nullptr,
                          library_checks_sender ? expected->key.size() : 0,
                          stream ? OutputStream::write_callback : TerminalSink::write_callback,
                          stream ? static_cast<void*>(&*stream) : static_cast<void*>(&terminal),
                          file_name.out(), label.out(), signer.out());
  if (code != NEMB_OK) {
    std::string reason;
    if (!input.failure().empty()) {
      reason = input.failure();
    } else if (stream && !stream->failure().empty()) {
      reason = stream->failure();
    } else if (terminal.too_large) {
      reason = "refusing to show more than " + std::to_string(kTerminalLimit) +
               " bytes of plaintext on a terminal; use -o FILE or redirect the output";
    } else if (code == NEMB_ERR_AUTHENTICATION && library_checks_sender) {
      reason = explain_sender_refusal(input, key.get(), *expected);
    } else {
      reason = std::string("cannot decrypt: ") + nemb_error_message(code);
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
  if (expected && (signer.size() != expected->key.size() ||
                   std::memcmp(signer.data(), expected->key.data(), signer.size()) != 0)) {
    fail(sender_mismatch(*expected, signer.view()));
  }
  if (stream) {
    stream->commit();
  } else {
    if (!looks_like_text(terminal.plaintext.view())) {
      fail(
          "refusing to write binary plaintext to a terminal; use -o FILE or redirect the "
          "output");
    }
    if (!write_all(STDOUT_FILENO, terminal.plaintext.view())) {
      fail("cannot write to standard output");
    }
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
  print_stderr(sender_text(signer.view()));
  return 0;
}

}  // namespace nemb_tool
