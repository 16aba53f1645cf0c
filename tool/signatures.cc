// Signatures and challenges: sign, verify, challenge new, answer and accept.
#include <ctime>
#include <string>
#include <utility>

#include "commands.h"
#include "files.h"
#include "progress.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kSignHelp =
    R"(Usage: nemb sign -i IDENTITY [--context TEXT] [--binary] [-o SIGNATURE] [--force] [--quiet]
                 [--passphrase-fd N | --passphrase-file FILE] [INPUT]

Signs INPUT (or standard input) with IDENTITY, an identity key file (its passphrase is asked on
the terminal) or a raw 32-byte identity seed file. The 3373-byte signature combines Ed25519 and
ML-DSA-65 and is valid only if both verify. The context names what the signature is for: a
signature made under one context does not verify under another. Contexts beginning with "NEMB/"
are reserved.

The signature is written in its checked armor, text with a checksum on its first line that finds
a character changed on its way; with --binary, as its 3373 raw bytes, which are never written to a
terminal. `nemb verify` reads either form.

Inputs of any size are signed in constant memory. Signing reads the input twice, and the two
readings must agree; input from a pipe is therefore first copied to a private temporary file in
$TMPDIR (or /tmp), which has no name and is gone when the command ends.

Options:
  -i, --identity IDENTITY     the identity to sign with
      --context TEXT          the signature context (default: empty)
      --binary                write the 3373 raw bytes of the signature instead of its armor
  -o, --output SIGNATURE      write the signature to SIGNATURE, which must not exist yet
  -f, --force                 replace SIGNATURE if it exists
  -q, --quiet                 do not print a progress line
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb sign -i alice-identity.key --context "release v1.2" -o app.tar.sig app.tar
  nemb verify -k alice.sigkey -s app.tar.sig --context "release v1.2" app.tar
)";

constexpr std::string_view kVerifyHelp =
    R"(Usage: nemb verify -k PUBLIC_KEY -s SIGNATURE [--context TEXT] [--quiet] [INPUT]

Checks that SIGNATURE is a valid signature of INPUT (or standard input) under the context by the
signature public key in PUBLIC_KEY (written by `nemb identity public`). Both the Ed25519 and the
ML-DSA-65 half must verify. Exits with status 0 when it does, 1 otherwise; on success it prints
"signature verified" and the key's signing fingerprint to standard error. INPUT of any size is
read once, in constant memory.

The key and the signature are each read in their checked armor, as pasted (quoted with "> ",
indented, lines joined or wrapped anew), or as their raw bytes (1984 and 3373). Armor whose
checksum does not match is refused; a key in armor without its checksum (or its header) is taken
with a note that it could not be checked: compare its signing fingerprint. A key of another kind
(a recipient public key, a key file) is named as nemb inspect names it.

Options:
  -k, --key PUBLIC_KEY        the signer's signature public key
  -s, --signature SIGNATURE   the signature
      --context TEXT          the context the signature was made under (default: empty)
  -q, --quiet                 do not print a progress line

Examples:
  nemb verify -k alice.sigkey -s app.tar.sig --context "release v1.2" app.tar
)";

// The subcommands listed here must match the table in challenge_command, which does the actual
// dispatch.
constexpr std::string_view kChallengeHelp = R"(Usage: nemb challenge new [options]
       nemb challenge answer [options] [CHALLENGE]
       nemb challenge accept [options] [CHALLENGE]

Challenge-response proves that the holder of an identity is present now. The verifier makes a
challenge (a fresh random nonce, a purpose and a validity window), the holder answers it by
signing it with the identity, and the verifier accepts the answer once, before it expires.

  new      make a challenge (armored; times in seconds since 1970 by default)
  answer   sign a challenge with an identity
  accept   check one answer against the holder's signature public key

Challenges and answers are written in their checked armor, text to paste or mail with a checksum
that finds a character changed on its way (with --binary, as raw bytes), and read in either form.

Run `nemb challenge SUBCOMMAND --help` for the options of each.
)";

constexpr std::string_view kChallengeNewHelp =
    R"(Usage: nemb challenge new [--purpose TEXT] [--lifetime SECONDS] [--issued-at TIME] [--binary]
                          [-o FILE] [--force]

Makes a challenge: 32 random bytes, the purpose text, the issue time and the lifetime. The
challenge is written in its checked armor; with --binary, as its raw bytes, which are never
written to a terminal.

