// Identity logs made and changed: identity init, enrol, add-device, remove-device, recover and
// show. The library builds and signs every entry; the tool chooses the inputs, checks all it can
// before a passphrase is asked, shows what a request asks before it is approved, and updates a
// log in place under its lock.
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kInitHelp =
    R"(Usage: nemb identity init -i DEVICE_IDENTITY --label TEXT --recovery-key RECOVERY_PUBLIC
                          -o LOG --binding-out BINDING [--force]
                          [--passphrase-fd N | --passphrase-file FILE]

Creates an identity on its first device: the identity log LOG, whose one entry (Create) carries
the signature public key and label of DEVICE_IDENTITY (an identity key file, or a raw 32-byte
identity seed file) and is signed by it, and the recovery binding BINDING, signed by the same
device, which ties the recovery key RECOVERY_PUBLIC to the identity. Prints the identity id (64
hex digits), the signing fingerprint of the device and that of the recovery key. Give the
identity id to the people who will verify the identity: they pin it once, and every later
version of the log must be the identity with that id.

The recovery key is the signature public key (written by nemb identity public) of an identity of
its own, made for nothing else: keep its key file apart from every device, offline. It recovers
the identity onto a new device when every device is lost (nemb identity recover), which nothing
else can do.

LOG and BINDING appear only once both are complete and verify; neither replaces a file without
--force. The passphrase of DEVICE_IDENTITY is asked once everything else has been checked.

Options:
  -i, --identity DEVICE_IDENTITY      the first device's identity, which signs both files
      --label TEXT                    the device's label: UTF-8, at most 256 bytes
      --recovery-key RECOVERY_PUBLIC  the recovery identity's signature public key
  -o, --output LOG                    write the identity log to LOG
      --binding-out BINDING           write the recovery binding to BINDING
  -f, --force                         replace LOG and BINDING if they exist
      --passphrase-fd N               read the passphrase from the first line of descriptor N
      --passphrase-file FILE          read the passphrase from the first line of FILE

Examples:
  nemb identity init -i laptop.key --label laptop --recovery-key recovery.sigkey -o alice.log \
      --binding-out alice.binding
)";

constexpr std::string_view kEnrolHelp =
    R"(Usage: nemb identity enrol -i NEW_DEVICE_IDENTITY --id ID --label TEXT [-o REQUEST] [--force]
                           [--passphrase-fd N | --passphrase-file FILE]

Writes the enrolment request of a new device: its signature public key, the identity id it
agrees to join and its label, signed by its own key, NEW_DEVICE_IDENTITY (an identity key file or
a raw 32-byte identity seed file). Hand the request to a device the identity trusts, which adds
it (nemb identity add-device), or to the holder of the recovery key, who recovers the identity
onto it (nemb identity recover). They see the request's label and signing fingerprint before
they approve it: compare that fingerprint with the one printed here (to standard output when -o
is given, else to standard error). The request is binary and is never written to a terminal.

Options:
  -i, --identity NEW_DEVICE_IDENTITY  the new device's identity, which signs the request
      --id ID                         the identity to join: its id as 64 hex digits (spaces
                                      allowed), or a file that holds them or the 32 bytes
      --label TEXT                    the device's label: UTF-8, at most 256 bytes
  -o, --output REQUEST                write the request to REQUEST instead of standard output
  -f, --force                         replace REQUEST if it exists
      --passphrase-fd N               read the passphrase from the first line of descriptor N
      --passphrase-file FILE          read the passphrase from the first line of FILE

Examples:
  nemb identity enrol -i phone.key --id alice.id --label phone -o phone.request
)";

constexpr std::string_view kAddDeviceHelp =
    R"(Usage: nemb identity add-device --log LOG --binding BINDING -i SIGNER_IDENTITY
                                [--expect-head HEX] [--passphrase-fd N | --passphrase-file FILE]
                                REQUEST

Adds the device of the enrolment request REQUEST (made by nemb identity enrol on that device) to
the identity log LOG, in an entry signed by SIGNER_IDENTITY, a device the identity trusts. The
request must name this identity, be signed by the key it carries, and be for a device that is not
trusted yet. Its label and signing fingerprint are shown on standard error before the passphrase
is asked: compare the fingerprint with the one the new device printed. Prints the device added,
the number of trusted devices and the log's new head.

LOG is changed in place, one writer at a time. The command takes the lock file LOG.lock (beside
the file LOG names; made when missing, and left there), reads and verifies LOG with its recovery
binding BINDING, and replaces LOG by the new version only once that is complete, verified and on
disk; the lock is held until then, passphrase included. Another command that finds the lock taken
stops at once and changes nothing. With --expect-head, LOG is changed only if its head is still
HEX (the head nemb identity show printed): a log that changed since then is left alone.

