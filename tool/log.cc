// Transparency logs: log init, add, prove, verify-proof, check and monitor. A log is a folder of
// static files in the C2SP tlog-tiles layout (its signed checkpoint, tiles of hashes and entry
// bundles), which the library computes and checks byte for byte; log_store.h keeps and reads
// them. A log is read from its folder or from the URL prefix a web server serves it at.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "files.h"
#include "log_store.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kLogHelp =
    R"(Usage: nemb log init DIR --origin ORIGIN -i LOG_IDENTITY [options]
       nemb log add DIR -i LOG_IDENTITY [options] [FILE...]
       nemb log prove SOURCE --key LOG_PUBLIC (--index N | --entry FILE) [options]
       nemb log verify-proof --key LOG_PUBLIC [--name ORIGIN] PROOF ENTRY
       nemb log check SOURCE --key LOG_PUBLIC [--name ORIGIN] [--since OLD_CHECKPOINT]
       nemb log monitor SOURCE --key LOG_PUBLIC [--name ORIGIN] --id ID

A transparency log is an append-only list of entries under a Merkle tree, kept as a folder of
static files in the C2SP tlog-tiles layout (a signed checkpoint, tiles of hashes, entry bundles)
that any web server serves as it is. The log's identity signs its checkpoints; with its public
key anyone can check the whole log, prove that an entry is in it, and check that a newer
checkpoint extends an older one.

  init          make an empty log in a folder and print its verifier keys
  add           append entries and publish the new signed checkpoint
  prove         write a tlog-proof that an entry is in the log
  verify-proof  check a tlog-proof against an entry, offline
  check         verify the checkpoint and every tile, and consistency with an older checkpoint
  monitor       list the identity heads the log holds for one identity, and find forks

SOURCE is a log's folder or the URL prefix it is served at (http:// or https://). LOG_PUBLIC is
the log's verifier key (which nemb log init prints and which carries the log's name), or a file
that holds it, or a file with the log identity's 1984-byte signature public key (from nemb
identity public, raw or armored) given with --name ORIGIN.

Run `nemb log SUBCOMMAND --help` for the options of each.
)";

constexpr std::string_view kLogInitHelp =
    R"(Usage: nemb log init DIR --origin ORIGIN -i LOG_IDENTITY [--ed25519]
                     [--passphrase-fd N | --passphrase-file FILE]

Makes an empty transparency log in the folder DIR (created if it does not exist; an existing one
must not hold a log yet): its checkpoint of size 0, whose root is the SHA-256 of nothing, signed by
LOG_IDENTITY under the name ORIGIN. LOG_IDENTITY is an identity key file (nemb identity new) or a
raw 32-byte identity seed file; keep it for nemb log add. ORIGIN is 1 to 256 printable ASCII
characters without spaces or plus signs, by custom the URL prefix the log is served at without its
scheme (example.org/log for https://example.org/log/).

Prints the log's verifier keys on standard output, one a line: first the hybrid one, which nemb
log check, prove, verify-proof and monitor take as --key (it names the log and its key), then,
with --ed25519, the Ed25519 one. The signing fingerprint of the log's identity follows on standard
error. With --ed25519 every checkpoint of the log also carries a standard Ed25519 signature line
(C2SP signed-note type 0x01) by a key derived from the identity for that use alone, for
tlog-tiles clients and witnesses that know only Ed25519; nemb checks the hybrid signature.

Options:
      --origin ORIGIN         the log's name, which its checkpoints carry
  -i, --identity IDENTITY     the identity that signs the log's checkpoints
      --ed25519               add an Ed25519 signature line to every checkpoint
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb log init /srv/www/log --origin example.org/log -i log.key > log.vkeys
  nemb log init /srv/www/log --origin example.org/log -i log.key --ed25519 > log.vkeys
)";

constexpr std::string_view kLogAddHelp =
    R"(Usage: nemb log add DIR -i LOG_IDENTITY [--lines] [--passphrase-fd N | --passphrase-file FILE]
                    [FILE...]

Appends entries to the log in DIR and publishes its new checkpoint, signed by LOG_IDENTITY, the
identity the log was made with. Each FILE (standard input when none is given, or for -) is one
entry of 1 to 65535 bytes; with --lines every line of each input is one entry, without its line
feed (a last line without one counts too; an empty line is refused). Prints the index of each
entry (with --lines, the first and last index of each input), counted from 0, and the log's new
size.

