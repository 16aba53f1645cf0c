// Identity cards and epochs: identity card (a card made from its pieces, or brought up to date
// from a newer log), epoch new, and the cards that encrypt --to names. The library checks and
// builds every piece; the tool checks all it can before a passphrase is asked, and changes a card
// in place under its lock, as it changes identity logs.
#include "cards.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "pins.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kCardHelp =
    R"(Usage: nemb identity card --log LOG --binding BINDING --chain CHAIN
                          --epoch-binding EPOCH_BINDING [--proof PROOF] [-o CARD] [--force]
       nemb identity card --update CARD [--log LOG] [--proof PROOF | --no-proof]
                          [-i DEVICE_IDENTITY] [--passphrase-fd N | --passphrase-file FILE]

An identity card is the one file a sender needs to encrypt to an identity: its log, its recovery
binding, its epoch chain (the recipient keys of its epochs, one after another) and the epoch
binding, signed by one of its trusted devices, that ties the chain to it, with a transparency
proof when it has one. Senders pin the identity id once and open the card against it (nemb
encrypt --to); nemb identity init and nemb epoch new make and grow cards.

The first form makes a card from its pieces, written to CARD (or standard output; never to a
terminal) only once they verify together. PROOF is a transparency log's proof of the card's state,
carried as it is: no command checks it yet.

The second form changes CARD in place, under its lock file CARD.lock (made when missing, and left
there), as nemb identity add-device changes a log. A card holds a copy of the identity log, which
goes stale when the log changes (nemb identity add-device, remove-device and recover change LOG,
not the cards made from it): --log LOG puts that newer log in the card. LOG must be the card's
identity, and must continue the card's log: its first entries are the card's, unchanged, so an
older log or another history is refused. The card's epoch binding stays valid while the device
that signed it is trusted; once a later entry removes that device (or a recovery replaces it),
give -i with a device the new log trusts, which signs a new epoch binding over the same epochs
(its passphrase is asked once everything else has been checked). A proof of the card's old state
is left out of the new card, with a note; --proof PROOF gives the new one, --no-proof drops it.
Prints the new card's head, trusted devices and epochs.

A card that opens proves that the identity with the pinned id, at some point, published these
epochs; it does not prove that they are still its newest: an old copy of a card still opens.
Give senders the new card after every change.

Options:
      --log LOG                      the identity log
      --binding BINDING              the identity's 5389-byte recovery binding
      --chain CHAIN                  the epoch chain
      --epoch-binding EPOCH_BINDING  the 3509-byte epoch binding of the chain
      --proof PROOF                  a transparency proof of the card's state
  -o, --output CARD                  write the card to CARD instead of standard output
  -f, --force                        replace CARD if it exists
      --update CARD                  change CARD in place
      --no-proof                     leave the proof out of the updated card
  -i, --identity DEVICE_IDENTITY     a trusted device, which signs the epoch binding anew
      --passphrase-fd N              read the passphrase from the first line of descriptor N
      --passphrase-file FILE         read the passphrase from the first line of FILE

Examples:
  nemb identity card --update alice.card --log alice.log
  nemb identity card --update alice.card --log alice.log -i phone.key
)";

constexpr std::string_view kEpochHelp = R"(Usage: nemb epoch new [options]

An identity's epochs are the recipient keys that senders encrypt to, one after another: epoch 0
comes with the identity (nemb identity init --card-out), and each later one replaces the one
before for new containers. Each epoch's secret key is an ordinary recipient key file, drawn from a
fresh seed and never derived from the identity's or any other key: deleting an old epoch's key
file ends access to what was sent to that epoch.

  new  generate the next epoch's key file and add the epoch to an identity card

Run `nemb epoch SUBCOMMAND --help` for the options of each.
)";

constexpr std::string_view kEpochNewHelp =
    R"(Usage: nemb epoch new --card CARD -i DEVICE_IDENTITY -o EPOCH_KEYFILE [--force]
                      [--passphrase-fd N | --passphrase-file FILE]
                      [--epoch-passphrase-fd N | --epoch-passphrase-file FILE]

