// Logs: identity verify and checkpoint verify (with inclusion and consistency proofs).
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kIdentityVerifyHelp =
    R"(Usage: nemb identity verify --log LOG --binding BINDING (--id ID | --id-file FILE) [--device KEY]
                            [--chain CHAIN --epoch-binding BINDING]
       nemb identity verify --log LOG --recovery-key KEY [--device KEY]

Replays the identity log LOG (its signed entries: creation, added and removed devices, recovery)
and prints its identity id (the link hash of its first entry), the number of devices it trusts
after its last entry, its head (the link hash of the last entry) and the signing fingerprint of
its recovery key.

A log proves nothing by itself: anyone can make a valid log of an identity of their own. What
ties it to the identity you mean is the identity id you pinned when you first met it (hex, as its
owner gave it to you), given with --id or --id-file together with the identity's recovery binding,
which ties the recovery key to that id. Only this pinned form, or a log whose recovery entries the
recovery key signed, makes the devices trusted.

The form with --recovery-key alone pins nothing. The library checks the recovery key only on the
log's recovery entries, so a log without one verifies with any valid key: then the output says
"pinned: nothing", the recovery key is "not checked", no device is trusted, and the identity id is
printed for you to compare with the one its owner gives you.

With --device, also checks that a device's signature public key is trusted after the last entry
(exit status 1 if not) and prints the device's signing fingerprint: its device id, the name
`nemb decrypt` gives the sender of a container that device signed. With --chain and
--epoch-binding (pinned form only), also checks that the epoch chain is bound to the identity by
one of its trusted devices, and prints its epoch count.

Options:
      --log LOG               the identity log
      --binding BINDING       the identity's 5389-byte recovery binding
      --id ID                 the pinned identity id, 64 hex digits
      --id-file FILE          the pinned identity id: 32 bytes, or 64 hex digits
      --recovery-key KEY      the identity's 1984-byte recovery public key (pins nothing)
      --device KEY            a device's 1984-byte signature public key to check
      --chain CHAIN           the identity's epoch chain
      --epoch-binding BINDING the 3509-byte epoch binding of the chain

Examples:
  nemb identity verify --log alice.log --binding alice.binding --id 3f0c...e1
  nemb identity verify --log alice.log --binding alice.binding --id-file alice.id \
      --device alice-phone.sigkey
)";

constexpr std::string_view kCheckpointHelp =
    R"(Usage: nemb checkpoint verify --key LOG_KEY --name NAME [CHECKPOINT]
                              [--leaf-hash HASH | --entry FILE] [--index N --proof FILE]
                              [--since OLD_CHECKPOINT --consistency-proof FILE]
                              [--old-size N --old-root HASH --consistency-proof FILE]

Verifies the signed checkpoint of a transparency log in CHECKPOINT (or standard input): its text
must be in its one canonical form, name the log NAME as its origin, and carry a valid signature by
the log's 1984-byte public key LOG_KEY. Prints the tree size and root hash (hex) it commits to.

With --leaf-hash (or --entry, whose leaf hash it computes), --index and --proof, also checks that
the leaf hash is at that index of the tree (an inclusion proof). With --consistency-proof, also checks that an older tree is a prefix of
this one (a consistency proof): the older tree is an older checkpoint of the same log, verified
like this one (--since), or a tree size and root hash you kept (--old-size and --old-root). Proof
files hold the proof's 32-byte hashes back to back. Hashes are written as 64 hex digits or, as
checkpoints write them, in Base64. Exits with status 0 when everything verifies, 1 otherwise.

Options:
      --key LOG_KEY           the log's signature public key
      --name NAME             the log's name, which the checkpoint must carry
      --leaf-hash HASH        a leaf hash, SHA-256(0x00 || entry)
      --entry FILE            an entry of the log (1 to 65535 bytes), for its leaf hash
      --index N               the leaf's index, from 0
      --proof FILE            the inclusion proof
      --since OLD_CHECKPOINT  an older checkpoint of the same log
      --old-size N            the size of an older tree head
      --old-root HASH         its root hash
      --consistency-proof FILE  the consistency proof from the older tree to this one