The new tiles and entry bundles are written first, each complete and on disk before it takes its
name, and the new checkpoint last, so that readers see the old log or the new one. Before any tile
is written the entries are recorded in DIR/pending; an add that was interrupted (killed, out of
disk space, the power lost) is finished by the next add, with the same entries at the same
indexes, before that one adds its own, so that no tile ever changes once written. Adds to one log
wait for each other (an exclusive lock on DIR): two at once never fork the log.

Options:
  -i, --identity IDENTITY     the identity the log was made with
      --lines                 one entry for each line of each input
      --passphrase-fd N       read the passphrase from the first line of file descriptor N
      --passphrase-file FILE  read the passphrase from the first line of FILE

Examples:
  nemb log add /srv/www/log -i log.key release-1.2.manifest
  git rev-list HEAD | nemb log add /srv/www/log -i log.key --lines --passphrase-fd 3 3< pass.txt
)";

constexpr std::string_view kLogProveHelp =
    R"(Usage: nemb log prove SOURCE --key LOG_PUBLIC [--name ORIGIN] (--index N | --entry FILE)
                      [-o PROOF] [--force]

Writes a tlog-proof (c2sp.org/tlog-proof@v1) that an entry is in the log at SOURCE, a log folder
or the URL prefix it is served at: the entry's index, its inclusion proof and the log's current
checkpoint, from which anyone can check offline that the entry is in the log (nemb log
verify-proof). The checkpoint is verified with the log's key first, and the proof against its root
before it is written. The entry is given by its index, or as a file whose bytes are looked up in
the log (the first entry equal to them; this reads and checks the log up to it). Prints the index
and the checkpoint's tree size: on standard output when -o is given, else on standard error.

Options:
      --key LOG_PUBLIC        the log's verifier key, or its public key file with --name
      --name ORIGIN           the log's name
      --index N               the entry's index, from 0
      --entry FILE            the entry itself
  -o, --output PROOF          write the proof to PROOF instead of standard output
  -f, --force                 replace PROOF if it exists

Examples:
  nemb log prove https://example.org/log --key log.vkeys --index 41 -o entry41.tlog-proof
  nemb log prove /srv/www/log --key log.vkeys --entry release-1.2.manifest -o release.tlog-proof
)";

constexpr std::string_view kLogVerifyProofHelp =
    R"(Usage: nemb log verify-proof --key LOG_PUBLIC [--name ORIGIN] PROOF ENTRY

Checks a tlog-proof offline: that the file ENTRY is the entry at the proof's index in the log of
the key LOG_PUBLIC. The proof must be in its canonical form, the checkpoint in it must carry a
valid signature by the log's key under the log's name, and the proof's hashes must lead from
ENTRY to that checkpoint's root. Prints the index and the checkpoint's tree size and exits with
status 0; otherwise says which check failed and exits with status 1.

A proof shows that the entry was in the log when the checkpoint was signed. That the log kept the
history of that checkpoint is what nemb log check --since checks.

Options:
      --key LOG_PUBLIC        the log's verifier key, or its public key file with --name
      --name ORIGIN           the log's name

Examples:
  nemb log verify-proof --key log.vkeys release.tlog-proof release-1.2.manifest
  nemb log verify-proof --key log.sigkey --name example.org/log entry41.tlog-proof entry41
)";

constexpr std::string_view kLogCheckHelp =
    R"(Usage: nemb log check SOURCE --key LOG_PUBLIC [--name ORIGIN] [--since OLD_CHECKPOINT]

Verifies the log at SOURCE, a log folder or the URL prefix it is served at, from its entries up:
its checkpoint must carry a valid signature by the log's key under the log's name, and every tile
is recomputed from the entry bundles, level by level, up to the checkpoint's root. The first file
that does not match is named. With --since, also checks that the tree of an older checkpoint of
the same log (one you kept) is a prefix of this one, by a consistency proof from the tiles just
verified: a log whose history changed (a fork, or fewer entries than before) fails it. Prints the
tree size and the root hash.

A check reads and hashes the whole log once, over HTTP for a URL; nothing read is kept between
runs. Keep the checkpoint of each check that passed, for the --since of the next one.