Rotates the identity of the identity card CARD to a new epoch: generates a recipient key pair
from a fresh seed, seals its secret key in the new key file EPOCH_KEYFILE (readable by its owner
only) under a passphrase of its own, appends its public key to the card's epoch chain and has
DEVICE_IDENTITY, a device the card's log trusts, sign the new epoch binding. Containers made from
the new card are encrypted to the new epoch; those made before stay encrypted to the epochs they
were made for, so keep the earlier key files for as long as those containers are to be read
(nemb decrypt takes several), and delete a key file to end access to what was sent to its
epoch. Prints the new epoch's number and encryption fingerprint.

CARD is changed in place under its lock file CARD.lock, as nemb identity card --update changes it,
and only once the new key file is on disk. Everything is checked before the passphrase of
DEVICE_IDENTITY is asked (not for a raw identity seed file); the device is checked once it is
open, and only then is the new key file's passphrase asked (twice on a terminal). One descriptor
may carry both: its first line is the device's passphrase, its second the new key file's. The
device must be trusted by the log the card holds: after a change to the identity log, update the
card first (nemb identity card --update CARD --log LOG). A proof the card carried, for its old
state, is left out, with a note.

Options:
      --card CARD                 the identity card, changed in place
  -i, --identity DEVICE_IDENTITY  a trusted device's identity, which signs the epoch binding
  -o, --output EPOCH_KEYFILE      write the new epoch's key file to EPOCH_KEYFILE
  -f, --force                     replace EPOCH_KEYFILE if it exists
      --passphrase-fd N           read the device's passphrase from a line of descriptor N
      --passphrase-file FILE      read the device's passphrase from the first line of FILE
      --epoch-passphrase-fd N     read the new key file's passphrase from a line of descriptor N
      --epoch-passphrase-file FILE  read the new key file's passphrase from the first line of FILE

Examples:
  nemb epoch new --card alice.card -i laptop.key -o alice-epoch1.key
)";

constexpr OptionDef kIdentityOption{"identity", 'i', true};

// The epochs of a chain are listed one by one through the library, which verifies the whole
// chain for each; a longer chain shows only its newest epochs.
constexpr uint64_t kListedEpochs = 256;
constexpr uint64_t kNewestEpochsShown = 16;

void print_line(const std::string& line) { print_stdout(line + "\n"); }

bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// piece_name names a card's piece by its key in the card.
std::string piece_name(uint64_t key) {
  switch (key) {
    case 1:
      return "the identity log";
    case 2:
      return "the recovery binding";
    case 3:
      return "the epoch chain";
    case 4:
      return "the epoch binding";
    case 5:
      return "the transparency proof";
    default:
      return "piece " + std::to_string(key);
  }
}

}  // namespace

std::string card_failure(const NembDetail& detail, int32_t code) {
  const std::string text = reason_text(detail, code);
  switch (detail.reason) {
    case NEMB_REASON_IDENTITY_CARD_MALFORMED:
      return "it is not an identity card, or it is damaged: " + text;
    case NEMB_REASON_IDENTITY_CARD_VERSION:
      return text + " (version " + std::to_string(detail.position) + ")";
    case NEMB_REASON_IDENTITY_CARD_PIECE_SIZE:
      return text + " (" + piece_name(detail.position) + ")";
    case NEMB_REASON_EPOCH_UNTRUSTED_SIGNER:
      return "its epoch binding was signed by a device that its identity log no longer trusts (a "
             "later entry removed it, or a recovery replaced it)";
    case NEMB_REASON_EPOCH_NOT_BOUND:
      return text + ": a piece was changed, or the pieces come from different cards";
    case NEMB_REASON_EPOCH_INDEX_MISMATCH:
    case NEMB_REASON_EPOCH_KEY_LENGTH:
    case NEMB_REASON_EPOCH_HASH_MISMATCH:
    case NEMB_REASON_EPOCH_KEY_REFUSED:
      return text + " (epoch " + std::to_string(detail.position) + ")";
    default:
      break;
  }
  return stored_log_reason(detail, code);
}

