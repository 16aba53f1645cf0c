// Identity cards: the one file that carries what a sender needs to encrypt to a person: the
// identity log, its recovery binding, the epoch chain and the epoch binding, each as a byte string
// holding exactly the bytes of its own format, so that any reader of those formats can check a
// piece taken out of a card. A card may carry a fifth piece, a c2sp.org/tlog-proof@v1 text that
// a transparency log published the card's state; the card only carries it.
//
//   card = map(5), or map(6) with a proof, keys in ascending order:
//            0 => 1                          version (uint)
//            1 => bytes(0 .. 16 MiB)         identity log
//            2 => bytes(5389)                recovery binding
//            3 => bytes(0 .. 16 MiB)         epoch chain
//            4 => bytes(3509)                epoch binding
//            5 => bytes(1 .. 205010)         tlog proof (absent in a card made without one)
//   every head in its shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"

namespace nemb::identity {

constexpr uint64_t kIdentityCardVersion = 1;

// The keys of the card's pieces; CardPieceSize carries the key of the piece it is about.
enum class CardKey : uint8_t {
  Version = 0,
  Log = 1,
  RecoveryBinding = 2,
  Chain = 3,
  EpochBinding = 4,
  Proof = 5,
};

// The largest tlog proof a card carries: the longest c2sp.org/tlog-proof@v1 text the
// transparency log writes and reads (its header, the longest extra line, the index, 64 hash lines
// and the largest checkpoint). nemb-ffi holds the two limits equal.
constexpr size_t kMaxCardProofSize = 205010;

// kMaxIdentityCardSize is the largest card: every piece at its limit, with its key and head.
constexpr size_t kMaxIdentityCardSize = 1 + (1 + 1) + (1 + 5 + kMaxLogSize) +
                                        (1 + 3 + kRecoveryBindingSize) + (1 + 5 + kMaxChainSize) +
                                        (1 + 3 + kEpochBindingSize) + (1 + 5 + kMaxCardProofSize);
static_assert(kMaxIdentityCardSize == 33768369);

// IdentityCard holds a card's pieces as views into the bytes it was read from (or that the
// caller keeps while it is encoded). Reading checks the layout and each piece's size, nothing of
// what the pieces say.
struct IdentityCard {
  ByteView log;
  ByteView recovery_binding;
  ByteView chain;
  ByteView epoch_binding;
  std::optional<ByteView> proof;
};

// decode_identity_card reads a card strictly: a definite map of 5 or 6 entries whose first key is
// 0 with the version 1 (another version is CardVersion carrying it), then the keys 1 to 4 (and 5
// in a map of 6), each with a byte string; a log or chain over 16 MiB, a recovery binding other
// than 5389 bytes, an epoch binding other than 3509 bytes, or a proof that is empty or over
// kMaxCardProofSize is CardPieceSize carrying the piece's key. The input must then be consumed
// and equal, byte for byte, to encode_identity_card of what was read; every other failure is
// MalformedCard. An input over kMaxIdentityCardSize is MalformedCard before it is read.
[[nodiscard]] Result<IdentityCard, IdentityError> decode_identity_card(ByteView bytes);

// encode_identity_card writes a card's canonical form. It refuses a piece outside its size limit
// (CardPieceSize carrying the piece's key), so that it never writes a card its reader refuses.
[[nodiscard]] Result<Bytes, IdentityError> encode_identity_card(const IdentityCard& card);

}  // namespace nemb::identity