Options:
      --key LOG_PUBLIC        the log's verifier key, or its public key file with --name
      --name ORIGIN           the log's name
      --since OLD_CHECKPOINT  an older checkpoint of the log, to check consistency with

Examples:
  nemb log check https://example.org/log --key log.vkeys
  nemb log check https://example.org/log --key log.vkeys --since last-checked.checkpoint
)";

constexpr std::string_view kLogMonitorHelp =
    R"(Usage: nemb log monitor SOURCE --key LOG_PUBLIC [--name ORIGIN] --id ID

Lists every identity head that the log at SOURCE publishes for the identity whose identity id is
ID (64 hex digits), in log order: entries in the identity head layout, each recording the head of
the identity's log and the count and last hash of its epoch chain. The whole log is verified
first, as nemb log check does; entries of any other kind or identity are skipped.

Exits with status 1 when two heads give different last epoch hashes for the same number of epochs:
the identity's history forked, and some were shown a version of it that others were not.

Options:
      --key LOG_PUBLIC        the log's verifier key, or its public key file with --name
      --name ORIGIN           the log's name
      --id ID                 the identity id, 64 hex digits

Examples:
  nemb log monitor https://example.org/log --key log.vkeys --id 3f0c...e1
)";

void print_line(const std::string& line) { print_stdout(line + "\n"); }

// reason_of returns the library's text for a failure's reason.
std::string reason_of(const NembDetail& detail) { return nemb_reason_message(detail.reason); }

