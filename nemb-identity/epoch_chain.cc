#include "nemb-identity/epoch_chain.h"

#include <algorithm>

#include "nemb-crypto/wrap/sha2.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"

namespace nemb::identity {
namespace {

using format::CborReader;

constexpr uint64_t kEpochItemCount = 3;
// An epoch takes at least 4 bytes (a 1-byte head, index, empty key and, by far the most, its
// hash), so a declared count cannot reserve more epochs than a quarter of the input length.
constexpr size_t kReserveDivisor = 4;

Failure<IdentityError> malformed() { return fail(IdentityError::malformed_chain()); }

// write_epoch writes one epoch's canonical form: 0x83, the index, the key and the hash as byte
// strings, every head in the shortest form.
void write_epoch(format::CborWriter& writer, const Epoch& epoch) {
  writer.write_array_header(kEpochItemCount);
  writer.write_uint(epoch.index);
  writer.write_bytes(epoch.public_key);
  writer.write_bytes(epoch.epoch_hash);
}

// kEpochHeadsSize bounds the heads of one epoch: 1 + 9 (index) + 9 (key) + 2 (hash).
constexpr size_t kEpochHeadsSize = 21;

bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<EpochChain, IdentityError> decode_chain(ByteView bytes) {
  CborReader reader(bytes);
  const auto head = reader.read_array_header();
  if (!head || head->indefinite) {
    return malformed();
  }
  if (head->count > kMaxEpochs) {
    return fail(IdentityError::of(IdentityErrorKind::TooManyEpochs, head->count));
  }
  const auto count = static_cast<size_t>(head->count);
  // The canonical check runs piece by piece, as the pieces are read: the outer head, then each
  // epoch compared with the bytes it was read from. Together the pieces are the whole re-encoding,
  // so this is the check of the re-encoded chain against the input without a second copy of it.
  // A difference fails only once reading has succeeded; every failure is MalformedChain anyway.
  format::CborWriter outer;
  outer.write_array_header(count);
  bool canonical = same_bytes(outer.view(), bytes.first(reader.position()));

  EpochChain chain;
  chain.reserve(std::min(count, bytes.size() / kReserveDivisor));
  for (size_t i = 0; i < count; ++i) {
    const size_t start = reader.position();
    const auto epoch_head = reader.read_array_header();
    if (!epoch_head || epoch_head->indefinite || epoch_head->count != kEpochItemCount) {
      return malformed();
    }
    Epoch epoch;
    const auto index = reader.read_u64();
    if (!index) {
      return malformed();
    }
    const auto key = reader.read_bytes();
    if (!key) {
      return malformed();
    }
    const auto hash = reader.read_bytes();
    if (!hash || hash->size() != kEpochHashSize) {
      return malformed();
    }
    epoch.index = *index;
    epoch.public_key.assign(key->begin(), key->end());
    std::copy(hash->begin(), hash->end(), epoch.epoch_hash.begin());
    if (canonical) {
      format::CborWriter written(epoch.public_key.size() + kEpochHashSize + kEpochHeadsSize);
      write_epoch(written, epoch);
      canonical = same_bytes(written.view(), bytes.subspan(start, reader.position() - start));
    }
    chain.push_back(std::move(epoch));
  }
  if (!reader.at_end() || !canonical) {
    return malformed();  // trailing bytes, or another form of the decoded value
  }
  return chain;
}

std::optional<Bytes> encode_chain(std::span<const Epoch> chain) {
  if (chain.size() > kMaxEpochs) {
    return std::nullopt;
  }
  size_t size = 9;
  for (const Epoch& epoch : chain) {
    size = checked_add(size, epoch.public_key.size() + kEpochHashSize + kEpochHeadsSize);
  }
  format::CborWriter writer(size);
  writer.write_array_header(chain.size());
  for (const Epoch& epoch : chain) {
    write_epoch(writer, epoch);
  }
  return std::move(writer).take();
}

Bytes encode_chain_head(size_t count) {
  format::CborWriter writer;
  writer.write_array_header(count);
  return std::move(writer).take();
}

Bytes encode_epoch(const Epoch& epoch) {
  format::CborWriter writer(epoch.public_key.size() + kEpochHashSize + kEpochHeadsSize);
  write_epoch(writer, epoch);
  return std::move(writer).take();
}

EpochHash epoch_hash(const EpochHash& prev, uint64_t index, ByteView public_key) {
  // SHA-256(label ‖ prev ‖ be64(index) ‖ be64(len(key)) ‖ key)
  uint8_t numbers[16];
  store_be64(numbers, index);
  store_be64(numbers + 8, public_key.size());
  crypto::Sha256 hash;
  hash.update(as_bytes(kEpochChainLabel));
  hash.update(prev);
  hash.update(numbers);
  hash.update(public_key);
  return hash.finish();
}

Status<IdentityError> verify_chain(std::span<const Epoch> chain) {
  EpochHash prev{};
  for (size_t i = 0; i < chain.size(); ++i) {
    const Epoch& epoch = chain[i];
    if (epoch.index != i) {
      return fail(IdentityError::of(IdentityErrorKind::EpochIndexMismatch, i, epoch.index));
    }
    if (epoch.public_key.size() != kEpochKeySize) {
      return fail(IdentityError::of(IdentityErrorKind::EpochKeyLength, i, epoch.public_key.size()));
    }
    if (epoch_hash(prev, i, epoch.public_key) != epoch.epoch_hash) {
      return fail(IdentityError::of(IdentityErrorKind::EpochHashMismatch, i));
    }
    prev = epoch.epoch_hash;
  }
  return ok_status();
}

}  // namespace nemb::identity
