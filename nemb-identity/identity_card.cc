#include "nemb-identity/identity_card.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"

namespace nemb::identity {
namespace {

constexpr uint64_t kPieceCount = 4;  // the log, the two bindings and the chain

Failure<IdentityError> malformed() {
  return fail(IdentityError::of(IdentityErrorKind::MalformedCard));
}

Failure<IdentityError> piece_size(CardKey key) {
  return fail(IdentityError::of(IdentityErrorKind::CardPieceSize, static_cast<uint64_t>(key)));
}

// within_limit says whether a piece has a size its key allows.
bool within_limit(CardKey key, size_t size) {
  switch (key) {
    case CardKey::Log:
      return size <= kMaxLogSize;
    case CardKey::RecoveryBinding:
      return size == kRecoveryBindingSize;
    case CardKey::Chain:
      return size <= kMaxChainSize;
    case CardKey::EpochBinding:
      return size == kEpochBindingSize;
    case CardKey::Proof:
      return size >= 1 && size <= kMaxCardProofSize;
    case CardKey::Version:
      break;
  }
  fault("within_limit of a key that holds no piece");
}

// read_piece reads the entry `key` => bytes and checks the piece's size.
Result<ByteView, IdentityError> read_piece(format::CborReader& reader, CardKey key) {
  if (!reader.expect_key(static_cast<uint8_t>(key))) {
    return malformed();
  }
  const auto piece = reader.read_bytes();
  if (!piece) {
    return malformed();
  }
  if (!within_limit(key, piece->size())) {
    return piece_size(key);
  }
  return *piece;
}

bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

Result<IdentityCard, IdentityError> decode_identity_card(ByteView bytes) {
  if (bytes.size() > kMaxIdentityCardSize) {
    return malformed();
  }
  format::CborReader reader(bytes);
  const auto head = reader.read_map_header();
  if (!head || head->indefinite) {
    return malformed();
  }
  // The version comes first, so that a card of another version is named as such whatever its
  // layout.
  if (head->count < 1 || !reader.expect_key(static_cast<uint8_t>(CardKey::Version))) {
    return malformed();
  }
  const auto version = reader.read_u64();
  if (!version) {
    return malformed();
  }
  if (*version != kIdentityCardVersion) {
    return fail(IdentityError::of(IdentityErrorKind::CardVersion, *version));
  }
  if (head->count != 1 + kPieceCount && head->count != 2 + kPieceCount) {
    return malformed();
  }
  IdentityCard card;
  for (const auto& [key, piece] : {std::pair{CardKey::Log, &card.log},
                                   std::pair{CardKey::RecoveryBinding, &card.recovery_binding},
                                   std::pair{CardKey::Chain, &card.chain},
                                   std::pair{CardKey::EpochBinding, &card.epoch_binding}}) {
    auto read = read_piece(reader, key);
    if (!read) {
      return fail(read.error());
    }
    *piece = *read;
  }
  if (head->count == 2 + kPieceCount) {
    auto proof = read_piece(reader, CardKey::Proof);
    if (!proof) {
      return fail(proof.error());
    }
    card.proof = *proof;
  }
  if (!reader.at_end()) {
    return malformed();  // trailing bytes
  }
  // Every head must be the one the writer writes; the pieces are the input's own bytes.
  const auto encoded = encode_identity_card(card);
  if (!encoded || !same_bytes(*encoded, bytes)) {
    return malformed();
  }
  return card;
}

Result<Bytes, IdentityError> encode_identity_card(const IdentityCard& card) {
  const auto fits = [](CardKey key, ByteView piece) { return within_limit(key, piece.size()); };
  for (const auto& [key, piece] : {std::pair{CardKey::Log, card.log},
                                   std::pair{CardKey::RecoveryBinding, card.recovery_binding},
                                   std::pair{CardKey::Chain, card.chain},
                                   std::pair{CardKey::EpochBinding, card.epoch_binding}}) {
    if (!fits(key, piece)) {
      return piece_size(key);
    }
  }
  if (card.proof && !fits(CardKey::Proof, *card.proof)) {
    return piece_size(CardKey::Proof);
  }
  // Five heads of at most 5 bytes and five keys, besides the map head and the version.
  constexpr size_t kHeads = 3 + 6 * 6;
  const size_t size = kHeads + card.log.size() + card.recovery_binding.size() + card.chain.size() +
                      card.epoch_binding.size() + (card.proof ? card.proof->size() : 0);
  format::CborWriter writer(size);
  writer.write_map_header(card.proof ? 2 + kPieceCount : 1 + kPieceCount);
  writer.write_uint(static_cast<uint64_t>(CardKey::Version));
  writer.write_uint(kIdentityCardVersion);
  writer.write_uint(static_cast<uint64_t>(CardKey::Log));
  writer.write_bytes(card.log);
  writer.write_uint(static_cast<uint64_t>(CardKey::RecoveryBinding));
  writer.write_bytes(card.recovery_binding);
  writer.write_uint(static_cast<uint64_t>(CardKey::Chain));
  writer.write_bytes(card.chain);
  writer.write_uint(static_cast<uint64_t>(CardKey::EpochBinding));
  writer.write_bytes(card.epoch_binding);
  if (card.proof) {
    writer.write_uint(static_cast<uint64_t>(CardKey::Proof));
    writer.write_bytes(*card.proof);
  }
  return std::move(writer).take();
}

}  // namespace nemb::identity