Options:
      --log LOG                   the identity log, changed in place
      --binding BINDING           the identity's 5389-byte recovery binding
  -i, --identity SIGNER_IDENTITY  a trusted device's identity, which signs the new entry
      --expect-head HEX           change LOG only if its head is HEX (64 hex digits)
      --passphrase-fd N           read the passphrase from the first line of descriptor N
      --passphrase-file FILE      read the passphrase from the first line of FILE

Examples:
  nemb identity add-device --log alice.log --binding alice.binding -i laptop.key phone.request
)";

constexpr std::string_view kRemoveDeviceHelp =
    R"(Usage: nemb identity remove-device --log LOG --binding BINDING -i SIGNER_IDENTITY
                                   --device KEY_OR_FINGERPRINT [--expect-head HEX]
                                   [--passphrase-fd N | --passphrase-file FILE]

Removes a device from the identity log LOG, in an entry signed by SIGNER_IDENTITY, a trusted
device; a device may remove itself while another remains. The device to remove is named by its
signature public key (a file) or by its signing fingerprint, as nemb identity show lists it; it
must be trusted, and not the only trusted device. What is removed is shown on standard error
before the passphrase is asked. Prints the device removed, the number of trusted devices and the
log's new head. A lost or stolen device is removed with another one; when none is left, recover
the identity instead (nemb identity recover).

LOG is changed in place under its lock file LOG.lock, as nemb identity add-device describes, and
--expect-head works the same way.

Options:
      --log LOG                    the identity log, changed in place
      --binding BINDING            the identity's 5389-byte recovery binding
  -i, --identity SIGNER_IDENTITY   a trusted device's identity, which signs the new entry
      --device KEY_OR_FINGERPRINT  the device to remove: its signature public key or fingerprint
      --expect-head HEX            change LOG only if its head is HEX (64 hex digits)
      --passphrase-fd N            read the passphrase from the first line of descriptor N
      --passphrase-file FILE       read the passphrase from the first line of FILE

Examples:
  nemb identity remove-device --log alice.log --binding alice.binding -i phone.key \
      --device laptop.sigkey
)";

constexpr std::string_view kRecoverHelp =
    R"(Usage: nemb identity recover --log LOG --binding BINDING -i RECOVERY_IDENTITY
                             [--expect-head HEX] [--passphrase-fd N | --passphrase-file FILE]
                             REQUEST

Recovers the identity onto the device of the enrolment request REQUEST: an entry signed by the
recovery key makes that device the identity's only trusted device, in place of all the others.
RECOVERY_IDENTITY is the identity whose signature public key the recovery binding BINDING names
(the one nemb identity init was given with --recovery-key), kept apart from the devices; any
other is refused. This is for when every device is lost; while one remains, add the new device
with it and remove the lost ones. The request is checked and shown as nemb identity add-device
does. Prints the device recovered onto, the number of trusted devices (1) and the log's new head.

LOG is changed in place under its lock file LOG.lock, as nemb identity add-device describes, and
--expect-head works the same way.

Options:
      --log LOG                     the identity log, changed in place
      --binding BINDING             the identity's 5389-byte recovery binding
  -i, --identity RECOVERY_IDENTITY  the recovery identity, which signs the new entry
      --expect-head HEX             change LOG only if its head is HEX (64 hex digits)
      --passphrase-fd N             read the passphrase from the first line of descriptor N
      --passphrase-file FILE        read the passphrase from the first line of FILE

Examples:
  nemb identity recover --log alice.log --binding alice.binding -i recovery.key desk.request
)";

constexpr std::string_view kShowHelp =
    R"(Usage: nemb identity show --log LOG --binding BINDING [--id ID]

Verifies the identity log LOG with its recovery binding BINDING and prints the identity id, the
log's head (for --expect-head), the signing fingerprint of the recovery key, the trusted devices
(signing fingerprint, label and the entry that made each trusted) and the history: for each
entry its seq, its event (create, add-device, remove-device or recover), the device it is about
with its label, and the signing fingerprint of the key that signed it.

With --id, the log must be the identity with that id, as its owner gave it to you: this is what
ties the devices to someone you know. Without it nothing is pinned, and the output says so: the
identity id shown is the one the binding names, for you to compare with the one its owner gives
you. Anyone can make a log and a binding that agree with each other.

Options:
      --log LOG          the identity log
      --binding BINDING  the identity's 5389-byte recovery binding
      --id ID            the pinned identity id: 64 hex digits (spaces allowed), or a file that
                         holds them or the 32 bytes

Examples:
  nemb identity show --log alice.log --binding alice.binding --id alice.id
)";

constexpr OptionDef kIdentityOption{"identity", 'i', true};
constexpr OptionDef kLogOption{"log", 0, true};
constexpr OptionDef kBindingOption{"binding", 0, true};
constexpr OptionDef kExpectHeadOption{"expect-head", 0, true};

void print_line(const std::string& line) { print_stdout(line + "\n"); }

using Id = std::vector<uint8_t>;

// ---- Text ----

