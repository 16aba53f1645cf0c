#include "nemb-identity/identity_log.h"

#include <algorithm>

#include "nemb-base/utf8.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"

namespace nemb::identity {
namespace {

using format::CborReader;

constexpr uint8_t kShortItemCount = 6;
constexpr uint8_t kFullItemCount = 7;
constexpr size_t kRemovePayloadSize = kDeviceIdSize;
// The smallest possible entry takes far more than this many bytes; the reservation divides the
// input length by it so that a declared count cannot reserve more than the input can hold.
constexpr size_t kReserveDivisor = 8;

Failure<IdentityError> malformed() { return fail(IdentityError::malformed_log()); }

bool is_event_kind(uint8_t value) {
  return value >= static_cast<uint8_t>(EventKind::Create) &&
         value <= static_cast<uint8_t>(EventKind::Recover);
}

// read_fixed reads a byte string of exactly N bytes into `out`.
template <size_t N>
bool read_fixed(CborReader& reader, std::array<uint8_t, N>& out) {
  const auto bytes = reader.read_bytes();
  if (!bytes || bytes->size() != N) {
    return false;
  }
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

// read_entry reads one entry. `item_count` is the count the log's earlier entries declared, or 0
// before the first entry, which sets it.
Result<IdentityEntry, IdentityError> read_entry(CborReader& reader, uint8_t& item_count) {
  const auto head = reader.read_array_header();
  if (!head || head->indefinite ||
      (head->count != kShortItemCount && head->count != kFullItemCount)) {
    return malformed();
  }
  const auto declared = static_cast<uint8_t>(head->count);
  if (item_count != 0 && declared != item_count) {
    return malformed();
  }
  item_count = declared;

  // Seven items follow whichever count the head declared.
  IdentityEntry entry;
  const auto seq = reader.read_u64();
  if (!seq) {
    return malformed();
  }
  entry.seq = *seq;
  const auto kind = reader.read_u8();
  if (!kind || !is_event_kind(*kind)) {
    return malformed();
  }
  entry.kind = static_cast<EventKind>(*kind);
  const auto payload = reader.read_bytes();
  if (!payload) {
    return malformed();
  }
  if (entry.kind == EventKind::RemoveDevice && payload->size() != kRemovePayloadSize) {
    return malformed();
  }
  entry.payload.assign(payload->begin(), payload->end());
  const auto label = reader.read_text();
  if (!label) {
    return malformed();
  }
  if (label->size() > kMaxLabelSize) {
    return fail(IdentityError::of(IdentityErrorKind::LabelTooLong));
  }
  // A RemoveDevice label is dropped; the canonical check then refuses one that was not empty.
  if (entry.kind != EventKind::RemoveDevice) {
    entry.label = std::string(*label);
  }
  if (!read_fixed(reader, entry.signer) || !read_fixed(reader, entry.link)) {
    return malformed();
  }
  const auto signature = reader.read_bytes();
  if (!signature || signature->size() != sign::kHybridSignatureSize) {
    return malformed();
  }
  entry.signature.assign(signature->begin(), signature->end());
  return entry;
}

// entry_is_writable tells whether an entry fits the layout that write_entry produces.
bool entry_is_writable(const IdentityEntry& entry) {
  if (!is_event_kind(static_cast<uint8_t>(entry.kind)) || entry.label.size() > kMaxLabelSize ||
      !is_valid_utf8(as_bytes(entry.label)) ||
      entry.signature.size() != sign::kHybridSignatureSize) {
    return false;
  }
  return entry.kind != EventKind::RemoveDevice ||
         (entry.payload.size() == kRemovePayloadSize && entry.label.empty());
}

// write_entry writes one entry's canonical form: its head with the log's item count, then the
// seven items, every head in the shortest form.
void write_entry(format::CborWriter& writer, const IdentityEntry& entry, uint8_t item_count) {
  writer.write_array_header(item_count);
  writer.write_uint(entry.seq);
  writer.write_uint(static_cast<uint8_t>(entry.kind));
  writer.write_bytes(entry.payload);
  writer.write_text(entry.label);
  writer.write_bytes(entry.signer);
  writer.write_bytes(entry.link);
  writer.write_bytes(entry.signature);
}

size_t entry_size_estimate(const IdentityEntry& entry) {
  // Heads: 1 + 9 + 1 + 9 + 3 + 2 + 2 + 3 bytes at most.
  return entry.payload.size() + entry.label.size() + entry.signature.size() + kDeviceIdSize +
         kLinkHashSize + 32;
}

bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<IdentityLog, IdentityError> decode_log(ByteView bytes) {
  CborReader reader(bytes);
  const auto head = reader.read_array_header();
  if (!head || head->indefinite) {
    return malformed();
  }
  if (head->count > kMaxLogEntries) {
    return fail(IdentityError::of(IdentityErrorKind::TooManyEntries, head->count));
  }
  const auto count = static_cast<size_t>(head->count);
  // The canonical check runs piece by piece, as the pieces are read: the outer head, then each
  // entry compared with the bytes it was read from. Together the pieces are the whole re-encoding,
  // so this is the check of one re-encoded log against the input, without a second copy of a log
  // that may be hundreds of megabytes long. A difference is reported only after the reading steps
  // have all succeeded, so a reader failure further on still takes precedence, as it would.
  format::CborWriter outer;
  outer.write_array_header(count);
  bool canonical = same_bytes(outer.view(), bytes.first(reader.position()));

  IdentityLog log;
  log.entries.reserve(std::min(count, bytes.size() / kReserveDivisor));
  uint8_t item_count = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t start = reader.position();
    auto entry = read_entry(reader, item_count);
    if (!entry) {
      return fail(entry.error());
    }
    if (canonical) {
      format::CborWriter written(entry_size_estimate(*entry));
      write_entry(written, *entry, item_count);
      canonical = same_bytes(written.view(), bytes.subspan(start, reader.position() - start));
    }
    log.entries.push_back(std::move(*entry));
  }
  if (!reader.at_end() || !canonical) {
    return malformed();  // trailing bytes, or another form of the decoded value
  }
  // An empty log has no entry heads; it keeps the default count, which encodes the same.
  if (item_count != 0) {
    log.item_count = item_count;
  }
  return log;
}

Result<LinkHash, IdentityError> identity_id(ByteView log) {
  const auto decoded = decode_log(log);
  if (!decoded) {
    return fail(decoded.error());
  }
  if (decoded->entries.empty()) {
    return fail(IdentityError::of(IdentityErrorKind::EmptyLog));
  }
  return decoded->entries.front().link;
}

std::optional<Bytes> encode_log(const IdentityLog& log) {
  if ((log.item_count != kShortItemCount && log.item_count != kFullItemCount) ||
      log.entries.size() > kMaxLogEntries) {
    return std::nullopt;
  }
  size_t size = 9;
  for (const IdentityEntry& entry : log.entries) {
    if (!entry_is_writable(entry)) {
      return std::nullopt;
    }
    size = checked_add(size, entry_size_estimate(entry));
  }
  format::CborWriter writer(size);
  writer.write_array_header(log.entries.size());
  for (const IdentityEntry& entry : log.entries) {
    write_entry(writer, entry, log.item_count);
  }
  return std::move(writer).take();
}

Bytes encode_log_head(size_t count) {
  format::CborWriter writer(9);
  writer.write_array_header(count);
  return std::move(writer).take();
}

std::optional<Bytes> encode_entry(const IdentityEntry& entry, uint8_t item_count) {
  if ((item_count != kShortItemCount && item_count != kFullItemCount) ||
      !entry_is_writable(entry)) {
    return std::nullopt;
  }
  format::CborWriter writer(entry_size_estimate(entry));
  write_entry(writer, entry, item_count);
  return std::move(writer).take();
}

Bytes entry_message(const LinkHash& prev, const IdentityEntry& entry) {
  const bool has_label = entry.kind != EventKind::RemoveDevice;
  size_t size = checked_add(kLinkHashSize + 8 + 1 + kDeviceIdSize + 8, entry.payload.size());
  if (has_label) {
    size = checked_add(size, 8 + entry.label.size());
  }
  ByteWriter message(size);
  // prev ‖ be64(seq) ‖ kind ‖ signer ‖ be64(len(payload)) ‖ payload [‖ be64(len(label)) ‖ label]
  message.append(prev);
  message.append_be64(entry.seq);
  message.append_u8(static_cast<uint8_t>(entry.kind));
  message.append(entry.signer);
  message.append_be64(entry.payload.size());
  message.append(entry.payload);
  if (has_label) {
    message.append_be64(entry.label.size());
    message.append(entry.label);
  }
  return std::move(message).take();
}

LinkHash link_hash(ByteView message, ByteView signature) {
  // SHA-256(label ‖ be64(len(message)) ‖ message ‖ be64(len(signature)) ‖ signature)
  uint8_t length[8];
  crypto::Sha256 hash;
  hash.update(as_bytes(kLinkHashLabel));
  store_be64(length, message.size());
  hash.update(length);
  hash.update(message);
  store_be64(length, signature.size());
  hash.update(length);
  hash.update(signature);
  return hash.finish();
}

}  // namespace nemb::identity