namespace {

std::string short_id(const Id& identity) { return to_hex(identity).substr(0, 16); }

std::string entries_text(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// claimed_identity is the identity id a card names, when its pieces verify together.
std::optional<Id> claimed_identity(ByteView card) {
  Buffer id;
  Buffer log;
  Buffer recovery_binding;
  Buffer chain;
  Buffer epoch_binding;
  Buffer proof;
  if (nemb_identity_card_pieces(card.data(), card.size(), id.out(), log.out(),
                                recovery_binding.out(), chain.out(), epoch_binding.out(),
                                proof.out(), nullptr) != NEMB_OK) {
    return std::nullopt;
  }
  return id_of(id.view());
}

OpenedCard open_pinned(ByteView card, const std::string& name, const Id& identity,
                       const std::string& pinned) {
  Buffer key;
  uint64_t epoch = 0;
  uint64_t devices = 0;
  NembDetail detail{};
  const int32_t code =
      nemb_identity_card_open(card.data(), card.size(), identity.data(), identity.size(), key.out(),
                              &epoch, &devices, &detail);
  if (code != NEMB_OK) {
    std::string why = card_failure(detail, code);
    if (detail.reason == NEMB_REASON_IDENTITY_MISMATCH) {
      why = "it is not the identity " + to_hex(identity) + " " + pinned;
      if (const std::optional<Id> claimed = claimed_identity(card)) {
        why += ": it is the card of the identity " + to_hex(*claimed);
      }
    }
    fail("refusing the card " + name + ": " + why);
  }
  OpenedCard opened;
  opened.name = name;
  opened.identity = identity;
  opened.epoch = epoch;
  opened.key.assign(key.data(), key.data() + key.size());
  opened.fingerprint = fingerprint_of(key.view(), "the card's newest epoch key");
  return opened;
}

// entries_of returns a log's entries without the head of the array that holds them; the log has
// verified, so the head is in its shortest form.
ByteView entries_of(ByteView log) {
  if (log.empty() || log[0] >> 5 != 4 || (log[0] & 0x1f) > 27) {
    fail("cannot read the identity log's entries");
  }
  const uint8_t info = log[0] & 0x1f;
  const size_t head = info < 24 ? 1 : 1 + (size_t{1} << (info - 24));
  if (head > log.size()) {
    fail("cannot read the identity log's entries");
  }
  return log.subspan(head);
}

// log_extends is true when `grown` holds the entries of `log`, unchanged and in order, and then
// perhaps more: a later version of the same history.
bool log_extends(ByteView log, ByteView grown) {
  const ByteView old_entries = entries_of(log);
  const ByteView new_entries = entries_of(grown);
  return old_entries.size() <= new_entries.size() &&
         std::equal(old_entries.begin(), old_entries.end(), new_entries.begin());
}

// probe_binding runs nemb_epoch_binding_create with the throwaway signer, which no identity
// trusts: everything but the signer is then checked, before any passphrase is asked.
void probe_binding(ByteView log, ByteView recovery_binding, const Id& identity, ByteView chain,
                   const std::string& what) {
  Buffer unused;
  NembDetail detail{};
  const int32_t code = nemb_epoch_binding_create(log.data(), log.size(), recovery_binding.data(),
                                                 recovery_binding.size(), identity.data(),
                                                 identity.size(), chain.data(), chain.size(),
                                                 throwaway_identity().get(), unused.out(), &detail);
  if (code != NEMB_OK && detail.reason != NEMB_REASON_EPOCH_UNTRUSTED_SIGNER) {
    fail("cannot bind the epochs of " + what + ": " + card_failure(detail, code));
  }
}

// bind_epochs has `device` sign the epoch binding of `chain`; a device the log does not trust is
// refused with what the log says of it, and `advice` for a key the log never trusted.
void bind_epochs(ByteView log, ByteView recovery_binding, const Id& identity, ByteView chain,
                 const SigningIdentity& device, const std::string& device_path,
                 const std::string& what, const std::string& advice, Buffer& out) {
  NembDetail detail{};
  const int32_t code = nemb_epoch_binding_create(
      log.data(), log.size(), recovery_binding.data(), recovery_binding.size(), identity.data(),
      identity.size(), chain.data(), chain.size(), device.get(), out.out(), &detail);
  if (code == NEMB_OK) {
    return;
  }
  if (detail.reason != NEMB_REASON_EPOCH_UNTRUSTED_SIGNER) {
    fail("cannot bind the epochs of " + what + ": " + card_failure(detail, code));
  }
  const std::vector<uint8_t> key = public_key_of(device);
  const std::string why =
      no_longer_trusted(history_of(log, recovery_binding, identity), device_id_of(key, "the key"));
  fail("refusing " + input_name(device_path) + ": its signing fingerprint " +
       fingerprint_of(key, "the device's key") +
       (why.empty() ? " is not a device of this identity" + advice
                    : " is no longer trusted (" + why + ")"));
}

// print_card_state prints what a changed card now says: its head, devices and epochs.
void print_card_state(ByteView log, ByteView recovery_binding, const Id& identity,
                      const OpenedCard& opened) {
  Listing listing;
  NembDetail detail{};
  check(list_devices(log, recovery_binding, identity, listing, detail), "cannot list the card");
  print_line("head: " + to_hex(listing.head));
  print_line("devices: " + std::to_string(listing.devices.size()));
  print_line("epochs: " + std::to_string(opened.epoch + 1));
  print_line(epoch_line(opened.epoch, opened.fingerprint));
}

int card_from_pieces(const Args& args) {
  for (const std::string_view option :
       {"no-proof", "identity", "passphrase-fd", "passphrase-file"}) {
    if (args.has(option)) {
      usage_error("--" + std::string(option) + " goes with --update CARD");
    }
  }
  const Bytes log = read_input(args.required("log"), NEMB_MAX_LOG_BYTES, "the identity log");
  const Bytes recovery_binding =
      read_fixed(args.required("binding"), NEMB_RECOVERY_BINDING_BYTES, "the recovery binding");
  const Bytes chain = read_input(args.required("chain"), NEMB_MAX_LOG_BYTES, "the epoch chain");
  const Bytes epoch_binding =
      read_fixed(args.required("epoch-binding"), NEMB_EPOCH_BINDING_BYTES, "the epoch binding");
  Bytes proof;
  if (args.has("proof")) {
    proof = read_input(args.value("proof"), NEMB_MAX_IDENTITY_CARD_PROOF_BYTES,
                       "the transparency proof");
    if (proof.empty()) {
      fail("the transparency proof " + input_name(args.value("proof")) + " is empty");
    }
  }
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);
  Buffer card;
  NembDetail detail{};
  const int32_t code = nemb_identity_card_make(log.data(), log.size(), recovery_binding.data(),
                                               recovery_binding.size(), chain.data(), chain.size(),
                                               epoch_binding.data(), epoch_binding.size(),
                                               proof.data(), proof.size(), card.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot make the identity card: its pieces do not verify together: " +
         (detail.reason == NEMB_REASON_IDENTITY_MISMATCH
              ? std::string("they are of different identities (the log and the recovery binding, "
                            "or the epoch binding, name another)")
              : card_failure(detail, code)));
  }
  // Its newest epoch, as a sender will find it.
  const Id identity = id_of(recovery_binding.view().first(NEMB_HASH_BYTES));
  const OpenedCard opened =
      open_pinned(card.view(), "made", identity, "that its recovery binding names");
  out.write(card.view());
  const std::vector<std::string> lines = {"identity: " + to_hex(identity),
                                          "epochs: " + std::to_string(opened.epoch + 1),
                                          epoch_line(opened.epoch, opened.fingerprint)};
  for (const std::string& line : lines) {
    if (out.is_stdout()) {
      print_stderr(line);
    } else {
      print_line(line);
    }
  }
  return 0;
}

