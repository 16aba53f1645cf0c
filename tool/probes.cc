#include "probes.h"

#include <cstring>

#include "nemb.h"

#include "failure.h"

namespace nemb_tool {

namespace {

Bytes signature_key_from(uint8_t fill) {
  uint8_t seed[NEMB_SEED_BYTES];
  std::memset(seed, fill, sizeof seed);
  NembSigningIdentity* raw = nullptr;
  check(nemb_signing_identity_open(seed, sizeof seed, nullptr, &raw), "cannot make a key");
  const SigningIdentity identity(raw);
  Buffer public_key;
  check(nemb_signing_identity_public(identity.get(), public_key.out()), "cannot make a key");
  return Bytes(public_key.view());
}

// A second throwaway key, for the one case where the first is the key being asked about.
const Bytes& other_throwaway_signature_key() {
  static const Bytes kKey = signature_key_from(1);
  return kKey;
}

// CborCursor walks the heads of CBOR items of definite length, far enough to find where an item
// ends; it checks nothing else, and whatever it finds is handed to the library, which does.
struct CborCursor {
  ByteView data;
  size_t pos = 0;

  // head reads one head: its major type and its argument.
  bool head(uint8_t& major, uint64_t& argument) {
    if (pos >= data.size()) {
      return false;
    }
    const uint8_t initial = data[pos++];
    major = static_cast<uint8_t>(initial >> 5);
    const uint8_t info = initial & 0x1f;
    if (info < 24) {
      argument = info;
      return true;
    }
    if (info > 27) {
      return false;
    }
    const size_t size = size_t{1} << (info - 24);
    if (size > data.size() - pos) {
      return false;
    }
    argument = 0;
    for (size_t i = 0; i < size; ++i) {
      argument = (argument << 8) | data[pos++];
    }
    return true;
  }

  // skip_item passes over one unsigned integer, byte string or text string.
  bool skip_item() {
    uint8_t major = 0;
    uint64_t argument = 0;
    if (!head(major, argument)) {
      return false;
    }
    if (major == 0) {
      return true;
    }
    if ((major != 2 && major != 3) || argument > data.size() - pos) {
      return false;
    }
    pos += static_cast<size_t>(argument);
    return true;
  }
};

// The items of an identity log entry: seq, kind, payload, label, signer, link, signature.
constexpr int kEntryItems = 7;

}  // namespace

const Bytes& throwaway_signature_key() {
  static const Bytes kKey = signature_key_from(0);
  return kKey;
}

std::optional<std::vector<uint8_t>> identity_id_of(ByteView log) {
  // log = array(N) ‖ entry 0 ‖ ...; entry = array(6 or 7) ‖ seven items
  CborCursor cursor{log};
  uint8_t major = 0;
  uint64_t count = 0;
  if (!cursor.head(major, count) || major != 4 || count == 0) {
    return std::nullopt;
  }
  const size_t start = cursor.pos;
  if (!cursor.head(major, count) || major != 4) {
    return std::nullopt;
  }
  for (int i = 0; i < kEntryItems; ++i) {
    if (!cursor.skip_item()) {
      return std::nullopt;
    }
  }
  // The first entry as a log of its own: array(1) ‖ entry 0. A log of one Create entry verifies
  // with any recovery key, and its head is the entry's link hash.
  std::vector<uint8_t> first{0x81};
  first.insert(first.end(), log.begin() + static_cast<std::ptrdiff_t>(start),
               log.begin() + static_cast<std::ptrdiff_t>(cursor.pos));
  const Bytes& key = throwaway_signature_key();
  Buffer head;
  if (nemb_identity_head(first.data(), first.size(), key.data(), key.size(), head.out()) !=
          NEMB_OK ||
      head.size() != NEMB_HASH_BYTES) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(head.data(), head.data() + head.size());
}

bool log_has_recovery(ByteView log, ByteView recovery_key) {
  const Bytes& first = throwaway_signature_key();
  const bool is_first = recovery_key.size() == first.size() &&
                        std::memcmp(recovery_key.data(), first.data(), first.size()) == 0;
  const Bytes& other = is_first ? other_throwaway_signature_key() : first;
  uint64_t devices = 0;
  const int32_t code =
      nemb_identity_verify(log.data(), log.size(), other.data(), other.size(), &devices);
  if (code == NEMB_ERR_AUTHENTICATION) {
    return true;
  }
  check(code, "cannot replay the identity log");
  return false;
}

}  // namespace nemb_tool
