#include "nemb-identity/epoch_chain.h"

#include <algorithm>
#include <limits>

#include "nemb-crypto/wrap/sha2.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/decode_strict.h"

namespace nemb::identity {
namespace {

using format::CborReader;

constexpr uint64_t kEpochItemCount = 3;
// An epoch takes at least 4 bytes (a 1-byte head, index, empty key and, by far the most, its
// hash), so a declared count cannot reserve more epochs than a quarter of the input length.
constexpr size_t kReserveDivisor = 4;

// ChainFailure is the decode error that decode_strict works with: every failure of its own is
// MalformedChain.
struct ChainFailure {
  IdentityError error;
  explicit ChainFailure(format::DecodeFailure) : error(IdentityError::malformed_chain()) {}
  explicit ChainFailure(IdentityError e) : error(e) {}
};

Failure<ChainFailure> malformed() { return fail(ChainFailure(IdentityError::malformed_chain())); }

Result<EpochChain, ChainFailure> read_chain(CborReader& reader, size_t input_size) {
  const auto head = reader.read_array_header();
  if (!head || head->indefinite) {
    return malformed();
  }
  if (head->count > kMaxEpochs) {
    return fail(ChainFailure(IdentityError::of(IdentityErrorKind::TooManyEpochs, head->count)));
  }
  const auto count = static_cast<size_t>(head->count);
  EpochChain chain;
  chain.reserve(std::min(count, input_size / kReserveDivisor));
  for (size_t i = 0; i < count; ++i) {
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
    chain.push_back(std::move(epoch));
  }
  return chain;
}

}  // namespace

Result<EpochChain, IdentityError> decode_chain(ByteView bytes) {
  constexpr format::DecodeLimits kAnySize{0, std::numeric_limits<size_t>::max()};
  auto decoded = format::decode_strict(
      bytes, kAnySize, [&](CborReader& reader) { return read_chain(reader, bytes.size()); },
      [](const EpochChain& chain) { return encode_chain(chain); });
  if (!decoded) {
    return fail(decoded.error().error);
  }
  return std::move(*decoded);
}

std::optional<Bytes> encode_chain(std::span<const Epoch> chain) {
  if (chain.size() > kMaxEpochs) {
    return std::nullopt;
  }
  size_t size = 9;
  for (const Epoch& epoch : chain) {
    size = checked_add(size, epoch.public_key.size() + kEpochHashSize + 24);
  }
  format::CborWriter writer(size);
  writer.write_array_header(chain.size());
  for (const Epoch& epoch : chain) {
    writer.write_array_header(kEpochItemCount);
    writer.write_uint(epoch.index);
    writer.write_bytes(epoch.public_key);
    writer.write_bytes(epoch.epoch_hash);
  }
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