int update_card(const Args& args) {
  for (const std::string_view option : {"binding", "chain", "epoch-binding", "output", "force"}) {
    if (args.has(option)) {
      usage_error("--update changes CARD in place: --" + std::string(option) +
                  " goes with the form that makes a card from its pieces");
    }
  }
  const std::string card_path = args.value("update");
  if (card_path == "-") {
    usage_error("--update changes a card in place; give its path");
  }
  const bool sign_again = args.has("identity");
  if (!args.has("log") && !args.has("proof") && !args.has("no-proof") && !sign_again) {
    usage_error("--update needs what to change: --log, --proof, --no-proof or -i");
  }
  if (args.has("proof") && args.has("no-proof")) {
    usage_error("give either --proof or --no-proof, not both");
  }
  const std::string device_path = args.value("identity");
  const PassphraseSource source = args.passphrase_source();
  std::optional<Bytes> new_log;
  const std::string log_name = args.has("log") ? input_name(args.value("log")) : "its log";
  if (args.has("log")) {
    new_log = read_input(args.value("log"), NEMB_MAX_LOG_BYTES, "the identity log");
  }
  std::optional<Bytes> new_proof;
  if (args.has("proof")) {
    new_proof = read_input(args.value("proof"), NEMB_MAX_IDENTITY_CARD_PROOF_BYTES,
                           "the transparency proof");
    if (new_proof->empty()) {
      fail("the transparency proof " + input_name(args.value("proof")) + " is empty");
    }
  }

  StoreUpdate store(card_path, NEMB_MAX_IDENTITY_CARD_BYTES, "the identity card");
  const std::string name = input_name(card_path);
  CardPieces card;
  read_card_pieces(store.contents().view(), name, card);
  const ByteView recovery_binding = card.recovery_binding.view();
  const ByteView log = new_log ? new_log->view() : card.log.view();
  if (new_log) {
    Listing listing;
    NembDetail detail{};
    const int32_t code = list_devices(log, recovery_binding, card.identity, listing, detail);
    if (code != NEMB_OK) {
      fail("refusing " + log_name + ": it is not the identity " + to_hex(card.identity) + " of " +
           name + ": " + stored_log_reason(detail, code));
    }
    if (!log_extends(card.log.view(), log)) {
      Listing before;
      check(list_devices(card.log.view(), recovery_binding, card.identity, before, detail),
            "cannot list the card");
      fail("refusing " + log_name + ": it does not continue the log in " + name +
           (log_extends(log, card.log.view())
                ? " (it has " + entries_text(listing.entries) + ", the card's " +
                      std::to_string(before.entries) + "): it is an older version"
                : ": its entries do not begin with the card's " + entries_text(before.entries) +
                      ", so it tells another history"));
    }
  }
  const bool log_changed = new_log && !same_bytes(log, card.log.view());

  Buffer signed_again;
  if (sign_again) {
    probe_binding(log, recovery_binding, card.identity, card.chain.view(), name);
    const SigningIdentity device = open_signing_identity(device_path, source);
    bind_epochs(log, recovery_binding, card.identity, card.chain.view(), device, device_path, name,
                "", signed_again);
  }
  const ByteView epoch_binding = sign_again ? signed_again.view() : card.epoch_binding.view();

  // A proof is of one state of the card: a new log or binding leaves it behind.
  ByteView proof;
  std::string note;
  if (new_proof) {
    proof = new_proof->view();
  } else if (!args.has("no-proof")) {
    if (!log_changed && !sign_again) {
      proof = card.proof.view();
    } else if (card.proof.size() != 0) {
      note = "note: the transparency proof of " + name +
             " was for its earlier state and is left out; give the new one with --proof";
    }
  }
  Buffer updated;
  NembDetail detail{};
  const int32_t code = nemb_identity_card_make(
      log.data(), log.size(), recovery_binding.data(), recovery_binding.size(), card.chain.data(),
      card.chain.size(), epoch_binding.data(), epoch_binding.size(), proof.data(), proof.size(),
      updated.out(), &detail);
  if (code != NEMB_OK) {
    if (detail.reason == NEMB_REASON_EPOCH_UNTRUSTED_SIGNER && !sign_again) {
      fail("cannot update " + name + ": its epoch binding was signed by a device that " + log_name +
           " no longer trusts (an entry removed it, or a recovery replaced it); give -i with a "
           "device it trusts, to sign the card's epochs again");
    }
    fail("cannot update " + name + ": " + card_failure(detail, code));
  }
  const OpenedCard opened = open_pinned(updated.view(), "made", card.identity, "of the card");
  store.replace(updated.view());
  if (!note.empty()) {
    print_stderr(note);
  }
  print_card_state(log, recovery_binding, card.identity, opened);
  return 0;
}