Examples:
  nemb checkpoint verify --key log.key --name example.com/log checkpoint.txt
  nemb checkpoint verify --key log.key --name example.com/log --leaf-hash 5f1c...09 --index 3 \
      --proof entry3.proof checkpoint.txt
  nemb checkpoint verify --key log.key --name example.com/log --entry entry3.txt --index 3 \
      --proof entry3.proof checkpoint.txt
  nemb checkpoint verify --key log.key --name example.com/log --since yesterday.txt \
      --consistency-proof since-yesterday.proof checkpoint.txt
)";

void print_line(const std::string& line) { print_stdout(line + "\n"); }

// Anchor is what the trust that identity verify reports rests on.
enum class Anchor {
  kPinnedId,     // the identity id the user pinned, through the recovery binding
  kRecoveryKey,  // the recovery key the user gave, which signed the log's recovery entries
  kNothing,      // nothing: the log has no recovery entry, so the recovery key was not checked
};

// position_words place a reason that names a position, as nemb.h says what its position is: the
// entry a replay stopped at, the epoch of a chain, a declared count. Empty for the other reasons.
std::string position_words(const NembDetail& detail) {
  const std::string n = std::to_string(detail.position);
  switch (detail.reason) {
    case NEMB_REASON_IDENTITY_LATER_CREATE:
    case NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH:
    case NEMB_REASON_IDENTITY_LINK_MISMATCH:
    case NEMB_REASON_IDENTITY_UNKNOWN_SIGNER:
    case NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE:
    case NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE:
    case NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED:
    case NEMB_REASON_IDENTITY_UNKNOWN_DEVICE:
    case NEMB_REASON_IDENTITY_LAST_DEVICE:
      return " (entry " + n + ")";
    case NEMB_REASON_EPOCH_INDEX_MISMATCH:
    case NEMB_REASON_EPOCH_KEY_LENGTH:
    case NEMB_REASON_EPOCH_HASH_MISMATCH:
      return " (epoch " + n + ")";
    case NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES:
    case NEMB_REASON_EPOCH_TOO_MANY:
      return " (it declares " + n + ")";
    default:
      return "";
  }
}

// refused ends the command for a log, binding, key, checkpoint or proof the library refused, in
// the library's words for the reason (the code's where the reason is one this tool does not
// know), with the position it names and then `context`, what the user's inputs add to it.
[[noreturn]] void refused(std::string_view what, int32_t code, const NembDetail& detail,
                          const std::string& context = "") {
  const char* text = nemb_reason_message(detail.reason);
  if (detail.reason == NEMB_REASON_NONE || std::strcmp(text, "unknown reason") == 0) {
    text = nemb_error_message(code);
  }
  fail(std::string(what) + ": " + text + position_words(detail) + context);
}

// Returns the id as raw bytes whichever way it was given, so that the library call and the printed
// "identity:" line work from one form. Called only in the pinned form, after --binding was seen.
std::vector<uint8_t> pinned_id(const Args& args) {
  // Equal answers mean both options or neither, and both cases are refused: with two ids there
  // would be no rule for which one counts.
  if (args.has("id") == args.has("id-file")) {
    usage_error("the pinned form needs either --id or --id-file");
  }
  if (args.has("id")) {
    return parse_hex(args.value("id"), NEMB_HASH_BYTES, "--id");
  }
  // The limit leaves room for the longest accepted form: 64 hex digits and a two-byte CR LF line
  // end, 66 bytes in all.
  const Bytes file =
      read_input(args.value("id-file"), size_t{2} * NEMB_HASH_BYTES + 2, "the identity id file");
  // The length alone tells the two forms apart. A file of exactly 32 bytes is taken as the raw id,
  // even if its bytes happen to be hex characters; 64 digits can never have that length.
  if (file.size() == NEMB_HASH_BYTES) {
    return std::vector<uint8_t>(file.data(), file.data() + file.size());
  }
  std::string_view text = file.text();
  // Strips line ends only, however many there are, and the emptiness test keeps back() off an
  // empty view. Spaces stay in the text and go to parse_hex. A file of 64 digits and "\r\n"
  // shrinks from 66 characters to 64.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return parse_hex(text, NEMB_HASH_BYTES, "the identity id file " + shown(args.value("id-file")));
}