Options:
      --purpose TEXT          what the challenge is for (default: empty)
      --lifetime SECONDS      how long an answer is accepted (default: 300)
      --issued-at TIME        the issue time, in seconds since 1970 (default: now)
      --binary                write the raw bytes of the challenge instead of its armor
  -o, --output FILE           write the challenge to FILE, which must not exist yet
  -f, --force                 replace FILE if it exists

Examples:
  nemb challenge new --purpose "login to build server" -o challenge.txt
)";

constexpr std::string_view kChallengeAnswerHelp =
    R"(Usage: nemb challenge answer -i IDENTITY [--binary] [-o FILE] [--force]
                             [--passphrase-fd N | --passphrase-file FILE] [CHALLENGE]

Signs the challenge in CHALLENGE (or standard input), armored or raw, with IDENTITY, an identity
key file or a raw 32-byte identity seed file, and writes the answer. Before the passphrase is
asked, the purpose and the validity window of the challenge are printed to standard error: they
are what the answer vouches for, so read them. The times are not judged here; only the verifier
judges expiry. The answer is written in its checked armor; with --binary, as its 3373 raw bytes,
which are never written to a terminal.

Options:
  -i, --identity IDENTITY     the identity to answer with
      --binary                write the 3373 raw bytes of the answer instead of its armor
  -o, --output FILE           write the answer to FILE, which must not exist yet
  -f, --force                 replace FILE if it exists
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb challenge answer -i alice-identity.key -o answer.txt challenge.txt
)";

constexpr std::string_view kChallengeAcceptHelp =
    R"(Usage: nemb challenge accept -k PUBLIC_KEY -s ANSWER [--now TIME] [CHALLENGE]

Accepts ANSWER to the challenge in CHALLENGE (or standard input) if it is the signature of the
challenge by PUBLIC_KEY (written by `nemb identity public`) and the challenge has not expired at
TIME. Exits with status 0 when the answer is accepted, 1 otherwise. The key, the answer and the
challenge are each read in their checked armor or as raw bytes.

This command checks a single answer: the set of nonces already accepted lives only as long as the
process, so replays of an answer are not detected from one run to the next. A service that
accepts answers must keep its own set through the library (nemb_challenge_accept with one
NembSpentNonces kept for as long as it runs).

Options:
  -k, --key PUBLIC_KEY        the answering identity's signature public key
  -s, --answer ANSWER         the answer
      --now TIME              the current time in the challenge's unit (default: now, in seconds
                              since 1970)

Examples:
  nemb challenge accept -k alice.sigkey -s answer.txt challenge.txt
)";

// std::time reports failure as -1, which a plain cast would turn into UINT64_MAX, so negative
// values become 0 instead.
uint64_t now_seconds() {
  const std::time_t now = std::time(nullptr);
  return now < 0 ? 0 : static_cast<uint64_t>(now);
}

// Shared by signing and verifying, so both apply the same limit. The limit counts bytes, not
// characters: an "é" in UTF-8 uses two of them. A context of exactly NEMB_MAX_CONTEXT_BYTES
// passes. The reserved "NEMB/" prefix is not checked here but in sign_command alone, so
// verify_command still passes such a context on to the library.
std::string context_of(const Args& args) {
  const std::string context = args.value("context");
  if (context.size() > NEMB_MAX_CONTEXT_BYTES) {
    usage_error("--context is longer than " + std::to_string(NEMB_MAX_CONTEXT_BYTES) + " bytes");
  }
  return context;
}

// The result points into `text` and is valid only while that string lives unchanged, so pass a
// named string, not a temporary that ends before the pointer is used. Callers hand over size()
// beside it, so the length does not depend on a terminating NUL.
const uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// printable_purpose returns a challenge's purpose for display, on one line, with anything a
// terminal might obey replaced.
std::string printable_purpose(ByteView purpose) {
  if (looks_like_text(purpose)) {
    std::string text(reinterpret_cast<const char*>(purpose.data()), purpose.size());
    for (char& c : text) {
      // Line breaks and tabs become spaces so that a purpose cannot start a line of its own in the
      // message around it: "login", a line feed and "now" are shown as "login now".
      if (c == '\n' || c == '\r' || c == '\t') {
        c = ' ';
      }
    }
    // The quotes also tell a purpose that literally reads (not printable) from the unquoted
    // placeholder below.
    return "\"" + text + "\"";
  }
  return "(not printable)";
}