int epoch_new(const Arguments& argv) {
  const Args args(argv, {{"card", 0, true},
                         kIdentityOption,
                         kOutput,
                         kForce,
                         kPassphraseFd,
                         kPassphraseFile,
                         {"epoch-passphrase-fd", 0, true},
                         {"epoch-passphrase-file", 0, true}});
  if (args.help()) {
    return print_help(kEpochNewHelp);
  }
  if (!args.positional().empty()) {
    usage_error("epoch new takes its files as options (--card, -i, -o)");
  }
  const std::string card_path = args.required("card");
  const std::string device_path = args.required("identity");
  const std::string key_path = args.required("output");
  if (card_path == "-") {
    usage_error("--card is changed in place; give its path");
  }
  if (key_path == "-") {
    usage_error("epoch new writes the new key file to a file; give its path with -o");
  }
  if (key_path == card_path) {
    usage_error("the card and the new key file need two different files");
  }
  const PassphraseSource source = args.passphrase_source();
  const PassphraseSource epoch_source =
      args.passphrase_source("", "epoch-passphrase-fd", "epoch-passphrase-file");
  const Output key_out(key_path, args.has("force"), OutputKind::kSecret);
  OutputStream key_stream(key_out);

  StoreUpdate store(card_path, NEMB_MAX_IDENTITY_CARD_BYTES, "the identity card");
  const std::string name = input_name(card_path);
  CardPieces card;
  read_card_pieces(store.contents().view(), name, card);
  uint64_t count = 0;
  check(nemb_epoch_verify(card.chain.data(), card.chain.size(), &count), "cannot read the chain");
  const EpochKey key;
  Buffer chain;
  append_epoch(card.chain.view(), key, name, chain);
  probe_binding(card.log.view(), card.recovery_binding.view(), card.identity, chain.view(), name);

  const SigningIdentity device = open_signing_identity(device_path, source);
  Buffer epoch_binding;
  bind_epochs(card.log.view(), card.recovery_binding.view(), card.identity, chain.view(), device,
              device_path, name,
              "; if it was added after the card was last updated, update the card first (nemb "
              "identity card --update " +
                  name + " --log LOG)",
              epoch_binding);
  Bytes passphrase = read_new_passphrase(
      epoch_source, "the key file of epoch " + std::to_string(count) + ", " + input_name(key_path));
  Buffer key_file;
  key.seal(passphrase_text(passphrase), key_file);
  Buffer updated;
  make_card(card.log.view(), card.recovery_binding.view(), chain.view(), epoch_binding.view(),
            ByteView(), card.identity, count, key.public_key(), "the new card", updated);
  // The key file is on disk before the card names its epoch.
  key_stream.put(key_file.view());
  key_stream.commit();
  store.replace(updated.view());
  if (card.proof.size() != 0) {
    print_stderr("note: the transparency proof of " + name +
                 " was for its earlier state and is left out");
  }
  print_line(epoch_line(count, key.fingerprint()));
  return 0;
}