std::vector<uint8_t> copy_of(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// ---- The log's key ----

// parse_verifier_key reads a verifier key text; nothing when the text is not one.
std::optional<LogKey> parse_verifier_key(std::string_view text, uint32_t& type) {
  if (text.size() > NEMB_MAX_VERIFIER_KEY_BYTES || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string copy(text);
  Buffer name;
  Buffer key;
  if (nemb_checkpoint_verifier_key_parse(copy.c_str(), name.out(), &type, key.out(), nullptr) !=
      NEMB_OK) {
    return std::nullopt;
  }
  return LogKey{std::string(name.text()), Bytes(key.view())};
}

// lines_of splits text at its line feeds, without them, and without white space at either end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim_white_space(text.substr(0, end));
    if (!line.empty()) {
      lines.push_back(line);
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// log_key reads --key and --name. --key is a verifier key, a file holding one (a line of it: the
// output of nemb log init), or a file with the 1984-byte signature public key, raw or armored,
// which then needs --name. A verifier key names the log; a --name given with it must agree.
LogKey log_key(const Args& args) {
  const std::string value = args.required("key");
  const std::string given_name = args.value("name");
  if (given_name.find('\0') != std::string::npos) {
    usage_error("--name contains a NUL byte");
  }
  std::optional<LogKey> key;
  uint32_t type = 0;
  bool ed25519_only = false;
  struct stat info {};
  if (stat(value.c_str(), &info) == 0) {
    const Bytes data = read_input(value, 16384, "the log key");
    if (data.size() == NEMB_HYBRID_PUBLIC_KEY_BYTES) {
      key = LogKey{"", Bytes(data.view())};
    } else if (is_utf8(data.view())) {
      for (const std::string_view line : lines_of(data.text())) {
        std::optional<LogKey> parsed = parse_verifier_key(line, type);
        if (parsed && type == NEMB_NOTE_KEY_HYBRID) {
          key = std::move(parsed);
          break;
        }
        ed25519_only = ed25519_only || parsed.has_value();
      }
      if (!key && !ed25519_only) {
        const std::string text(data.text());
        Buffer armored;
        if (text.find('\0') == std::string::npos &&
            nemb_dearmor(text.c_str(), NEMB_ARMOR_SIGNATURE_KEY, armored.out(), nullptr, nullptr) ==
                NEMB_OK) {
          key = LogKey{"", Bytes(armored.view())};
        }
      }
    }
    if (!key && !ed25519_only) {
      fail(input_name(value) +
           " is neither a verifier key nor a 1984-byte signature public key (raw or armored)");
    }
  } else {
    key = parse_verifier_key(trim_white_space(value), type);
    if (key && type != NEMB_NOTE_KEY_HYBRID) {
      key.reset();
      ed25519_only = true;
    }
    if (!key && !ed25519_only) {
      usage_error("--key " + shown(value) + " is neither a file nor a verifier key");
    }
  }
  if (!key) {
    fail(
        "--key gives the log's Ed25519 verifier key only; nemb checks the log's hybrid signature: "
        "give its hybrid verifier key, the first line nemb log init printed");
  }
  if (key->name.empty()) {
    if (given_name.empty()) {
      usage_error("--key " + shown(value) +
                  " is a public key without the log's name: add --name ORIGIN, or give the "
                  "log's verifier key");
    }
    key->name = given_name;
  } else if (!given_name.empty() && given_name != key->name) {
    usage_error("--name " + shown(given_name) + " is not the name the verifier key gives, " +
                shown(key->name));
  }
  return *std::move(key);
}

// ---- Reading entries ----

// Input is one input of an add and the entries taken from it.
struct Input {
  std::string name;
  Bytes data;
  size_t first = 0;  // its first entry's place in the batch
  size_t count = 0;
};

// read_entries reads the inputs of an add: each one entry, or with `lines` one entry a line.
std::vector<Input> read_entries(const std::vector<std::string>& paths, bool lines,
                                std::vector<ByteView>& entries) {
  std::vector<Input> inputs;
  inputs.reserve(paths.size());
  size_t total = 0;
  for (const std::string& path : paths) {
    Input input;
    input.name = input_name(path);
    input.data = lines ? read_input(path, kMaxLogBatchBytes - total, "the input")
                       : read_input(path, NEMB_MAX_TLOG_ENTRY_BYTES, "the entry");
    total += input.data.size();
    inputs.push_back(std::move(input));
  }
  for (Input& input : inputs) {
    input.first = entries.size();
    const ByteView data = input.data.view();
    if (!lines) {
      if (data.empty()) {
        fail("the entry " + input.name + " is empty: an entry has 1 to " +
             std::to_string(NEMB_MAX_TLOG_ENTRY_BYTES) + " bytes");
      }
      entries.push_back(data);
      input.count = 1;
      continue;
    }
    size_t at = 0;
    uint64_t line = 0;
    while (at < data.size()) {
      ++line;
      const auto newline = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(),
                                     static_cast<uint8_t>('\n'));
      const auto stop = static_cast<size_t>(newline - data.begin());
      if (stop == at) {
        fail("line " + std::to_string(line) + " of " + input.name +
             " is empty: an entry has 1 to " + std::to_string(NEMB_MAX_TLOG_ENTRY_BYTES) +
             " bytes");
      }
      if (stop - at > NEMB_MAX_TLOG_ENTRY_BYTES) {
        fail("line " + std::to_string(line) + " of " + input.name + " is longer than " +
             std::to_string(NEMB_MAX_TLOG_ENTRY_BYTES) + " bytes, the most an entry has");
      }
      entries.push_back(data.subspan(at, stop - at));
      at = stop + 1;
    }
    input.count = entries.size() - input.first;
  }
  return inputs;
}

// Counter counts the entries a check passed, for a NembEntryCallback.
int32_t count_entry(void* ctx, uint64_t /*index*/, const uint8_t* /*entry*/, size_t /*entry_len*/) {
  ++*static_cast<uint64_t*>(ctx);
  return 0;
}

// ---- The commands ----

// single_positional returns the one positional argument a subcommand takes.
std::string single_positional(const Args& args, std::string_view what) {
  if (args.positional().size() != 1) {
    usage_error("log " + std::string(what));
  }
  return args.positional().front();
}

// check_origin refuses a name that no checkpoint can carry, before any passphrase is asked. The
// library holds the rule; a key derived from a fixed seed lets it judge the name alone.
void check_origin(const std::string& origin) {
  if (origin.find('\0') != std::string::npos) {
    usage_error("--origin contains a NUL byte");
  }
  const std::array<uint8_t, NEMB_SEED_BYTES> seed{};
  NembSigningIdentity* raw = nullptr;
  check(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &raw),
        "cannot check the origin");
  const SigningIdentity probe(raw);
  Buffer text;
  NembDetail detail{};
  if (nemb_checkpoint_verifier_key(origin.c_str(), probe.get(), NEMB_NOTE_KEY_HYBRID, text.out(),
                                   &detail) != NEMB_OK) {
    usage_error("--origin " + shown(origin) + ": " + reason_of(detail));
  }
}

std::string verifier_key(const std::string& origin, const NembSigningIdentity* identity,
                         uint32_t type) {
  Buffer text;
  NembDetail detail{};
  if (nemb_checkpoint_verifier_key(origin.c_str(), identity, type, text.out(), &detail) !=
      NEMB_OK) {
    fail("cannot write the verifier key: " + reason_of(detail));
  }
  return std::string(text.text());
}

Bytes public_key_of(const NembSigningIdentity* identity) {
  Buffer key;
  check(nemb_signing_identity_public(identity, key.out()), "cannot derive the public key");
  return Bytes(key.view());
}

int log_init(const Arguments& argv) {
  const Args args(argv, {{"origin", 0, true},
                         {"identity", 'i', true},
                         {"ed25519", 0, false},
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kLogInitHelp);
  }
  const std::string dir = single_positional(args, "init takes one folder, DIR");
  const std::string origin = args.required("origin");
  const std::string identity_path = args.required("identity");
  check_origin(origin);
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    fail(shown(dir) + " is not a folder");
  }
  if (holds_log(dir)) {
    fail(shown(dir) + " already holds a log");
  }
  const SigningIdentity identity = open_signing_identity(identity_path, args.passphrase_source());
  const bool ed25519 = args.has("ed25519");
  create_log(dir, origin, identity.get(), ed25519);

  print_line(verifier_key(origin, identity.get(), NEMB_NOTE_KEY_HYBRID));
  if (ed25519) {
    print_line(verifier_key(origin, identity.get(), NEMB_NOTE_KEY_ED25519));
  }
  const Bytes public_key = public_key_of(identity.get());
  print_stderr(std::string(fingerprint_kind(public_key.view())) + ": " +
               fingerprint_of(public_key.view(), "the log's public key"));
  return 0;
}