// Challenge is a challenge's purpose and validity window, as the library decodes them.
struct Challenge {
  // The encoded challenge exactly as it was read. Answering and accepting pass these bytes to the
  // library, never the decoded fields below, which serve messages only.
  Bytes bytes;
  std::string purpose;  // for display
  // Both times are in the unit the challenge was made with, which is seconds since 1970 unless
  // --issued-at was given in another.
  uint64_t issued_at = 0;
  uint64_t lifetime = 0;

  // window describes the validity window; the end saturates as the library's expiry does.
  std::string window() const {
    // The comparison subtracts rather than adds, because the sum could wrap round to a small
    // number. With issued_at 1000 and lifetime 300 the end is 1300; with issued_at UINT64_MAX - 10
    // and lifetime 300, 300 is more than the 10 left, so the end is UINT64_MAX.
    const uint64_t end = lifetime > UINT64_MAX - issued_at ? UINT64_MAX : issued_at + lifetime;
    return "issued at " + std::to_string(issued_at) + ", lifetime " + std::to_string(lifetime) +
           ", valid until " + std::to_string(end);
  }
};

// armor_refusal says why the text in `name` is refused as the armor of a `noun` ("signature"):
// changed on its way, damaged, or something else (`a_noun` is "a signature").
std::string armor_refusal(const std::string& name, const Dearmored& armor, std::string_view noun,
                          std::string_view a_noun) {
  if (armor.reason() == NEMB_REASON_ARMOR_CHECKSUM_MISMATCH) {
    return name + ": " + armor.failure(noun);
  }
  if (armor.meant()) {
    return "the " + std::string(noun) + " " + name + " is damaged: " + armor.failure(noun);
  }
  return name + " is not " + std::string(a_noun) + ": " + armor.failure(noun);
}

// read_signature_input reads a signature or an answer of the armor `kind`: its 3373 raw bytes, or
// its checked armor as people paste it.
Bytes read_signature_input(const std::string& path, uint32_t kind, std::string_view noun,
                           std::string_view a_noun) {
  Bytes data = read_input(path, kArmorTextLimit, "the " + std::string(noun));
  if (data.size() == NEMB_HYBRID_SIGNATURE_BYTES) {
    return data;
  }
  if (!data.empty() && looks_like_text(data.view())) {
    const Dearmored armor(data.text(), kind);
    if (!armor.ok()) {
      fail(armor_refusal(input_name(path), armor, noun, a_noun));
    }
    return Bytes(armor.data());
  }
  fail("the " + std::string(noun) + " " + input_name(path) + " has " + std::to_string(data.size()) +
       " bytes, not " + std::to_string(NEMB_HYBRID_SIGNATURE_BYTES));
}

// inspect_challenge decodes a challenge's purpose and window into `c`; returns the library's code.
int32_t inspect_challenge(Challenge& c) {
  if (c.bytes.size() > NEMB_MAX_CHALLENGE_BYTES) {
    return NEMB_ERR_MALFORMED;
  }
  Buffer purpose;
  const int32_t code = nemb_challenge_inspect(c.bytes.data(), c.bytes.size(), purpose.out(),
                                              &c.issued_at, &c.lifetime);
  if (code == NEMB_OK) {
    c.purpose = printable_purpose(purpose.view());
  }
  return code;
}

// read_challenge reads and decodes a challenge, raw or in its checked armor, refusing anything
// that is not one.
Challenge read_challenge(const std::string& path) {
  Challenge c{read_input(path, kArmorTextLimit, "the challenge"), "", 0, 0};
  int32_t code = inspect_challenge(c);
  if (code != NEMB_OK && !c.bytes.empty() && looks_like_text(c.bytes.view())) {
    const Dearmored armor(c.bytes.text(), NEMB_ARMOR_CHALLENGE);
    if (!armor.ok()) {
      fail(armor_refusal(input_name(path), armor, "challenge", "a challenge"));
    }
    c.bytes = Bytes(armor.data());
    code = inspect_challenge(c);
  }
  if (code != NEMB_OK) {
    fail(explained(input_name(path) + " is not a challenge", code));
  }
  return c;
}

