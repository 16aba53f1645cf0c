// Logs: identity verify and checkpoint verify (with inclusion and consistency proofs).
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "probes.h"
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
                              [--leaf-hash HASH --index N --proof FILE]
                              [--since OLD_CHECKPOINT --consistency-proof FILE]
                              [--old-size N --old-root HASH --consistency-proof FILE]

Verifies the signed checkpoint of a transparency log in CHECKPOINT (or standard input): its text
must be in its one canonical form, name the log NAME as its origin, and carry a valid signature by
the log's 1984-byte public key LOG_KEY. Prints the tree size and root hash (hex) it commits to.

With --leaf-hash, --index and --proof, also checks that the leaf hash is at that index of the
tree (an inclusion proof). With --consistency-proof, also checks that an older tree is a prefix of
this one (a consistency proof): the older tree is an older checkpoint of the same log, verified
like this one (--since), or a tree size and root hash you kept (--old-size and --old-root). Proof
files hold the proof's 32-byte hashes back to back. Hashes are written as 64 hex digits or, as
checkpoints write them, in Base64. Exits with status 0 when everything verifies, 1 otherwise.

Options:
      --key LOG_KEY           the log's signature public key
      --name NAME             the log's name, which the checkpoint must carry
      --leaf-hash HASH        a leaf hash, SHA-256(0x00 || entry)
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

// refused ends the command for a log, binding or proof the library refused: what it means for the
// files the user gave, with the library's text for the code. `meanings` gives the meaning of each
// code that the user's inputs explain.
struct Meaning {
  int32_t code;
  std::string_view text;
};

[[noreturn]] void refused(std::string_view what, int32_t code,
                          std::initializer_list<Meaning> meanings) {
  for (const Meaning& m : meanings) {
    if (m.code == code) {
      fail(std::string(what) + ": " + explained(m.text, code));
    }
  }
  fail(std::string(what) + ": " + nemb_error_message(code));
}

std::vector<uint8_t> pinned_id(const Args& args) {
  if (args.has("id") == args.has("id-file")) {
    usage_error("the pinned form needs either --id or --id-file");
  }
  if (args.has("id")) {
    return parse_hex(args.value("id"), NEMB_HASH_BYTES, "--id");
  }
  const Bytes file =
      read_input(args.value("id-file"), size_t{2} * NEMB_HASH_BYTES + 2, "the identity id file");
  if (file.size() == NEMB_HASH_BYTES) {
    return std::vector<uint8_t>(file.data(), file.data() + file.size());
  }
  std::string_view text = file.text();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return parse_hex(text, NEMB_HASH_BYTES, "the identity id file " + shown(args.value("id-file")));
}