// hex_id reads 32 bytes written as 64 hex digits with any spaces between them (as ids, heads and
// fingerprints are shown); `what` names the value in the usage error.
Id hex_id(std::string_view text, std::string_view what) {
  std::string digits;
  for (const char c : trim_white_space(text)) {
    if (c != ' ') {
      digits.push_back(c);
    }
  }
  return parse_hex(digits, NEMB_HASH_BYTES, what);
}

// identity_id_argument reads --id: 64 hex digits (spaces allowed), or a file that holds them (a
// line of them) or the 32 bytes themselves.
Id identity_id_argument(const std::string& value) {
  if (is_fingerprint(trim_white_space(value))) {
    return hex_id(value, "--id");
  }
  if (value != "-" && access(value.c_str(), F_OK) != 0) {
    usage_error("--id must be 64 hex digits (spaces allowed), or a file that holds them or the " +
                std::to_string(NEMB_HASH_BYTES) + " bytes: " + shown(value));
  }
  const Bytes file = read_input(value, 1024, "the identity id file");
  if (file.size() == NEMB_HASH_BYTES) {
    return Id(file.data(), file.data() + file.size());
  }
  if (!looks_like_text(file.view()) || !is_fingerprint(trim_white_space(file.text()))) {
    fail("the identity id file " + input_name(value) + " holds neither 64 hex digits nor " +
         std::to_string(NEMB_HASH_BYTES) + " bytes");
  }
  return hex_id(file.text(), "the identity id");
}

// fingerprint_text writes a device id as the signing fingerprint of its key: the device id is the
// digest the fingerprint shows, in groups of four hex digits.
std::string fingerprint_text(ByteView device_id) {
  const std::string hex = to_hex(device_id);
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 4) {
    if (i != 0) {
      out.push_back(' ');
    }
    out.append(hex, i, 4);
  }
  return out;
}