constexpr Subcommand kEpochCommands[] = {
    {"new", epoch_new},
};

}  // namespace

void read_card_pieces(ByteView card, const std::string& name, CardPieces& out) {
  Buffer id;
  NembDetail detail{};
  const int32_t code = nemb_identity_card_pieces(card.data(), card.size(), id.out(), out.log.out(),
                                                 out.recovery_binding.out(), out.chain.out(),
                                                 out.epoch_binding.out(), out.proof.out(), &detail);
  if (code != NEMB_OK) {
    fail(name + " does not verify: " + card_failure(detail, code));
  }
  out.identity = id_of(id.view());
}

OpenedCard open_card(ByteView card, const std::string& name, const Id& identity,
                     const std::string& pinned) {
  return open_pinned(card, name, identity, pinned);
}

std::vector<OpenedCard> card_recipients(const std::vector<std::string>& to,
                                        const std::vector<std::string>& ids) {
  // A value that names a file is a card; any other is a pinned name.
  std::vector<bool> is_file;
  for (const std::string& value : to) {
    if (value == "-") {
      usage_error("--to takes a card file or a name pinned with nemb identity pin, not -");
    }
    const bool file = value.find('/') != std::string::npos || access(value.c_str(), F_OK) == 0;
    if (!file && !is_pin_name(value)) {
      usage_error("--to " + shown(value) +
                  ": no such card file, and not a name an identity can be pinned under");
    }
    is_file.push_back(file);
  }
  const auto files = static_cast<size_t>(std::count(is_file.begin(), is_file.end(), true));
  if (files != ids.size()) {
    usage_error(
        "each --to that names a card file needs its --id, in the same order (the n-th "
        "--id is the n-th card's), and a pinned name none: " +
        std::to_string(files) + (files == 1 ? " card file, " : " card files, ") +
        std::to_string(ids.size()) + " --id");
  }
  std::vector<Id> pinned_ids;
  for (const std::string& id : ids) {
    pinned_ids.push_back(identity_id_argument(id));
  }
  std::vector<OpenedCard> cards;
  size_t next_id = 0;
  for (size_t i = 0; i < to.size(); ++i) {
    if (is_file[i]) {
      const Bytes card = read_input(to[i], NEMB_MAX_IDENTITY_CARD_BYTES, "the identity card");
      cards.push_back(
          open_pinned(card.view(), input_name(to[i]), pinned_ids[next_id++], "given with --id"));
      continue;
    }
    const std::optional<Pin> pin = find_pin(to[i]);
    if (!pin) {
      fail("--to " + to[i] + ": there is no such card file, and no identity is pinned as " + to[i] +
           " (nemb identity pin --list shows the pins)");
    }
    const Bytes card = read_input(pin->card, NEMB_MAX_IDENTITY_CARD_BYTES, "the identity card");
    cards.push_back(
        open_pinned(card.view(), input_name(pin->card), pin->identity, "pinned as " + to[i]));
  }
  return cards;
}

