// Epoch chains: a list of epoch public keys (1216 bytes each, the size of a recipient public key)
// in which every epoch's hash commits to the hash of the epoch before it, so the list can only
// grow at its end.
//
//   chain = array(N) of epochs, N ≤ 1,000,000
//   epoch = array(3): index, public key (byte string), epoch hash (32-byte string)
//   hash of epoch i = SHA-256("NEMB/0.6 epoch chain" ‖ prev ‖ be64(i) ‖ be64(len(key)) ‖ key),
//                     prev = hash of epoch i-1, 32 zero bytes for epoch 0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/identity_error.h"

namespace nemb::identity {

constexpr size_t kMaxEpochs = 1000000;
// The largest chain the exports take (16 MiB, inclusive), and so the largest a producer writes.
constexpr size_t kMaxChainSize = size_t{16} * 1024 * 1024;
constexpr size_t kEpochKeySize = 1216;
constexpr size_t kEpochHashSize = 32;
constexpr std::string_view kEpochChainLabel = "NEMB/0.6 epoch chain";

using EpochHash = std::array<uint8_t, kEpochHashSize>;

// Epoch is one decoded epoch. The key has any length after decoding; verification requires 1216.
struct Epoch {
  uint64_t index = 0;
  Bytes public_key;
  EpochHash epoch_hash{};

  bool operator==(const Epoch&) const = default;
};

using EpochChain = std::vector<Epoch>;

// decode_chain reads a chain strictly: the outer array's definite count N (above 1,000,000 fails
// with TooManyEpochs carrying N), then N arrays of exactly 3 items (an unsigned index, a byte
// string key, a 32-byte hash); the input must then be consumed and equal, byte for byte, to
// encode_chain of what was read, which is checked epoch by epoch as they are read. Every other
// failure is MalformedChain. Room for at most min(N, input length / 4) epochs is reserved up
// front. The input size is not limited here.
[[nodiscard]] Result<EpochChain, IdentityError> decode_chain(ByteView bytes);

// encode_chain writes the canonical form of a chain; it refuses (nothing) more than 1,000,000
// epochs.
std::optional<Bytes> encode_chain(std::span<const Epoch> chain);

// encode_chain_head writes the outer head of a chain of `count` epochs, and encode_epoch one
// epoch's canonical form (0x83, the index, the key, the hash): a chain's encoding is its head
// followed by its epochs' encodings.
Bytes encode_chain_head(size_t count);
Bytes encode_epoch(const Epoch& epoch);

// epoch_hash returns SHA-256("NEMB/0.6 epoch chain" ‖ prev ‖ be64(index) ‖ be64(len(key)) ‖ key).
// The key is hashed as bytes; nothing else is checked on it.
EpochHash epoch_hash(const EpochHash& prev, uint64_t index, ByteView public_key);

// verify_chain checks every epoch in order: its index must equal its position
// (EpochIndexMismatch carrying both), its key must be 1216 bytes (EpochKeyLength carrying the
// position and the stored length), and its stored hash must equal epoch_hash over the previous
// epoch's stored hash (EpochHashMismatch carrying the position). An empty chain verifies.
[[nodiscard]] Status<IdentityError> verify_chain(std::span<const Epoch> chain);

}  // namespace nemb::identity