Bytes read_proof(const std::string& path) {
  Bytes proof = read_input(path, NEMB_MAX_PROOF_BYTES, "the proof");
  if (proof.size() % NEMB_HASH_BYTES != 0) {
    fail("the proof " + input_name(path) + " is not a whole number of " +
         std::to_string(NEMB_HASH_BYTES) + "-byte hashes");
  }
  return proof;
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
  if (!args.positional().empty()) {
    usage_error("identity verify takes its files as options (--log ...)");
  }
  const Bytes log = read_input(args.required("log"), NEMB_MAX_LOG_BYTES, "the identity log");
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

  Bytes recovery_key;
  uint64_t devices = 0;
  std::vector<uint8_t> id;
  uint64_t epochs = 0;
  // Whether the answers below rest on something the user gave: the pinned id, or a recovery key
  // that signed the log's recovery entries.
  Anchor anchor = Anchor::kPinnedId;
  if (pinned) {
    id = pinned_id(args);
    const Bytes binding =
        read_fixed(args.value("binding"), NEMB_RECOVERY_BINDING_BYTES, "the recovery binding");
    const int32_t code = nemb_identity_verify_pinned(
        log.data(), log.size(), binding.data(), binding.size(), id.data(), id.size(), &devices);
    if (code != NEMB_OK) {
      refused("identity log refused", code,
              {{NEMB_ERR_AUTHENTICATION,
                "the log does not verify as the identity with the pinned id through this recovery "
                "binding"},
               {NEMB_ERR_MALFORMED, "the recovery binding or the log is damaged"}});
    }
    // The binding verified: its recovery key is the identity's, which the head and the device
    // check below need.
    Buffer named;
    check(nemb_recovery_binding_key(binding.data(), binding.size(), named.out()),
          "the recovery binding is damaged");
    recovery_key = Bytes(named.view());
    if (args.has("chain")) {
      const Bytes chain = read_input(args.value("chain"), NEMB_MAX_LOG_BYTES, "the epoch chain");
      const Bytes epoch_binding =
          read_fixed(args.value("epoch-binding"), NEMB_EPOCH_BINDING_BYTES, "the epoch binding");
      const int32_t bound = nemb_epoch_verify_bound(
          log.data(), log.size(), binding.data(), binding.size(), id.data(), id.size(),
          chain.data(), chain.size(), epoch_binding.data(), epoch_binding.size(), &epochs);
      if (bound != NEMB_OK) {
        refused("epoch chain refused", bound,
                {{NEMB_ERR_AUTHENTICATION,
                  "the chain is not bound to this identity by this epoch binding from one of its "
                  "trusted devices"},
                 {NEMB_ERR_MALFORMED, "the chain or the epoch binding is damaged"}});
      }
    }
  } else {
    recovery_key = read_signature_key(args.value("recovery-key"));
    const int32_t code = nemb_identity_verify(log.data(), log.size(), recovery_key.data(),
                                              recovery_key.size(), &devices);
    if (code != NEMB_OK) {
      refused("identity log refused", code,
              {{NEMB_ERR_AUTHENTICATION,
                "the log does not verify with this recovery key (another identity's key, or a "
                "changed log)"},
               {NEMB_ERR_MALFORMED, "the log is damaged or not an identity log"},
               {NEMB_ERR_NOT_KEY_FILE, "the recovery key is not a signature public key"}});
    }
    anchor =
        log_has_recovery(log.view(), recovery_key.view()) ? Anchor::kRecoveryKey : Anchor::kNothing;
    std::optional<std::vector<uint8_t>> first = identity_id_of(log.view());
    if (!first) {
      fail("cannot find the identity id of the log " + input_name(args.value("log")));
    }
    id = *std::move(first);
  }
  Buffer head;
  check(nemb_identity_head(log.data(), log.size(), recovery_key.data(), recovery_key.size(),
                           head.out()),
        "identity log refused");
  uint32_t listed = 1;
  Bytes device;
  if (args.has("device")) {
    device = read_signature_key(args.value("device"));
    const int32_t code =
        nemb_identity_trusts_device(log.data(), log.size(), recovery_key.data(),
                                    recovery_key.size(), device.data(), device.size(), &listed);
    if (code != NEMB_OK) {
      refused("device refused", code,
              {{NEMB_ERR_NOT_KEY_FILE, "the device key is not a signature public key"}});
    }
  }

  print_line("identity: " + to_hex(id));
  switch (anchor) {
    case Anchor::kPinnedId:
      print_line("pinned: the identity id, through the recovery binding");
      break;
    case Anchor::kRecoveryKey:
      print_line(
          "pinned: the recovery key, which signed the log's recovery (the identity id was not "
          "pinned)");
      break;
    case Anchor::kNothing:
      print_line(
          "pinned: nothing, and the log has no recovery entry, so any recovery key passes: "
          "compare the identity id with the one its owner gives you, or pin it with --binding "
          "and --id");
      break;
  }
  print_line("devices: " + std::to_string(devices));
  print_line("head: " + to_hex(head.view()));
  if (anchor == Anchor::kNothing) {
    print_line("recovery key: not checked (the log has no recovery entry)");
  } else {
    print_line("recovery key: " + fingerprint_of(recovery_key.view(), "the recovery key"));
  }
  if (args.has("chain")) {
    print_line("epochs: " + std::to_string(epochs));
  }
  if (args.has("device")) {
    const std::string name = input_name(args.value("device"));
    print_line("device key: " + fingerprint_of(device.view(), "the device public key"));
    if (anchor == Anchor::kNothing) {
      print_line(listed == 1 ? "device: in the log, not trusted: nothing is pinned"
                             : "device: not trusted");
      fail(listed == 1 ? "the device " + name +
                             " is in the log, but nothing ties the log to an identity you know; "
                             "pin it with --binding and --id"
                       : "the device " + name + " is not in the log");
    }
    print_line(std::string("device: ") + (listed == 1 ? "trusted" : "not trusted"));
    if (listed != 1) {
      fail("the device " + name + " is not trusted by this identity");
    }
  }
  return 0;
}