// write_armored writes `data` in its checked armor of `kind`, or raw with --binary.
void write_armored(const Output& out, bool binary, uint32_t kind, ByteView data) {
  if (binary) {
    out.write(data);
    return;
  }
  const std::string armor = armor_of(kind, data);
  out.write(ByteView(bytes_of(armor), armor.size()));
}

// output_kind is where a result in armor or raw may go.
OutputKind output_kind(bool binary) { return binary ? OutputKind::kBinary : OutputKind::kText; }

int challenge_new(const Arguments& argv) {
  const Args args(argv, {{"purpose", 0, true},
                         {"lifetime", 0, true},
                         {"issued-at", 0, true},
                         kBinaryForm,
                         kOutput,
                         kForce});
  if (args.help()) {
    return print_help(kChallengeNewHelp);
  }
  if (!args.positional().empty()) {
    usage_error("challenge new takes no input file");
  }
  const std::string purpose = args.value("purpose");
  if (purpose.find('\0') != std::string::npos) {
    usage_error("--purpose contains a NUL byte");
  }
  const uint64_t lifetime = args.number("lifetime", 300);
  const uint64_t issued_at = args.number("issued-at", now_seconds());
  const bool binary = args.has("binary");
  const Output out(args.value("output"), args.has("force"), output_kind(binary));
  Buffer challenge;
  check(nemb_challenge_new(purpose.c_str(), issued_at, lifetime, challenge.out()),
        "cannot make the challenge");
  if (challenge.size() > NEMB_MAX_CHALLENGE_BYTES) {
    fail("the purpose is too long: a challenge over " + std::to_string(NEMB_MAX_CHALLENGE_BYTES) +
         " bytes cannot be answered");
  }
  write_armored(out, binary, NEMB_ARMOR_CHALLENGE, challenge.view());
  return 0;
}

int challenge_answer(const Arguments& argv) {
  const Args args(
      argv,
      {{"identity", 'i', true}, kBinaryForm, kOutput, kForce, kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(kChallengeAnswerHelp);
  }
  const std::string identity_path = args.required("identity");
  const std::string challenge_path = args.input();
  const PassphraseSource source = args.passphrase_source(challenge_path);
  const bool binary = args.has("binary");
  const Output out(args.value("output"), args.has("force"), output_kind(binary));
  const Challenge challenge = read_challenge(challenge_path);
  // What the answer vouches for, shown before anyone types a passphrase to sign it.
  print_stderr("answering the challenge: purpose " + challenge.purpose + ", " + challenge.window());
  const SigningIdentity identity = open_signing_identity(identity_path, source);
  Buffer answer;
  check(nemb_challenge_answer(identity.get(), challenge.bytes.data(), challenge.bytes.size(),
                              answer.out()),
        "cannot answer the challenge");
  write_armored(out, binary, NEMB_ARMOR_CHALLENGE_ANSWER, answer.view());
  return 0;
}

int challenge_accept(const Arguments& argv) {
  const Args args(argv, {{"key", 'k', true}, {"answer", 's', true}, {"now", 0, true}});
  if (args.help()) {
    return print_help(kChallengeAcceptHelp);
  }
  const std::string key_path = args.required("key");
  const std::string answer_path = args.required("answer");
  const uint64_t now = args.number("now", now_seconds());
  const Challenge challenge = read_challenge(args.input());
  const Bytes public_key = read_signature_key(key_path);
  const Bytes answer =
      read_signature_input(answer_path, NEMB_ARMOR_CHALLENGE_ANSWER, "answer", "an answer");
  const SpentNonces spent(nemb_spent_nonces_new());
  if (!spent) {
    fail("out of memory");
  }
  const int32_t code = nemb_challenge_accept(spent.get(), challenge.bytes.data(),
                                             challenge.bytes.size(), answer.data(), answer.size(),
                                             public_key.data(), public_key.size(), now);
  switch (code) {
    case NEMB_OK:
      break;
    case NEMB_ERR_NOT_KEY_FILE:
      fail(explained(input_name(key_path) + " is not a signature public key", code));
    case NEMB_ERR_CHALLENGE_EXPIRED:
      fail(explained("answer refused: the challenge was " + challenge.window() + ", and now is " +
                         std::to_string(now),
                     code));
    case NEMB_ERR_AUTHENTICATION:
      fail(explained("answer refused: it is not this key's signature of this challenge", code));
    default:
      check(code, "answer refused");
  }
  print_stderr("answer accepted: purpose " + challenge.purpose + ", " + challenge.window());
  print_stderr(
      "note: replays are detected only within one run of this command; a service must keep "
      "its own set of spent nonces");
  return 0;
}

}  // namespace