int log_add(const Arguments& argv) {
  const Args args(argv,
                  {{"identity", 'i', true}, {"lines", 0, false}, kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(kLogAddHelp);
  }
  if (args.positional().empty()) {
    usage_error("log add needs the log's folder, DIR");
  }
  const std::string dir = args.positional().front();
  std::vector<std::string> paths(args.positional().begin() + 1, args.positional().end());
  if (paths.empty()) {
    paths.emplace_back("-");
  }
  if (std::count(paths.begin(), paths.end(), "-") > 1) {
    usage_error("standard input (-) can be given once");
  }
  const std::string identity_path = args.required("identity");
  const bool from_stdin = std::find(paths.begin(), paths.end(), "-") != paths.end();

  std::vector<ByteView> entries;
  const std::vector<Input> inputs = read_entries(paths, args.has("lines"), entries);
  LogAppender log(dir);
  const SigningIdentity identity =
      open_signing_identity(identity_path, args.passphrase_source(from_stdin ? "-" : ""));
  const uint64_t first = log.append(identity.get(), input_name(identity_path), entries);

  for (const Input& input : inputs) {
    const uint64_t start = first + input.first;
    if (!args.has("lines")) {
      print_line("entry " + std::to_string(start) + ": " + input.name);
    } else if (input.count == 0) {
      print_line("no entries: " + input.name);
    } else if (input.count == 1) {
      print_line("entry " + std::to_string(start) + ": " + input.name);
    } else {
      print_line("entries " + std::to_string(start) + " to " +
                 std::to_string(start + input.count - 1) + ": " + input.name);
    }
  }
  print_line("tree size: " + std::to_string(first + entries.size()));
  return 0;
}

// Finder looks for the first entry equal to `wanted`, for a NembEntryCallback.
struct Finder {
  ByteView wanted;
  std::optional<uint64_t> found;
  uint64_t checked = 0;

  static int32_t take(void* ctx, uint64_t index, const uint8_t* entry, size_t entry_len) {
    auto& finder = *static_cast<Finder*>(ctx);
    if (entry_len == finder.wanted.size() &&
        std::equal(entry, entry + entry_len, finder.wanted.begin())) {
      finder.found = index;
      return 1;
    }
    ++finder.checked;
    return 0;
  }
};

// read_entry reads an entry given as a file: 1 to 65535 bytes.
Bytes read_entry(const std::string& path) {
  Bytes entry = read_input(path, NEMB_MAX_TLOG_ENTRY_BYTES, "the entry");
  if (entry.empty()) {
    fail("the entry " + input_name(path) + " is empty: an entry has 1 to " +
         std::to_string(NEMB_MAX_TLOG_ENTRY_BYTES) + " bytes");
  }
  return entry;
}

int log_prove(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true},
                         {"name", 0, true},
                         {"index", 0, true},
                         {"entry", 0, true},
                         kOutput,
                         kForce});
  if (args.help()) {
    return print_help(kLogProveHelp);
  }
  const std::string where = single_positional(args, "prove takes one log, SOURCE");
  if (args.has("index") == args.has("entry")) {
    usage_error("give the entry either with --index or with --entry");
  }
  const uint64_t wanted_index = args.number("index", 0);
  const LogKey key = log_key(args);
  const Output out(args.value("output"), args.has("force"), OutputKind::kText);
  Bytes entry;
  if (args.has("entry")) {
    entry = read_entry(args.value("entry"));
  }
  const std::unique_ptr<LogSource> source = open_log_source(where);
  const TreeHead head = verify_checkpoint(source->checkpoint(), key, source->name_of("checkpoint"));

  uint64_t index = wanted_index;
  if (args.has("entry")) {
    Finder finder{entry.view(), std::nullopt};
    NembDetail detail{};
    const int32_t code =
        nemb_tlog_check(head.size, head.root.data(), head.root.size(), LogSource::read,
                        source.get(), Finder::take, &finder, &detail);
    if (!finder.found) {
      if (code != NEMB_OK) {
        explain_check(*source, head, key, detail, finder.checked);
      }
      fail("the entry " + input_name(args.value("entry")) + " is not in the log at " +
           source->where() + " (" + std::to_string(head.size) + " entries)");
    }
    index = *finder.found;
  } else if (index >= head.size) {
    fail("there is no entry " + std::to_string(index) + ": the checkpoint of " + source->where() +
         " has " + std::to_string(head.size) + " entries");
  }

  Buffer proof;
  NembDetail detail{};
  const int32_t code =
      nemb_tlog_proof_make(head.text.data(), head.text.size(), key.name.c_str(),
                           key.public_key.data(), key.public_key.size(), index, nullptr, 0,
                           LogSource::read, source.get(), proof.out(), &detail);
  if (code != NEMB_OK) {
    switch (detail.reason) {
      case NEMB_REASON_READ_FAILED:
        fail(source->failure());
      case NEMB_REASON_TILE_SIZE:
        if (const std::optional<NembTile>& tile = source->last_read(); tile) {
          fail(source->name_of(*tile) + " is wrong: it does not hold exactly its " +
               std::to_string(tile->width) + " hashes (" + reason_of(detail) + ")");
        }
        break;
      case NEMB_REASON_ROOT_MISMATCH:
        fail("the tiles of " + source->where() + " do not lead from entry " +
             std::to_string(index) + " to the checkpoint's root (" + reason_of(detail) +
             "); nemb log check names the file that is wrong");
      default:
        break;
    }
    fail("cannot prove entry " + std::to_string(index) + ": " + reason_of(detail));
  }
  out.write(proof.view());
  const std::string line = "proof: entry " + std::to_string(index) + " of the tree of " +
                           std::to_string(head.size) + " entries";
  if (out.is_stdout()) {
    print_stderr(line);
  } else {
    print_line(line);
  }
  return 0;
}

