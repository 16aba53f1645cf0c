// What the commands about identities share (identity.cc defines it): ids and fingerprints read and
// shown, labels shown safely, the library's texts for its failure reasons, and what the library
// lists of a log that verified: its devices and its history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "bytes.h"

namespace nemb_tool {

// Id is a 32-byte identity id, device id or head.
using Id = std::vector<uint8_t>;

Id id_of(ByteView view);

// hex_id reads 32 bytes written as 64 hex digits with any spaces between them (as ids, heads and
// fingerprints are shown); `what` names the value in the usage error.
Id hex_id(std::string_view text, std::string_view what);

// identity_id_argument reads --id: 64 hex digits (spaces allowed), or a file that holds them (a
// line of them) or the 32 bytes themselves.
Id identity_id_argument(const std::string& value);

// fingerprint_text writes a device id as the signing fingerprint of its key: the device id is the
// digest the fingerprint shows, in groups of four hex digits.
std::string fingerprint_text(ByteView device_id);

// quoted shows a label in double quotes, with a quote or backslash in it escaped and every control
// character (C0, DEL and C1, which terminals obey) shown as "?".
std::string quoted(std::string_view label);

// reason_text is the library's text for a failure: the reason's, or the code's when no reason
// came with it.
std::string reason_text(const NembDetail& detail, int32_t code);

// stored_log_reason is reason_text for a stored log that does not open, with the entry that the
// replay stopped at.
std::string stored_log_reason(const NembDetail& detail, int32_t code);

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

// list_devices verifies a log pinned to `identity` through `binding` and reads the library's
// listing of it; returns the library's code, with its detail.
int32_t list_devices(ByteView log, ByteView binding, ByteView identity, Listing& out,
                     NembDetail& detail);

struct Event {
  uint64_t seq = 0;
  uint64_t event = 0;  // a NEMB_IDENTITY_EVENT_* value
  Id device;
  std::string label;
  Id signer;
};

// history_of reads the library's history of a log that list_devices accepted.
std::vector<Event> history_of(ByteView log, ByteView binding, ByteView identity);

// no_longer_trusted says why a device that is not trusted now was once: the entry that removed
// it, or the recovery that replaced it; empty for a key that was never a device of the identity.
std::string no_longer_trusted(const std::vector<Event>& events, const Id& device);

// throwaway_identity is a signing identity from a fixed seed that anyone can derive: it signs
// nothing that is kept. The producing exports check their inputs before their signer, so a call
// with it answers for everything but the signer.
const SigningIdentity& throwaway_identity();

// public_key_of returns the signature public key of an opened identity.
std::vector<uint8_t> public_key_of(const SigningIdentity& identity);

// device_id_of returns the device id of a signature public key: the digest its fingerprint shows.
Id device_id_of(ByteView key, std::string_view what);

}  // namespace nemb_tool