int sign_command(const Arguments& argv) {
  const Args args(argv, {{"identity", 'i', true},
                         {"context", 0, true},
                         kBinaryForm,
                         kOutput,
                         kForce,
                         kQuiet,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kSignHelp);
  }
  const std::string identity_path = args.required("identity");
  const std::string context = context_of(args);
  if (context.rfind("NEMB/", 0) == 0) {
    usage_error("contexts beginning with NEMB/ are reserved for the library's own signatures");
  }
  const std::string input_path = args.input();
  const PassphraseSource source = args.passphrase_source(input_path);
  const bool binary = args.has("binary");
  const Output out(args.value("output"), args.has("force"), output_kind(binary));
  InputFile input(input_path);
  const SigningIdentity identity = open_signing_identity(identity_path, source);
  // The Ed25519 half reads the message twice, and the library checks that both readings agree.
  if (!input.can_rewind()) {
    input.spool();
  }
  Progress progress("signing", 2 * input.length(), args.has("quiet"));
  ProgressReader reader{InputFile::read_callback, InputFile::rewind_callback, &input, &progress};
  Buffer signature;
  NembDetail detail{};
  const int32_t code = nemb_sign_stream(
      identity.get(), bytes_of(context), context.size(), ProgressReader::read_callback,
      ProgressReader::rewind_callback, &reader, signature.out(), &detail);
  progress.finish();
  if (code != NEMB_OK) {
    if (!input.failure().empty()) {
      fail(input.failure());
    }
    if (detail.reason == NEMB_REASON_INPUT_CHANGED) {
      fail(input.name() + " changed while it was read");
    }
    fail("cannot sign " + input.name() + ": " + nemb_reason_message(detail.reason));
  }
  write_armored(out, binary, NEMB_ARMOR_SIGNATURE, signature.view());
  return 0;
}

int verify_command(const Arguments& argv) {
  const Args args(argv,
                  {{"key", 'k', true}, {"signature", 's', true}, {"context", 0, true}, kQuiet});
  if (args.help()) {
    return print_help(kVerifyHelp);
  }
  const std::string key_path = args.required("key");
  const std::string signature_path = args.required("signature");
  const std::string context = context_of(args);
  const Bytes public_key = read_signature_key(key_path);
  const Bytes signature =
      read_signature_input(signature_path, NEMB_ARMOR_SIGNATURE, "signature", "a signature");
  InputFile input(args.input());
  Progress progress("verifying", input.can_rewind() ? input.length() : Progress::kUnknown,
                    args.has("quiet"));
  ProgressReader reader{InputFile::read_callback, nullptr, &input, &progress};
  NembDetail detail{};
  const int32_t code = nemb_verify_stream(public_key.data(), public_key.size(), bytes_of(context),
                                          context.size(), ProgressReader::read_callback, &reader,
                                          signature.data(), signature.size(), &detail);
  progress.finish();
  if (code != NEMB_OK && !input.failure().empty()) {
    fail(input.failure());
  }
  if (code == NEMB_ERR_AUTHENTICATION) {
    fail(explained("bad signature: it does not verify with this key and context for this input",
                   code));
  }
  if (code == NEMB_ERR_NOT_KEY_FILE) {
    fail(explained(input_name(key_path) + " is not a signature public key", code));
  }
  check(code, "cannot verify");
  print_stderr("signature verified");
  print_stderr("signed by " + fingerprint_of(public_key.view(), "the signature public key"));
  return 0;
}

int challenge_command(const Arguments& argv) {
  // Each entry pairs the word typed after `challenge` with its handler. A new subcommand needs an
  // entry here, a line in kChallengeHelp and a help text of its own.
  static constexpr Subcommand kChallengeCommands[] = {
      {"new", challenge_new},
      {"answer", challenge_answer},
      {"accept", challenge_accept},
  };
  return run_subcommand("challenge", kChallengeHelp, kChallengeCommands, argv);
}

}  // namespace nemb_tool