int log_verify_proof(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true}, {"name", 0, true}});
  if (args.help()) {
    return print_help(kLogVerifyProofHelp);
  }
  if (args.positional().size() != 2) {
    usage_error("log verify-proof takes two files: PROOF and ENTRY");
  }
  const std::string proof_path = args.positional()[0];
  const std::string entry_path = args.positional()[1];
  if (proof_path == "-" && entry_path == "-") {
    usage_error("PROOF and ENTRY cannot both come from standard input");
  }
  const LogKey key = log_key(args);
  const Bytes proof = read_input(proof_path, NEMB_MAX_TLOG_PROOF_BYTES, "the proof");
  const Bytes entry = read_entry(entry_path);
  uint64_t index = 0;
  uint64_t tree_size = 0;
  NembDetail detail{};
  const int32_t code = nemb_tlog_proof_verify(
      proof.data(), proof.size(), entry.data(), entry.size(), key.name.c_str(),
      key.public_key.data(), key.public_key.size(), &index, &tree_size, nullptr, &detail);
  if (code != NEMB_OK) {
    const std::string the_proof = "the proof " + input_name(proof_path);
    const std::string its_checkpoint = "the checkpoint in " + the_proof;
    std::string meaning;
    switch (detail.reason) {
      case NEMB_REASON_LOG_KEY:
        fail(explained("the log key is not a signature public key", code));
      case NEMB_REASON_TLOG_PROOF_MALFORMED:
        meaning = the_proof + " is not a tlog-proof in its canonical form";
        break;
      case NEMB_REASON_CHECKPOINT_MALFORMED:
        meaning = its_checkpoint + " is not in its canonical form";
        break;
      case NEMB_REASON_CHECKPOINT_ORIGIN:
        meaning = its_checkpoint + " is of another log than " + shown(key.name);
        break;
      case NEMB_REASON_CHECKPOINT_UNSIGNED:
        meaning = its_checkpoint + " carries no signature by this log key";
        break;
      case NEMB_REASON_CHECKPOINT_SIGNATURE:
        meaning = its_checkpoint + " carries a signature by this log key that does not verify";
        break;
      case NEMB_REASON_PROOF_INDEX:
        meaning = "the index in " + the_proof + " is beyond the tree of its checkpoint";
        break;
      case NEMB_REASON_PROOF_MISMATCH:
        meaning = "the hashes of " + the_proof + " do not lead from the entry " +
                  input_name(entry_path) +
                  " to its checkpoint's root: another entry, or a changed proof";
        break;
      default:
        check(code, "cannot verify " + the_proof);
        break;
    }
    fail("proof refused: " + meaning + " (" + reason_of(detail) + ")");
  }
  print_line("index: " + std::to_string(index));
  print_line("tree size: " + std::to_string(tree_size));
  print_line("verified: " + input_name(entry_path) + " is entry " + std::to_string(index) +
             " of the log " + key.name);
  return 0;
}