Bytes read_proof(const std::string& path) {
  Bytes proof = read_input(path, NEMB_MAX_PROOF_BYTES, "the proof");
  // Catches a cut or wrong file before the library sees it: 96 bytes pass as three hashes, 100
  // leave a remainder of 4 and fail. An empty file passes too, as a proof of no hashes, and is
  // left for the library to judge.
  if (proof.size() % NEMB_HASH_BYTES != 0) {
    fail("the proof " + input_name(path) + " is not a whole number of " +
         std::to_string(NEMB_HASH_BYTES) + "-byte hashes");
  }
  return proof;
}

// check_identity_options refuses a command line that mixes the pinned form and the recovery-key
// form, or asks for a chain without the pinned form; it returns whether the form is pinned.
bool check_identity_options(const Args& args) {
  if (!args.positional().empty()) {
    usage_error("identity verify takes its files as options (--log ...)");
  }
  const bool pinned = args.has("binding");
  if (pinned == args.has("recovery-key")) {
    usage_error("give either --recovery-key, or --binding with --id or --id-file");
  }
  if (!pinned && (args.has("id") || args.has("id-file"))) {
    usage_error("--id and --id-file pin the identity through its recovery binding: add --binding");
  }
  if (args.has("chain") != args.has("epoch-binding")) {
    usage_error("--chain and --epoch-binding go together");
  }
  if (args.has("chain") && !pinned) {
    usage_error("--chain needs the pinned form (--binding with --id or --id-file)");
  }
  return pinned;
}

// VerifiedIdentity is what identity verify found: the identity id, the recovery key the head and
// the device check are asked with, the trusted devices, the epochs of a bound chain, and what the
// answers rest on.
struct VerifiedIdentity {
  std::vector<uint8_t> id;
  Bytes recovery_key;
  uint64_t devices = 0;
  uint64_t epochs = 0;
  Anchor anchor = Anchor::kPinnedId;
};

// verify_bound_chain checks that the epoch chain is bound to the pinned identity.
void verify_bound_chain(const Args& args, const Bytes& log, const Bytes& binding,
                        VerifiedIdentity& found) {
  const Bytes chain = read_input(args.value("chain"), NEMB_MAX_LOG_BYTES, "the epoch chain");
  const Bytes epoch_binding =
      read_fixed(args.value("epoch-binding"), NEMB_EPOCH_BINDING_BYTES, "the epoch binding");
  NembDetail detail{};
  const int32_t bound = nemb_epoch_verify_bound_detailed(
      log.data(), log.size(), binding.data(), binding.size(), found.id.data(), found.id.size(),
      chain.data(), chain.size(), epoch_binding.data(), epoch_binding.size(), &found.epochs,
      &detail);
  if (bound != NEMB_OK) {
    refused("epoch chain refused", bound, detail);
  }
}

// verify_pinned verifies the log as the identity with the pinned id, through its recovery binding,
// whose recovery key is then the identity's.
VerifiedIdentity verify_pinned(const Args& args, const Bytes& log) {
  VerifiedIdentity found;
  found.id = pinned_id(args);
  const Bytes binding =
      read_fixed(args.value("binding"), NEMB_RECOVERY_BINDING_BYTES, "the recovery binding");
  NembDetail detail{};
  const int32_t code = nemb_identity_verify_pinned_detailed(
      log.data(), log.size(), binding.data(), binding.size(), found.id.data(), found.id.size(),
      &found.devices, &detail);
  if (code != NEMB_OK) {
    refused("identity log refused", code, detail);
  }
  Buffer named;
  check(nemb_recovery_binding_key(binding.data(), binding.size(), named.out()),
        "the recovery binding is damaged");
  found.recovery_key = Bytes(named.view());
  if (args.has("chain")) {
    verify_bound_chain(args, log, binding, found);
  }
  return found;
}

