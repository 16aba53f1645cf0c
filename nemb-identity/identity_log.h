// Identity logs: the append-only list of signed entries that creates an identity, adds and
// removes its devices and recovers it onto a new device. This file holds the byte formats: the
// canonical CBOR encoding of a log, the message each entry signs and link hashes.
//
//   log   = array(N) of entries, N ≤ 100,000
//   entry = array(7 or 6) followed by seven items: seq, kind, payload, label, signer, link,
//           signature (a head declaring 6 items is followed by seven all the same; every entry of
//           one log declares the same count, which is kept when the log is written again)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

constexpr size_t kMaxLogEntries = 100000;
// The largest log the exports take (16 MiB, inclusive), and so the largest a producer writes.
constexpr size_t kMaxLogSize = size_t{16} * 1024 * 1024;
constexpr size_t kMaxLabelSize = 256;
constexpr size_t kLinkHashSize = 32;

// Signature context of every entry, and the prefix of the link hash (ASCII, no terminator, no
// length).
constexpr std::string_view kEntryContext = "NEMB/0.6 identity entry";
constexpr std::string_view kLinkHashLabel = "NEMB/0.6 identity link";

// A log names each device by its device id (nemb-sign/device_id.h).
using sign::device_id;
using sign::DeviceId;
using sign::kDeviceIdSize;
using LinkHash = std::array<uint8_t, kLinkHashSize>;

// EventKind is the `kind` of an entry, as written on the wire.
enum class EventKind : uint8_t {
  Create = 1,        // payload: the first device's key; signed by that key
  AddDevice = 2,     // payload: the new device's key; signed by a trusted device
  RemoveDevice = 3,  // payload: the 32-byte id of the device to remove; empty label
  Recover = 4,       // payload: the new device's key; signed by the recovery key
};

// IdentityEntry is one decoded entry. `payload` is a key encoding (any length after decoding; the
// replay requires 1984 bytes) or, for RemoveDevice, exactly the 32-byte device id. `label` is
// valid UTF-8 of at most 256 bytes, always empty for RemoveDevice. `signature` has 3373 bytes.
struct IdentityEntry {
  uint64_t seq = 0;
  EventKind kind = EventKind::Create;
  Bytes payload;
  std::string label;
  DeviceId signer{};
  LinkHash link{};
  Bytes signature;

  bool operator==(const IdentityEntry&) const = default;
};

// IdentityLog is a decoded log: its entries in order, and the item count (6 or 7) that every
// entry head of the log declares.
struct IdentityLog {
  std::vector<IdentityEntry> entries;
  uint8_t item_count = 7;

  bool operator==(const IdentityLog&) const = default;
};

// decode_log reads a log strictly: the outer array's definite count N (above 100,000 fails with
// TooManyEntries carrying N), then N entries read item by item; afterwards the input must be
// consumed and equal, byte for byte, to encode_log of what was read. A label over 256 bytes fails
// with LabelTooLong; every other departure (a reader failure, a kind outside 1..4, a wrong fixed
// size, a RemoveDevice payload that is not 32 bytes, mixed 6- and 7-item heads, trailing bytes,
// a non-shortest head, a label on a RemoveDevice) with MalformedLog. Room for at most
// min(N, input length / 8) entries is reserved up front, so a large declared count with little
// data behind it allocates nothing large. The input size is not limited here.
[[nodiscard]] Result<IdentityLog, IdentityError> decode_log(ByteView bytes);

// identity_id returns the identity id a log names: the link hash stored in its first entry, once
// decode_log has read the whole log strictly (with its errors), or EmptyLog for a log without
// entries. Nothing is replayed and no signature or link is checked, so the id proves nothing
// about the log: it is the value to compare with the id the identity's owner gives, or to pin.
[[nodiscard]] Result<LinkHash, IdentityError> identity_id(ByteView log);

// encode_log writes the canonical form of a log, each entry head declaring log.item_count. It
// refuses (nothing) a value that breaks the layout: an item count other than 6 or 7, more than
// 100,000 entries, a kind outside 1..4, a label over 256 bytes or not UTF-8, a RemoveDevice with
// a payload that is not 32 bytes or with a label, a signature that is not 3373 bytes.
std::optional<Bytes> encode_log(const IdentityLog& log);

// encode_log_head writes the outer head of a log of `count` entries (the array head that
// encode_log begins with).
Bytes encode_log_head(size_t count);

// encode_entry writes one entry as encode_log writes it inside a log whose entry heads declare
// `item_count`, so that a log's encoding is its head followed by its entries' encodings. It
// refuses (nothing) what encode_log refuses of an entry or an item count.
std::optional<Bytes> encode_entry(const IdentityEntry& entry, uint8_t item_count);

// entry_message returns the bytes an entry's signature covers:
//   prev ‖ be64(seq) ‖ kind ‖ signer ‖ be64(len(payload)) ‖ payload ‖ be64(len(label)) ‖ label
// where `prev` is the previous entry's link hash (32 zero bytes for the first entry). The message
// of a RemoveDevice entry ends after its payload, with no label length.
Bytes entry_message(const LinkHash& prev, const IdentityEntry& entry);

// link_hash returns SHA-256("NEMB/0.6 identity link" ‖ be64(len(message)) ‖ message ‖
// be64(len(signature)) ‖ signature). It covers the signature, so two signatures of one entry
// give two different links.
LinkHash link_hash(ByteView message, ByteView signature);

}  // namespace nemb::identity