// check_consistency checks that the tree of an older checkpoint is a prefix of the log's, with a
// proof from the log's tiles (which a check verified just before).
void check_consistency(LogSource& source, const TreeHead& head, const TreeHead& old,
                       const std::string& old_name) {
  if (old.size > head.size) {
    fail("the log at " + source.where() + " has fewer entries (" + std::to_string(head.size) +
         ") than " + old_name + " (" + std::to_string(old.size) + "): its history changed");
  }
  const std::string forked = "the log at " + source.where() + " is not consistent with " +
                             old_name + ": its first " + std::to_string(old.size) +
                             " entries have another root, so its history changed (a fork)";
  if (old.size == 0) {
    Buffer empty;
    NembDetail detail{};
    if (nemb_tlog_root(0, 0, LogSource::read, &source, empty.out(), &detail) != NEMB_OK) {
      fail("cannot compute the root of the empty log: " + reason_of(detail));
    }
    if (copy_of(empty.view()) != old.root) {
      fail(forked);
    }
    return;
  }
  Buffer proof;
  NembDetail detail{};
  if (nemb_tlog_prove_consistency(head.size, old.size, head.size, LogSource::read, &source,
                                  proof.out(), &detail) != NEMB_OK) {
    if (detail.reason == NEMB_REASON_READ_FAILED) {
      fail(source.failure());
    }
    fail("cannot prove consistency with " + old_name + ": " + reason_of(detail));
  }
  const int32_t code = nemb_transparency_verify_consistency(
      old.size, head.size, proof.data(), proof.size(), old.root.data(), old.root.size(),
      head.root.data(), head.root.size());
  if (code == NEMB_ERR_AUTHENTICATION) {
    fail(forked);
  }
  check(code, "cannot check consistency with " + old_name);
}