// quoted shows a label in double quotes, with a quote or backslash in it escaped and every control
// character (C0, DEL and C1, which terminals obey) shown as "?".
std::string quoted(std::string_view label) {
  std::string out = "\"";
  for (size_t i = 0; i < label.size(); ++i) {
    const auto byte = static_cast<uint8_t>(label[i]);
    if (byte == 0xc2 && i + 1 < label.size() && static_cast<uint8_t>(label[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(label[i + 1]) <= 0x9f) {
      out.push_back('?');
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      out.push_back('?');
    } else {
      if (label[i] == '"' || label[i] == '\\') {
        out.push_back('\\');
      }
      out.push_back(label[i]);
    }
  }
  out.push_back('"');
  return out;
}

// reason_text is the library's text for a failure: the reason's, or the code's when no reason
// came with it.
std::string reason_text(const NembDetail& detail, int32_t code) {
  const char* text = nemb_reason_message(detail.reason);
  if (detail.reason == NEMB_REASON_NONE || std::strcmp(text, "unknown reason") == 0) {
    return nemb_error_message(code);
  }
  return text;
}

// stored_log_reason is reason_text for a stored log that does not open, with the entry that the
// replay stopped at.
std::string stored_log_reason(const NembDetail& detail, int32_t code) {
  std::string text = reason_text(detail, code);
  if (detail.reason >= NEMB_REASON_IDENTITY_LATER_CREATE &&
      detail.reason <= NEMB_REASON_IDENTITY_LAST_DEVICE) {
    text += " (entry " + std::to_string(detail.position) + ")";
  }
  return text;
}

// ---- The library's listings ----

Id id_of(ByteView view) { return Id(view.begin(), view.end()); }

template <size_t N>
Id id_of(const uint8_t (&bytes)[N]) {
  return Id(bytes, bytes + N);
}

// label_of is the label of one of the library's records: label_len bytes, which may hold a NUL.
template <typename Record>
std::string label_of(const Record& record) {
  return std::string(record.label, record.label_len);
}

// records_of copies the records of one of the library's listings out of its buffer, which holds
// `count` of them.
template <typename Record>
std::vector<Record> records_of(const Buffer& buffer, uint64_t count, std::string_view what) {
  if (buffer.size() % sizeof(Record) != 0 || buffer.size() / sizeof(Record) != count) {
    fail("cannot read the library's " + std::string(what) + " of the identity");
  }
  std::vector<Record> records(static_cast<size_t>(count));
  if (count != 0) {
    std::memcpy(records.data(), buffer.data(), buffer.size());
  }
  return records;
}

struct Device {
  Id id;
  std::vector<uint8_t> key;
  std::string label;
  uint64_t added = 0;  // the seq of the entry that made it trusted
};

// Listing is what nemb_identity_devices says of a log that verified.
struct Listing {
  Id identity;
  Id head;
  uint64_t entries = 0;
  std::vector<Device> devices;

  const Device* find(ByteView device_id) const {
    for (const Device& d : devices) {
      if (d.id.size() == device_id.size() &&
          std::equal(d.id.begin(), d.id.end(), device_id.begin())) {
        return &d;
      }
    }
    return nullptr;
  }
};

// list_devices verifies a log pinned to `identity` through `binding` and takes the library's
// listing of it; returns the library's code, with its detail.
int32_t list_devices(ByteView log, ByteView binding, ByteView identity, Listing& out,
                     NembDetail& detail) {
  NembIdentitySummary summary{};
  Buffer listing;
  const int32_t code =
      nemb_identity_devices(log.data(), log.size(), binding.data(), binding.size(), identity.data(),
                            identity.size(), &summary, listing.out(), &detail);
  if (code != NEMB_OK) {
    return code;
  }
  Listing read;
  read.identity = id_of(summary.identity_id);
  read.head = id_of(summary.head);
  read.entries = summary.entry_count;
  for (const NembDevice& record :
       records_of<NembDevice>(listing, summary.device_count, "listing")) {
    read.devices.push_back(
        Device{id_of(record.device_id),
               std::vector<uint8_t>(std::begin(record.public_key), std::end(record.public_key)),
               label_of(record), record.added});
  }
  out = std::move(read);
  return NEMB_OK;
}

struct Event {
  uint64_t seq = 0;
  uint64_t event = 0;  // a NEMB_IDENTITY_EVENT_* value
  Id device;
  std::string label;
  Id signer;
};

// history_of takes the library's history of a log that list_devices accepted.
std::vector<Event> history_of(ByteView log, ByteView binding, ByteView identity) {
  Buffer history;
  NembDetail detail{};
  const int32_t code =
      nemb_identity_history(log.data(), log.size(), binding.data(), binding.size(), identity.data(),
                            identity.size(), history.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot read the history of the identity log: " + reason_text(detail, code));
  }
  std::vector<Event> events;
  for (const NembHistoryEntry& record : records_of<NembHistoryEntry>(
           history, history.size() / sizeof(NembHistoryEntry), "history")) {
    events.push_back(Event{record.seq, record.event, id_of(record.device_id), label_of(record),
                           id_of(record.signer_id)});
  }
  return events;
}

std::string_view event_name(uint64_t event) {
  switch (event) {
    case NEMB_IDENTITY_EVENT_CREATE:
      return "create";
    case NEMB_IDENTITY_EVENT_ADD_DEVICE:
      return "add-device";
    case NEMB_IDENTITY_EVENT_REMOVE_DEVICE:
      return "remove-device";
    case NEMB_IDENTITY_EVENT_RECOVER:
      return "recover";
    default:
      return "unknown event";
  }
}

// labels_by_device gives, for each entry, the label of the device it is about: a RemoveDevice
// carries none, so it takes the one the device was last trusted under.
std::vector<std::string> labels_by_device(const std::vector<Event>& events) {
  std::vector<std::string> labels;
  for (const Event& e : events) {
    std::string label = e.label;
    if (e.event == NEMB_IDENTITY_EVENT_REMOVE_DEVICE) {
      for (size_t i = labels.size(); i-- > 0;) {
        if (events[i].device == e.device && events[i].event != NEMB_IDENTITY_EVENT_REMOVE_DEVICE) {
          label = events[i].label;
          break;
        }
      }
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

// no_longer_trusted says why a device that is not trusted now was once: the entry that removed
// it, or the recovery that replaced it; empty for a key that was never a device of the identity.
std::string no_longer_trusted(const std::vector<Event>& events, const Id& device) {
  bool was_device = false;
  std::string why;
  for (const Event& e : events) {
    if (e.device == device && e.event != NEMB_IDENTITY_EVENT_REMOVE_DEVICE) {
      was_device = true;
      why.clear();
    } else if (was_device && e.device == device) {
      why = "entry " + std::to_string(e.seq) + " removed it";
    } else if (was_device && e.event == NEMB_IDENTITY_EVENT_RECOVER && why.empty()) {
      why = "the recovery of entry " + std::to_string(e.seq) + " replaced it";
    }
  }
  return why;
}

// ---- Checks through the library ----

// throwaway_identity is a signing identity from a fixed seed that anyone can derive: it signs
// nothing that is kept. The producing exports check their inputs before their signer, so a call
// with it answers for everything but the signer.
const SigningIdentity& throwaway_identity() {
  static const SigningIdentity kIdentity = [] {
    uint8_t seed[NEMB_SEED_BYTES];
    std::memset(seed, 0x5a, sizeof seed);
    NembSigningIdentity* raw = nullptr;
    check(nemb_signing_identity_open(seed, sizeof seed, nullptr, &raw), "cannot make a key");
    return SigningIdentity(raw);
  }();
  return kIdentity;
}

// device_label returns --label once the library accepts it as a device label.
std::string device_label(const Args& args) {
  const std::string label = args.required("label");
  Buffer unused;
  NembDetail detail{};
  const int32_t code =
      nemb_identity_create(throwaway_identity().get(), label.c_str(), unused.out(), &detail);
  if (code == NEMB_ERR_INVALID_ARGUMENT) {
    usage_error("--label is not valid UTF-8");
  }
  if (code != NEMB_OK) {
    usage_error("--label is refused: " + reason_text(detail, code) + " (this one has " +
                std::to_string(label.size()) + ")");
  }
  return label;
}

// public_key_of returns the signature public key of an opened identity.
std::vector<uint8_t> public_key_of(const SigningIdentity& identity) {
  Buffer key;
  check(nemb_signing_identity_public(identity.get(), key.out()), "cannot derive the public key");
  return std::vector<uint8_t>(key.data(), key.data() + key.size());
}

// device_id_of returns the device id of a signature public key: the digest its fingerprint shows.
Id device_id_of(ByteView key, std::string_view what) {
  return hex_id(fingerprint_of(key, what), "a fingerprint");
}

// ---- Enrolment requests ----

// RequestView is what an enrolment request asks, as the library reads it for showing; whether it
// may join the identity is checked by the export that enrols it.
struct RequestView {
  std::vector<uint8_t> key;
  Id identity;
  std::string label;
};

// read_request gives what a request that the library reads and verifies asks.
std::optional<RequestView> read_request(ByteView data) {
  NembEnrolmentRequestInfo info{};
  if (nemb_device_enrolment_request_inspect(data.data(), data.size(), &info, nullptr) != NEMB_OK) {
    return std::nullopt;
  }
  return RequestView{std::vector<uint8_t>(std::begin(info.public_key), std::end(info.public_key)),
                     id_of(info.identity_id), label_of(info)};
}

// ---- Changing a log ----

// LogChange is a stored log opened for a change: locked, read, verified with its binding, and
// its head checked against --expect-head.
struct LogChange {
  std::string log_name;
  Bytes binding;
  Id identity;  // the id the binding names, which the producing exports pin the log to
  std::unique_ptr<StoreUpdate> store;
  Listing listing;

  ByteView log() const { return store->contents().view(); }

  // history is the stored log's history.
  std::vector<Event> history() const { return history_of(log(), binding.view(), identity); }

  // publish verifies the new version as a verifier would, replaces the stored log by it and
  // prints what changed.
  void publish(const Buffer& grown, const std::string& what_changed) {
    Listing after;
    NembDetail detail{};
    const int32_t code = list_devices(grown.view(), binding.view(), identity, after, detail);
    if (code != NEMB_OK || after.entries != listing.entries + 1) {
      fail("the new version of " + log_name + " does not verify: " + reason_text(detail, code));
    }
    store->replace(grown.view());
    print_line(what_changed);
    print_line("devices: " + std::to_string(after.devices.size()));
    print_line("head: " + to_hex(after.head));
  }
};

// open_log_change reads the binding, then locks, reads and verifies the log. Everything is
// checked before the lock is taken that can be.
LogChange open_log_change(const Args& args) {
  const std::string log_path = args.required("log");
  if (log_path == "-") {
    usage_error("--log is changed in place; give its path");
  }
  std::optional<Id> expected_head;
  if (args.has("expect-head")) {
    expected_head = hex_id(args.value("expect-head"), "--expect-head");
  }
  LogChange change;
  change.log_name = input_name(log_path);
  const std::string binding_path = args.required("binding");
  change.binding = read_fixed(binding_path, NEMB_RECOVERY_BINDING_BYTES, "the recovery binding");
  change.identity = id_of(change.binding.view().first(NEMB_HASH_BYTES));
  change.store = std::make_unique<StoreUpdate>(log_path, NEMB_MAX_LOG_BYTES, "the identity log");
  NembDetail detail{};
  const int32_t code =
      list_devices(change.log(), change.binding.view(), change.identity, change.listing, detail);
  if (code != NEMB_OK) {
    fail(change.log_name + " does not verify with the recovery binding " +
         input_name(binding_path) + ": " + stored_log_reason(detail, code));
  }
  if (expected_head && *expected_head != change.listing.head) {
    NembDetail stale{NEMB_REASON_IDENTITY_STALE_HEAD, 0};
    fail("refusing to change " + change.log_name + ": " +
         reason_text(stale, NEMB_ERR_AUTHENTICATION) + ": its head is " +
         to_hex(change.listing.head) + ", not " + to_hex(*expected_head));
  }
  return change;
}

// check_request runs the export that will sign the entry with the throwaway signer first, so that
// a request the library refuses is refused before any passphrase is asked; the signer is then
// the one thing left unchecked. Returns what the request carries.
RequestView check_request(const LogChange& change, const Bytes& request, const std::string& name,
                          bool recover) {
  Buffer unused;
  NembDetail detail{};
  const NembSigningIdentity* probe = throwaway_identity().get();
  const ByteView log = change.log();
  const int32_t code =
      recover ? nemb_identity_recover(log.data(), log.size(), change.binding.data(),
                                      change.binding.size(), change.listing.head.data(),
                                      change.listing.head.size(), probe, request.data(),
                                      request.size(), unused.out(), &detail)
              : nemb_identity_add_device(log.data(), log.size(), change.binding.data(),
                                         change.binding.size(), change.listing.head.data(),
                                         change.listing.head.size(), probe, request.data(),
                                         request.size(), unused.out(), &detail);
  const std::optional<RequestView> view = read_request(request.view());
  if (code == NEMB_OK || detail.reason == NEMB_REASON_IDENTITY_UNKNOWN_SIGNER) {
    if (!view) {
      fail("cannot read the enrolment request " + name);
    }
    return *view;
  }
  std::string message = "refusing " + name + ": " + reason_text(detail, code);
  switch (detail.reason) {
    case NEMB_REASON_IDENTITY_MALFORMED_REQUEST:
      message += ": it is not an enrolment request, or it is damaged";
      break;
    case NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE:
      message += ": it was changed after it was made, or was not made by the key it carries";
      break;
    case NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY:
      if (view) {
        message += ": it names " + to_hex(view->identity) + ", and " + change.log_name + " is " +
                   to_hex(change.identity);
      }
      break;
    case NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED:
      if (view) {
        message +=
            ": " + fingerprint_of(view->key, "the request's key") + " " + quoted(view->label);
      }
      if (recover) {
        message += "; a recovery replaces every device by a new one: remove the others instead";
      }
      break;
    default:
      break;
  }
  fail(message);
}

// refused_signer ends the command after the library refused to sign with `signer`.
[[noreturn]] void refused_signer(const LogChange& change, const std::string& path,
                                 const SigningIdentity& signer, int32_t code,
                                 const NembDetail& detail, bool recover) {
  std::string message = "refusing " + input_name(path) + ": " + reason_text(detail, code);
  if (detail.reason == NEMB_REASON_IDENTITY_UNKNOWN_SIGNER) {
    const std::vector<uint8_t> key = public_key_of(signer);
    const std::string fingerprint = fingerprint_of(key, "the signer's key");
    if (recover) {
      Buffer recovery_key;
      check(nemb_recovery_binding_key(change.binding.data(), change.binding.size(),
                                      recovery_key.out()),
            "the recovery binding is damaged");
      message += ": its signing fingerprint is " + fingerprint + ", and the recovery key of " +
                 change.log_name + " is " + fingerprint_of(recovery_key.view(), "the recovery key");
    } else {
      const std::string why = no_longer_trusted(change.history(), device_id_of(key, "the key"));
      message += ": " + fingerprint +
                 (why.empty() ? " is not a device of this identity"
                              : " is no longer trusted (" + why + ")");
    }
  }
  fail(message);
}

int add_or_recover(const Arguments& argv, bool recover) {
  const Args args(argv, {kLogOption, kBindingOption, kIdentityOption, kExpectHeadOption,
                         kPassphraseFd, kPassphraseFile});
  if (args.help()) {
    return print_help(recover ? kRecoverHelp : kAddDeviceHelp);
  }
  const std::string command = recover ? "identity recover" : "identity add-device";
  if (args.positional().size() != 1) {
    usage_error(command + " needs one enrolment request (nemb identity enrol writes it)");
  }
  const std::string request_path = args.positional().front();
  const std::string signer_path = args.required("identity");
  const PassphraseSource source = args.passphrase_source(request_path);
  const Bytes request =
      read_input(request_path, NEMB_MAX_ENROLMENT_REQUEST_BYTES, "the enrolment request");
  LogChange change = open_log_change(args);
  const RequestView asked = check_request(change, request, input_name(request_path), recover);
  const std::string fingerprint = fingerprint_of(asked.key, "the request's key");
  const std::string described = quoted(asked.label) + ", signing fingerprint " + fingerprint;
  if (recover) {
    const size_t count = change.listing.devices.size();
    print_stderr("request: recover the identity onto the device " + described +
                 ", in place of its " + std::to_string(count) +
                 (count == 1 ? " trusted device" : " trusted devices"));
  } else {
    print_stderr("request: add the device " + described);
  }
  const std::string device = fingerprint + " " + quoted(asked.label);

  const SigningIdentity signer = open_signing_identity(signer_path, source);
  const ByteView log = change.log();
  Buffer grown;
  NembDetail detail{};
  const int32_t code =
      recover ? nemb_identity_recover(log.data(), log.size(), change.binding.data(),
                                      change.binding.size(), change.listing.head.data(),
                                      change.listing.head.size(), signer.get(), request.data(),
                                      request.size(), grown.out(), &detail)
              : nemb_identity_add_device(log.data(), log.size(), change.binding.data(),
                                         change.binding.size(), change.listing.head.data(),
                                         change.listing.head.size(), signer.get(), request.data(),
                                         request.size(), grown.out(), &detail);
  if (code != NEMB_OK) {
    refused_signer(change, signer_path, signer, code, detail, recover);
  }
  change.publish(grown, (recover ? "recovered onto: " : "added: ") + device);
  return 0;
}

}  // namespace

int identity_add_device_command(const Arguments& argv) { return add_or_recover(argv, false); }

int identity_recover_command(const Arguments& argv) { return add_or_recover(argv, true); }

int identity_remove_device_command(const Arguments& argv) {
  const Args args(argv, {kLogOption,
                         kBindingOption,
                         kIdentityOption,
                         {"device", 0, true},
                         kExpectHeadOption,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kRemoveDeviceHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity remove-device takes its files as options (--log ...)");
  }
  const std::string signer_path = args.required("identity");
  const PassphraseSource source = args.passphrase_source();
  const std::string named = args.required("device");
  Id removed;
  if (const std::string_view text = trim_white_space(named); is_fingerprint(text)) {
    removed = hex_id(text, "--device");
  } else {
    removed = device_id_of(read_signature_key(named).view(), "the device key " + shown(named));
  }
  LogChange change = open_log_change(args);
  const Device* device = change.listing.find(removed);
  if (device == nullptr) {
    const std::string why = no_longer_trusted(change.history(), removed);
    fail("cannot remove " + fingerprint_text(removed) + ": " +
         nemb_reason_message(NEMB_REASON_IDENTITY_UNKNOWN_DEVICE) +
         (why.empty() ? std::string(" (it is not a device of this identity)") : " (" + why + ")"));
  }
  const std::string shown_device = fingerprint_text(removed) + " " + quoted(device->label);
  if (change.listing.devices.size() == 1) {
    fail("cannot remove " + shown_device + ": " +
         nemb_reason_message(NEMB_REASON_IDENTITY_LAST_DEVICE) +
         "; add another device first, or recover the identity onto a new one");
  }
  print_stderr("request: remove the device " + quoted(device->label) + ", signing fingerprint " +
               fingerprint_text(removed));

  const SigningIdentity signer = open_signing_identity(signer_path, source);
  const ByteView log = change.log();
  Buffer grown;
  NembDetail detail{};
  const int32_t code = nemb_identity_remove_device(
      log.data(), log.size(), change.binding.data(), change.binding.size(),
      change.listing.head.data(), change.listing.head.size(), signer.get(), removed.data(),
      removed.size(), grown.out(), &detail);
  if (code != NEMB_OK) {
    refused_signer(change, signer_path, signer, code, detail, false);
  }
  change.publish(grown, "removed: " + shown_device);
  return 0;
}

int identity_init_command(const Arguments& argv) {
  const Args args(argv, {kIdentityOption,
                         {"label", 0, true},
                         {"recovery-key", 0, true},
                         kOutput,
                         {"binding-out", 0, true},
                         kForce,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kInitHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity init takes its files as options (-i, -o, --binding-out ...)");
  }
  const std::string device_path = args.required("identity");
  const std::string log_path = args.required("output");
  const std::string binding_path = args.required("binding-out");
  if (log_path == "-" || binding_path == "-") {
    usage_error("identity init writes the log and the binding to files; give their paths");
  }
  if (log_path == binding_path) {
    usage_error("the log and the binding need two different files");
  }
  const std::string label = device_label(args);
  const PassphraseSource source = args.passphrase_source();
  const Bytes recovery_key = read_signature_key(args.required("recovery-key"));
  const std::string recovery_fingerprint =
      fingerprint_of(recovery_key.view(), "the recovery key " + shown(args.value("recovery-key")));
  const Output log_out(log_path, args.has("force"), OutputKind::kBinary);
  const Output binding_out(binding_path, args.has("force"), OutputKind::kBinary);
  // Both unnamed files exist before the passphrase is asked.
  OutputStream log_stream(log_out);
  OutputStream binding_stream(binding_out);

  const SigningIdentity device = open_signing_identity(device_path, source);
  const std::vector<uint8_t> device_key = public_key_of(device);
  if (device_key.size() == recovery_key.size() &&
      std::equal(device_key.begin(), device_key.end(), recovery_key.data())) {
    fail("the recovery key is the signature key of " + input_name(device_path) +
         " itself: the recovery identity must be another one, kept apart from the devices");
  }
  Buffer log;
  NembDetail detail{};
  int32_t code = nemb_identity_create(device.get(), label.c_str(), log.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot create the identity log: " + reason_text(detail, code));
  }
  Buffer binding;
  code = nemb_recovery_binding_create(log.data(), log.size(), device.get(), recovery_key.data(),
                                      recovery_key.size(), binding.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot create the recovery binding: " + reason_text(detail, code));
  }
  // The identity id is the head of a log of one entry; the pair must then verify pinned to it.
  Buffer identity;
  check(nemb_identity_head(log.data(), log.size(), recovery_key.data(), recovery_key.size(),
                           identity.out()),
        "the new identity log does not verify");
  Listing listing;
  code = list_devices(log.view(), binding.view(), identity.view(), listing, detail);
  if (code != NEMB_OK) {
    fail("the new identity does not verify: " + reason_text(detail, code));
  }
  binding_stream.put(binding.view());
  binding_stream.commit();
  log_stream.put(log.view());
  log_stream.commit();
  print_line("identity: " + to_hex(identity.view()));
  print_line("signing fingerprint: " + fingerprint_of(device_key, "the device's key"));
  print_line("recovery key: " + recovery_fingerprint);
  return 0;
}

int identity_enrol_command(const Arguments& argv) {
  const Args args(argv, {kIdentityOption,
                         {"id", 0, true},
                         {"label", 0, true},
                         kOutput,
                         kForce,
                         kPassphraseFd,
                         kPassphraseFile});
  if (args.help()) {
    return print_help(kEnrolHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity enrol takes its files as options (-i, -o ...)");
  }
  const std::string device_path = args.required("identity");
  const Id identity = identity_id_argument(args.required("id"));
  const std::string label = device_label(args);
  const PassphraseSource source = args.passphrase_source();
  const Output out(args.value("output"), args.has("force"), OutputKind::kBinary);
  OutputStream stream(out);

  const SigningIdentity device = open_signing_identity(device_path, source);
  Buffer request;
  NembDetail detail{};
  const int32_t code = nemb_device_enrolment_request(device.get(), identity.data(), identity.size(),
                                                     label.c_str(), request.out(), &detail);
  if (code != NEMB_OK) {
    fail("cannot make the enrolment request: " + reason_text(detail, code));
  }
  stream.put(request.view());
  stream.commit();
  const std::string line =
      "signing fingerprint: " + fingerprint_of(public_key_of(device), "the device's key");
  if (out.is_stdout()) {
    print_stderr(line);
  } else {
    print_line(line);
  }
  return 0;
}

int identity_show_command(const Arguments& argv) {
  const Args args(argv, {kLogOption, kBindingOption, {"id", 0, true}});
  if (args.help()) {
    return print_help(kShowHelp);
  }
  if (!args.positional().empty()) {
    usage_error("identity show takes its files as options (--log ...)");
  }
  const std::string log_path = args.required("log");
  const std::string binding_path = args.required("binding");
  const bool pinned = args.has("id");
  const Id pinned_id = pinned ? identity_id_argument(args.value("id")) : Id();
  const Bytes log = read_input(log_path, NEMB_MAX_LOG_BYTES, "the identity log");
  const Bytes binding =
      read_fixed(binding_path, NEMB_RECOVERY_BINDING_BYTES, "the recovery binding");
  const Id named = id_of(binding.view().first(NEMB_HASH_BYTES));
  if (pinned && pinned_id != named) {
    fail("the recovery binding " + input_name(binding_path) + " is not the identity " +
         to_hex(pinned_id) + " given with --id: it names " + to_hex(named));
  }
  Listing listing;
  NembDetail detail{};
  const int32_t code = list_devices(log.view(), binding.view(), named, listing, detail);
  if (code != NEMB_OK) {
    fail(input_name(log_path) + " does not verify with the recovery binding " +
         input_name(binding_path) + ": " + stored_log_reason(detail, code));
  }
  const std::vector<Event> events = history_of(log.view(), binding.view(), named);
  const std::vector<std::string> labels = labels_by_device(events);
  Buffer recovery_key;
  check(nemb_recovery_binding_key(binding.data(), binding.size(), recovery_key.out()),
        "the recovery binding is damaged");
  const Id recovery_id = device_id_of(recovery_key.view(), "the recovery key");

  print_line("identity: " + to_hex(listing.identity));
  print_line(pinned ? "pinned: the identity id given with --id, through the recovery binding"
                    : "pinned: nothing: the identity id is the one the binding names; compare it "
                      "with the one its owner gives you, or pin it with --id");
  print_line("head: " + to_hex(listing.head));
  print_line("recovery key: " + fingerprint_of(recovery_key.view(), "the recovery key"));
  print_line("devices: " + std::to_string(listing.devices.size()));
  for (const Device& d : listing.devices) {
    print_line("device: " + fingerprint_of(d.key, "a device key") + " " + quoted(d.label) +
               " (entry " + std::to_string(d.added) + ")");
  }
  print_line("entries: " + std::to_string(listing.entries));
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    const std::string signer = e.signer == recovery_id && e.event == NEMB_IDENTITY_EVENT_RECOVER
                                   ? "the recovery key " + fingerprint_text(e.signer)
                                   : fingerprint_text(e.signer);
    print_line("entry " + std::to_string(e.seq) + ": " + std::string(event_name(e.event)) + " " +
               fingerprint_text(e.device) + " " + quoted(labels[i]) + ", signed by " + signer);
  }
  return 0;
}

}  // namespace nemb_tool