namespace {

// TreeHead is what a verified checkpoint commits to.
struct TreeHead {
  uint64_t size = 0;
  std::vector<uint8_t> root;
};

// verified_checkpoint verifies a checkpoint text with the log's key and name; `what` names it in
// messages ("checkpoint", "older checkpoint").
TreeHead verified_checkpoint(const std::string& path, const std::string& name, const Bytes& key,
                             const std::string& what) {
  const Bytes text = read_input(path, NEMB_MAX_CHECKPOINT_BYTES, "the " + what);
  TreeHead head;
  Buffer root;
  const int32_t code = nemb_checkpoint_verify(text.data(), text.size(), name.c_str(), key.data(),
                                              key.size(), &head.size, root.out());
  if (code != NEMB_OK) {
    const std::string the = "the " + what;
    refused(what + " refused", code,
            {{NEMB_ERR_AUTHENTICATION, the + " is not signed by this key under this name"},
             {NEMB_ERR_MALFORMED, the + " is not in its canonical form"},
             {NEMB_ERR_NOT_KEY_FILE, "the log key is not a signature public key"}});
  }
  head.root.assign(root.data(), root.data() + root.size());
  return head;
}

int checkpoint_verify(const Arguments& argv) {
  const Args args(argv, {{"key", 0, true},
                         {"name", 0, true},
                         {"leaf-hash", 0, true},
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
  const bool inclusion = args.has("leaf-hash") || args.has("index") || args.has("proof");
  if (inclusion && !(args.has("leaf-hash") && args.has("index") && args.has("proof"))) {
    usage_error("an inclusion check needs --leaf-hash, --index and --proof");
  }
  const bool since = args.has("since");
  const bool old_head = args.has("old-size") || args.has("old-root");
  if (since && old_head) {
    usage_error("give the older tree either with --since or with --old-size and --old-root");
  }
  const bool consistency = since || old_head || args.has("consistency-proof");
  if (consistency && !(args.has("consistency-proof") &&
                       (since || (args.has("old-size") && args.has("old-root"))))) {
    usage_error(
        "a consistency check needs --consistency-proof and the older tree: --since, or "
        "--old-size and --old-root");
  }
  const std::vector<uint8_t> leaf_hash =
      inclusion ? parse_hash(args.value("leaf-hash"), "--leaf-hash") : std::vector<uint8_t>();
  const uint64_t index = args.number("index", 0);
  TreeHead old;
  if (old_head) {
    old.root = parse_hash(args.value("old-root"), "--old-root");
    old.size = args.number("old-size", 0);
  }

  const Bytes key = read_signature_key(args.required("key"));
  const TreeHead tree = verified_checkpoint(args.input(), name, key, "checkpoint");
  if (since) {
    old = verified_checkpoint(args.value("since"), name, key, "older checkpoint");
  }
  const uint64_t tree_size = tree.size;
  const std::vector<uint8_t>& root = tree.root;
  const uint64_t old_size = old.size;
  const std::vector<uint8_t>& old_root = old.root;
  if (inclusion) {
    const Bytes proof = read_proof(args.value("proof"));
    const int32_t included =
        nemb_transparency_verify_inclusion(leaf_hash.data(), leaf_hash.size(), index, tree_size,
                                           proof.data(), proof.size(), root.data(), root.size());
    if (included != NEMB_OK) {
      refused("inclusion proof refused", included,
              {{NEMB_ERR_AUTHENTICATION,
                "the proof does not place this leaf hash at index " + std::to_string(index) +
                    " of the checkpoint's tree of " + std::to_string(tree_size)}});
    }
  }
  if (consistency) {
    const Bytes proof = read_proof(args.value("consistency-proof"));
    const int32_t consistent = nemb_transparency_verify_consistency(
        old_size, tree_size, proof.data(), proof.size(), old_root.data(), old_root.size(),
        root.data(), root.size());
    if (consistent != NEMB_OK) {
      refused("consistency proof refused", consistent,
              {{NEMB_ERR_AUTHENTICATION,
                "the proof does not show the tree of " + std::to_string(old_size) +
                    " with this root as a prefix of the checkpoint's tree of " +
                    std::to_string(tree_size)}});
    }
  }
  // Printed only once everything verified, so that no output stands for a partial check.
  print_line("tree size: " + std::to_string(tree_size));
  print_line("root: " + to_hex(root));
  if (inclusion) {
    print_line("inclusion: leaf " + std::to_string(index) + " verified");
  }
  if (consistency) {
    print_line("consistency: tree of " + std::to_string(old_size) + " is a prefix, verified");
  }
  return 0;
}

}  // namespace

int checkpoint_command(const Arguments& argv) {
  static constexpr Subcommand kCheckpointCommands[] = {{"verify", checkpoint_verify}};
  return run_subcommand("checkpoint", kCheckpointHelp, kCheckpointCommands, argv);
}

}  // namespace nemb_tool