int log_check(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true}, {"name", 0, true}, {"since", 0, true}});
  if (args.help()) {
    return print_help(kLogCheckHelp);
  }
  const std::string where = single_positional(args, "check takes one log, SOURCE");
  const LogKey key = log_key(args);
  std::optional<TreeHead> old;
  const std::string old_name = "the older checkpoint " + input_name(args.value("since"));
  if (args.has("since")) {
    old = verify_checkpoint(
        read_input(args.value("since"), NEMB_MAX_CHECKPOINT_BYTES, "the older checkpoint"), key,
        old_name);
  }
  const std::unique_ptr<LogSource> source = open_log_source(where);
  const TreeHead head = verify_checkpoint(source->checkpoint(), key, source->name_of("checkpoint"));
  uint64_t checked = 0;
  NembDetail detail{};
  if (nemb_tlog_check(head.size, head.root.data(), head.root.size(), LogSource::read, source.get(),
                      count_entry, &checked, &detail) != NEMB_OK) {
    explain_check(*source, head, key, detail, checked);
  }
  if (old) {
    check_consistency(*source, head, *old, old_name);
  }
  print_line("tree size: " + std::to_string(head.size));
  print_line("root: " + to_hex(head.root));
  print_line("checked: every entry bundle and tile, up to the root");
  if (old) {
    print_line("consistency: tree of " + std::to_string(old->size) + " is a prefix, verified");
  }
  if (source->is_folder()) {
    const std::string pending = where + "/pending";
    if (access(pending.c_str(), F_OK) == 0) {
      print_stderr("note: " + shown(pending) +
                   " records an add that was interrupted; the next nemb log add finishes it");
    }
  }
  return 0;
}

// HeadCollector gathers the identity heads of one identity, for a NembEntryCallback.
struct HeadCollector {
  std::vector<uint8_t> id;
  std::vector<std::pair<uint64_t, NembIdentityHead>> heads;
  uint64_t checked = 0;

  static int32_t take(void* ctx, uint64_t index, const uint8_t* entry, size_t entry_len) {
    auto& collector = *static_cast<HeadCollector*>(ctx);
    ++collector.checked;
    NembIdentityHead head{};
    if (nemb_tlog_identity_head_decode(entry, entry_len, &head, nullptr) == NEMB_OK &&
        std::equal(collector.id.begin(), collector.id.end(), head.identity_id)) {
      try {
        collector.heads.emplace_back(index, head);
      } catch (...) {
        return 1;
      }
    }
    return 0;
  }
};

int log_monitor(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true}, {"name", 0, true}, {"id", 0, true}});
  if (args.help()) {
    return print_help(kLogMonitorHelp);
  }
  const std::string where = single_positional(args, "monitor takes one log, SOURCE");
  HeadCollector collector;
  collector.id = parse_hex(args.required("id"), NEMB_HASH_BYTES, "--id");
  const LogKey key = log_key(args);
  const std::unique_ptr<LogSource> source = open_log_source(where);
  const TreeHead head = verify_checkpoint(source->checkpoint(), key, source->name_of("checkpoint"));
  NembDetail detail{};
  if (nemb_tlog_check(head.size, head.root.data(), head.root.size(), LogSource::read, source.get(),
                      HeadCollector::take, &collector, &detail) != NEMB_OK) {
    if (detail.reason == NEMB_REASON_WRITE_FAILED) {
      fail("out of memory");
    }
    explain_check(*source, head, key, detail, collector.checked);
  }
  std::string fork;
  for (size_t i = 0; i < collector.heads.size(); ++i) {
    const auto& [index, h] = collector.heads[i];
    std::string line = "entry " + std::to_string(index) + ": log head " +
                       to_hex(ByteView(h.log_head)) + ", epochs " + std::to_string(h.epoch_count);
    if (h.epoch_count != 0) {
      line += ", epoch head " + to_hex(ByteView(h.epoch_head));
    }
    print_line(line);
    for (size_t j = 0; j < i && fork.empty(); ++j) {
      const auto& [earlier, e] = collector.heads[j];
      if (e.epoch_count == h.epoch_count &&
          !std::equal(std::begin(e.epoch_head), std::end(e.epoch_head), h.epoch_head)) {
        fork = "fork: entries " + std::to_string(earlier) + " and " + std::to_string(index) +
               " give different last epoch hashes for " + std::to_string(h.epoch_count) +
               " epochs: the identity's history was forked";
      }
    }
  }
  print_line("identity heads: " + std::to_string(collector.heads.size()) + " in " +
             std::to_string(head.size) + " entries");
  if (!fork.empty()) {
    fail(fork);
  }
  return 0;
}

}  // namespace

int log_command(const Arguments& argv) {
  static constexpr Subcommand kLogCommands[] = {
      {"init", log_init},   {"add", log_add},
      {"prove", log_prove}, {"verify-proof", log_verify_proof},
      {"check", log_check}, {"monitor", log_monitor},
  };
  return run_subcommand("log", kLogHelp, kLogCommands, argv);
}

}  // namespace nemb_tool