std::string to_identity_line(const OpenedCard& card) {
  return "to identity " + short_id(card.identity) + " epoch " + std::to_string(card.epoch) + " (" +
         card.fingerprint + ")";
}

std::vector<std::string> epoch_lines(ByteView chain) {
  uint64_t count = 0;
  check(nemb_epoch_verify(chain.data(), chain.size(), &count), "cannot read the epoch chain");
  std::vector<std::string> lines = {"epochs: " + std::to_string(count)};
  const uint64_t first = count > kListedEpochs ? count - kNewestEpochsShown : 0;
  if (first != 0) {
    lines.push_back("epochs 0 to " + std::to_string(first - 1) + ": not listed");
  }
  for (uint64_t epoch = first; epoch < count; ++epoch) {
    Buffer key;
    check(nemb_epoch_public_key(chain.data(), chain.size(), epoch, key.out()),
          "cannot read the epoch chain");
    lines.push_back(epoch_line(epoch, fingerprint_of(key.view(), "an epoch key")));
  }
  return lines;
}

EpochKey::EpochKey() {
  NembSecretKey* raw = nullptr;
  check(nemb_keypair_generate(&raw, public_key_.out()), "cannot generate the epoch's key pair");
  key_.reset(raw);
}

std::string EpochKey::fingerprint() const {
  return fingerprint_of(public_key(), "the epoch's public key");
}

void EpochKey::seal(const char* passphrase, Buffer& key_file) const {
  check(nemb_secret_key_protect(key_.get(), passphrase, key_file.out()),
        "cannot seal the epoch's key file");
}

void append_epoch(ByteView chain, const EpochKey& key, const std::string& card, Buffer& out) {
  NembDetail detail{};
  const ByteView public_key = key.public_key();
  const int32_t code = nemb_epoch_chain_append(chain.data(), chain.size(), public_key.data(),
                                               public_key.size(), out.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot add an epoch to " + card + ": " + card_failure(detail, code));
  }
}

void make_card(ByteView log, ByteView recovery_binding, ByteView chain, ByteView epoch_binding,
               ByteView proof, const Id& identity, uint64_t epoch, ByteView key,
               const std::string& what, Buffer& out) {
  NembDetail detail{};
  const int32_t code = nemb_identity_card_make(log.data(), log.size(), recovery_binding.data(),
                                               recovery_binding.size(), chain.data(), chain.size(),
                                               epoch_binding.data(), epoch_binding.size(),
                                               proof.data(), proof.size(), out.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot make " + what + ": " + card_failure(detail, code));
  }
  // What a sender will find in it: this identity, and this epoch as its newest.
  const OpenedCard opened = open_pinned(out.view(), what, identity, "of the card");
  if (opened.epoch != epoch || !same_bytes(opened.key, key)) {
    fail(what + " does not open to its new epoch");
  }
}

std::string epoch_line(uint64_t epoch, const std::string& fingerprint) {
  return "epoch " + std::to_string(epoch) + ": " + fingerprint;
}

int identity_card_command(const Arguments& argv) {
  const Args args(argv, {{"log", 0, true},
                         {"binding", 0, true},
                         {"chain", 0, true},
                         {"epoch-binding", 0, true},
                         {"proof", 0, true},
                         kOutput,
                         kForce,
                         {"update", 0, true},
                         {"no-proof", 0, false},
                         kIdentityOption,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kCardHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity card takes its files as options (--log, --update ...)");
  }
  return args.has("update") ? update_card(args) : card_from_pieces(args);
}

int epoch_command(const Arguments& argv) {
  return run_subcommand("epoch", kEpochHelp, kEpochCommands, argv);
}

}  // namespace nemb_tool