// verify_with_recovery_key replays the log against the recovery key the user gave, which pins
// the identity only where the log's recovery entries made the library check it: the library says
// how many there are.
VerifiedIdentity verify_with_recovery_key(const Args& args, const Bytes& log) {
  VerifiedIdentity found;
  found.recovery_key = read_signature_key(args.value("recovery-key"));
  uint64_t recoveries = 0;
  NembDetail detail{};
  const int32_t code = nemb_identity_verify_detailed(
      log.data(), log.size(), found.recovery_key.data(), found.recovery_key.size(), &found.devices,
      &recoveries, &detail);
  if (code != NEMB_OK) {
    refused("identity log refused with the recovery key " + input_name(args.value("recovery-key")),
            code, detail);
  }
  found.anchor = recoveries != 0 ? Anchor::kRecoveryKey : Anchor::kNothing;
  // The log verified, so its first link, which names the identity, is checked too.
  Buffer id;
  check(nemb_identity_id(log.data(), log.size(), id.out(), nullptr),
        "cannot read the identity id of the log " + input_name(args.value("log")));
  found.id.assign(id.data(), id.data() + id.size());
  return found;
}

// DeviceCheck is the device --device names and whether the log lists it as trusted.
struct DeviceCheck {
  Bytes key;
  bool listed = false;
};

DeviceCheck check_device(const Args& args, const Bytes& log, const VerifiedIdentity& found) {
  DeviceCheck device;
  device.key = read_signature_key(args.value("device"));
  uint32_t listed = 0;
  NembDetail detail{};
  const int32_t code = nemb_identity_trusts_device_detailed(
      log.data(), log.size(), found.recovery_key.data(), found.recovery_key.size(),
      device.key.data(), device.key.size(), &listed, &detail);
  if (code != NEMB_OK) {
    refused("device refused", code, detail);
  }
  device.listed = listed == 1;
  return device;
}

void print_anchor(Anchor anchor) {
  switch (anchor) {
    case Anchor::kPinnedId:
      print_line("pinned: the identity id, through the recovery binding");
      return;
    case Anchor::kRecoveryKey:
      print_line(
          "pinned: the recovery key, which signed the log's recovery (the identity id was not "
          "pinned)");
      return;
    case Anchor::kNothing:
      print_line(
          "pinned: nothing, and the log has no recovery entry, so any recovery key passes: "
          "compare the identity id with the one its owner gives you, or pin it with --binding "
          "and --id");
      return;
  }
}

// report_device prints what the device check found, and ends the command with status 1 unless
// the device is trusted by an identity that something pins.
void report_device(const std::string& path, const DeviceCheck& device, Anchor anchor) {
  const std::string name = input_name(path);
  print_line("device key: " + fingerprint_of(device.key.view(), "the device public key"));
  if (anchor == Anchor::kNothing) {
    print_line(device.listed ? "device: in the log, not trusted: nothing is pinned"
                             : "device: not trusted");
    fail(device.listed ? "the device " + name +
                             " is in the log, but nothing ties the log to an identity you know; "
                             "pin it with --binding and --id"
                       : "the device " + name + " is not in the log");
  }
  print_line(std::string("device: ") + (device.listed ? "trusted" : "not trusted"));
  if (!device.listed) {
    fail("the device " + name + " is not trusted by this identity");
  }
}

}  // namespace

int identity_verify_command(const Arguments& argv) {
  const Args args(argv, {{"log", 0, true},
                         {"recovery-key", 0, true},
                         {"binding", 0, true},
                         {"id", 0, true},
                         {"id-file", 0, true},
                         {"device", 0, true},
                         {"chain", 0, true},
                         {"epoch-binding", 0, true}});
  if (args.help()) {
    return print_help(kIdentityVerifyHelp);
  }
  const bool pinned = check_identity_options(args);
  const Bytes log = read_input(args.required("log"), NEMB_MAX_LOG_BYTES, "the identity log");
  const VerifiedIdentity found =
      pinned ? verify_pinned(args, log) : verify_with_recovery_key(args, log);
  Buffer head;
  check(nemb_identity_head(log.data(), log.size(), found.recovery_key.data(),
                           found.recovery_key.size(), head.out()),
        "identity log refused");
  std::optional<DeviceCheck> device;
  if (args.has("device")) {
    device = check_device(args, log, found);
  }

  print_line("identity: " + to_hex(found.id));
  print_anchor(found.anchor);
  print_line("devices: " + std::to_string(found.devices));
  print_line("head: " + to_hex(head.view()));
  if (found.anchor == Anchor::kNothing) {
    print_line("recovery key: not checked (the log has no recovery entry)");
  } else {
    print_line("recovery key: " + fingerprint_of(found.recovery_key.view(), "the recovery key"));
  }
  if (args.has("chain")) {
    print_line("epochs: " + std::to_string(found.epochs));
  }
  if (device) {
    report_device(args.value("device"), *device, found.anchor);
  }
  return 0;
}

namespace {

// TreeHead is what a verified checkpoint commits to.
struct TreeHead {
  uint64_t size = 0;
  std::vector<uint8_t> root;
};

// origin_words name the origin of a checkpoint refused for it, which its text claims, beside the
// name the user gave.
std::string origin_words(const Bytes& text, const std::string& name) {
  Buffer origin;
  Buffer root;
  uint64_t size = 0;
  if (nemb_checkpoint_parse(text.data(), text.size(), origin.out(), &size, root.out(), nullptr) !=
      NEMB_OK) {
    return "";
  }
  return ": it names " + shown(origin.text()) + ", and --name is " + shown(name);
}

// verified_checkpoint verifies a checkpoint text with the log's key and name; `what` names it in
// messages ("checkpoint", "older checkpoint").
TreeHead verified_checkpoint(const std::string& path, const std::string& name, const Bytes& key,
                             const std::string& what) {
  const Bytes text = read_input(path, NEMB_MAX_CHECKPOINT_BYTES, "the " + what);
  TreeHead head;
  Buffer root;
  NembDetail detail{};
  const int32_t code =
      nemb_checkpoint_verify_detailed(text.data(), text.size(), name.c_str(), key.data(),
                                      key.size(), &head.size, root.out(), &detail);
  if (code != NEMB_OK) {
    refused(what + " refused", code, detail,
            detail.reason == NEMB_REASON_CHECKPOINT_ORIGIN ? origin_words(text, name) : "");
  }
  head.root.assign(root.data(), root.data() + root.size());
  return head;
}

// ProofChecks are the proofs checkpoint verify is asked to check besides the checkpoint: an
// inclusion of a leaf hash at an index, and a consistency with an older tree, given as a tree head
// (--old-size and --old-root) or as an older checkpoint (--since).
struct ProofChecks {
  bool inclusion = false;
  std::vector<uint8_t> leaf_hash;
  uint64_t index = 0;
  bool consistency = false;
  bool since = false;
  TreeHead old;
};

// leaf_hash_of_entry reads an entry file and gives its leaf hash, as the library computes it.
std::vector<uint8_t> leaf_hash_of_entry(const std::string& path) {
  const Bytes entry = read_input(path, NEMB_MAX_TLOG_ENTRY_BYTES, "the entry");
  Buffer hash;
  NembDetail detail{};
  if (nemb_tlog_leaf_hash(entry.data(), entry.size(), hash.out(), &detail) != NEMB_OK) {
    fail("cannot hash the entry " + input_name(path) + ": " + nemb_reason_message(detail.reason));
  }
  return std::vector<uint8_t>(hash.view().begin(), hash.view().end());
}

// proof_checks reads the proof options, refusing an incomplete or contradictory set before any
// proof file is read.
ProofChecks proof_checks(const Args& args) {
  ProofChecks checks;
  const bool leaf = args.has("leaf-hash") || args.has("entry");
  if (args.has("leaf-hash") && args.has("entry")) {
    usage_error("give the leaf either with --leaf-hash or with --entry");
  }
  checks.inclusion = leaf || args.has("index") || args.has("proof");
  if (checks.inclusion && !(leaf && args.has("index") && args.has("proof"))) {
    usage_error("an inclusion check needs --leaf-hash (or --entry), --index and --proof");
  }
  checks.since = args.has("since");
  const bool old_head = args.has("old-size") || args.has("old-root");
  if (checks.since && old_head) {
    usage_error("give the older tree either with --since or with --old-size and --old-root");
  }
  checks.consistency = checks.since || old_head || args.has("consistency-proof");
  if (checks.consistency && !(args.has("consistency-proof") &&
                              (checks.since || (args.has("old-size") && args.has("old-root"))))) {
    usage_error(
        "a consistency check needs --consistency-proof and the older tree: --since, or "
        "--old-size and --old-root");
  }
  if (checks.inclusion) {
    checks.leaf_hash = args.has("entry") ? leaf_hash_of_entry(args.value("entry"))
                                         : parse_hash(args.value("leaf-hash"), "--leaf-hash");
  }
  checks.index = args.number("index", 0);
  if (old_head) {
    checks.old.root = parse_hash(args.value("old-root"), "--old-root");
    checks.old.size = args.number("old-size", 0);
  }
  return checks;
}

void check_inclusion(const Args& args, const ProofChecks& checks, const TreeHead& tree) {
  const Bytes proof = read_proof(args.value("proof"));
  NembDetail detail{};
  const int32_t included = nemb_transparency_verify_inclusion_detailed(
      checks.leaf_hash.data(), checks.leaf_hash.size(), checks.index, tree.size, proof.data(),
      proof.size(), tree.root.data(), tree.root.size(), &detail);
  if (included != NEMB_OK) {
    const std::string index = std::to_string(checks.index);
    const std::string size = std::to_string(tree.size);
    refused("inclusion proof refused", included, detail,
            detail.reason == NEMB_REASON_PROOF_INDEX
                ? ": index " + index + ", and the checkpoint's tree has " + size + " leaves"
                : ": it does not place this leaf hash at index " + index +
                      " of the checkpoint's tree of " + size);
  }
}

void check_consistency(const Args& args, const TreeHead& old, const TreeHead& tree) {
  const Bytes proof = read_proof(args.value("consistency-proof"));
  NembDetail detail{};
  const int32_t consistent = nemb_transparency_verify_consistency_detailed(
      old.size, tree.size, proof.data(), proof.size(), old.root.data(), old.root.size(),
      tree.root.data(), tree.root.size(), &detail);
  if (consistent != NEMB_OK) {
    const std::string old_size = std::to_string(old.size);
    const std::string size = std::to_string(tree.size);
    refused("consistency proof refused", consistent, detail,
            detail.reason == NEMB_REASON_PROOF_SIZES
                ? ": the older tree has " + old_size + " leaves, the checkpoint's " + size
                : ": it does not show the tree of " + old_size +
                      " with this root as a prefix of the checkpoint's tree of " + size);
  }
}

int checkpoint_verify(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true},
                         {"name", 0, true},
                         {"leaf-hash", 0, true},
                         {"entry", 0, true},
                         {"index", 0, true},
                         {"proof", 0, true},
                         {"since", 0, true},
                         {"old-size", 0, true},
                         {"old-root", 0, true},
                         {"consistency-proof", 0, true}});
  if (args.help()) {
    return print_help(kCheckpointHelp);
  }
  const std::string name = args.required("name");
  if (name.find('\0') != std::string::npos) {
    usage_error("--name contains a NUL byte");
  }
  ProofChecks checks = proof_checks(args);

  const Bytes key = read_signature_key(args.required("key"));
  const TreeHead tree = verified_checkpoint(args.input(), name, key, "checkpoint");
  if (checks.since) {
    checks.old = verified_checkpoint(args.value("since"), name, key, "older checkpoint");
  }
  if (checks.inclusion) {
    check_inclusion(args, checks, tree);
  }
  if (checks.consistency) {
    check_consistency(args, checks.old, tree);
  }
  // Printed only once everything verified, so that no output stands for a partial check.
  print_line("tree size: " + std::to_string(tree.size));
  print_line("root: " + to_hex(tree.root));
  if (checks.inclusion) {
    print_line("inclusion: leaf " + std::to_string(checks.index) + " verified");
  }
  if (checks.consistency) {
    print_line("consistency: tree of " + std::to_string(checks.old.size) +
               " is a prefix, verified");
  }
  return 0;
}

}  // namespace

// The handler sits in the unnamed namespace and is reached only through this table. A new
// subcommand needs a row here and its own part in kCheckpointHelp.
int checkpoint_command(const Arguments& argv) {
  static constexpr Subcommand kCheckpointCommands[] = {{"verify", checkpoint_verify}};
  return run_subcommand("checkpoint", kCheckpointHelp, kCheckpointCommands, argv);
}

}  // namespace nemb_tool
