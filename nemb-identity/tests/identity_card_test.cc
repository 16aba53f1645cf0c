// Identity cards: the layout, byte for byte, and the strict reader's refusals. The card reader
// checks only the form and each piece's size; what the pieces say is checked by the openings.
#include "nemb-identity/identity_card.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::from_hex;
using nemb::test::Hex;

std::string kind_name(const IdentityError& error) {
  return std::string(identity_error_name(error.kind));
}

// Pieces of the right sizes whose bytes name them; the reader looks at nothing else.
struct Pieces {
  Bytes log = Bytes(300, 0x11);
  Bytes recovery_binding = Bytes(kRecoveryBindingSize, 0x22);
  Bytes chain = Bytes(30, 0x33);
  Bytes epoch_binding = Bytes(kEpochBindingSize, 0x44);
  Bytes proof = Bytes(100, 0x55);

  IdentityCard card(bool with_proof) const {
    IdentityCard c{log, recovery_binding, chain, epoch_binding, std::nullopt};
    if (with_proof) {
      c.proof = ByteView(proof);
    }
    return c;
  }
};

Bytes encoded(const IdentityCard& card) {
  const auto bytes = encode_identity_card(card);
  EXPECT_TRUE(bytes.ok()) << kind_name(bytes.error());
  return bytes.ok() ? *bytes : Bytes{};
}

Bytes join(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(IdentityCard, LayoutAndRoundTrip) {
  const Pieces p;
  // map(5) {0: 1, 1: log, 2: recovery binding, 3: chain, 4: epoch binding}, and map(6) with
  // 5: proof.
  const Bytes without =
      join({from_hex("a500010159012c"), p.log, from_hex("0259150d"), p.recovery_binding,
            from_hex("03581e"), p.chain, from_hex("04590db5"), p.epoch_binding});
  const Bytes with =
      join({from_hex("a6"), ByteView(without).subspan(1), from_hex("055864"), p.proof});
  for (const bool proof : {false, true}) {
    SCOPED_TRACE(proof);
    const Bytes bytes = encoded(p.card(proof));
    EXPECT_EQ(Hex(bytes), Hex(proof ? with : without));
    const auto card = decode_identity_card(bytes);
    ASSERT_TRUE(card.ok()) << kind_name(card.error());
    EXPECT_EQ(Hex(card->log), Hex(p.log));
    EXPECT_EQ(Hex(card->recovery_binding), Hex(p.recovery_binding));
    EXPECT_EQ(Hex(card->chain), Hex(p.chain));
    EXPECT_EQ(Hex(card->epoch_binding), Hex(p.epoch_binding));
    ASSERT_EQ(card->proof.has_value(), proof);
    if (proof) {
      EXPECT_EQ(Hex(*card->proof), Hex(p.proof));
    }
    // The pieces are views into the card, not copies.
    EXPECT_EQ(card->log.data(), bytes.data() + 7);
  }
}

TEST(IdentityCard, StrictReading) {
  const Pieces p;
  const Bytes card = encoded(p.card(false));
  const Bytes with_proof = encoded(p.card(true));
  const auto changed = [](Bytes bytes, size_t at, std::initializer_list<uint8_t> replacement,
                          size_t removed = 1) {
    bytes.erase(bytes.begin() + static_cast<long>(at),
                bytes.begin() + static_cast<long>(at + removed));
    bytes.insert(bytes.begin() + static_cast<long>(at), replacement);
    return bytes;
  };
  // Offsets in `card`: the map head, the version's key and value, the log's key and head.
  constexpr size_t kLogHead = 4;
  const size_t binding_head = 7 + p.log.size() + 1;
  Bytes trailing = card;
  trailing.push_back(0);
  Bytes other_layout = card;
  other_layout[0] = 0xA3;  // three entries, read after the version

  // A card built by hand, every byte string with a 4-byte length: the writer refuses pieces outside
  // their limits.
  const auto with_piece = [&](const std::function<void(Pieces&)>& edit) {
    Pieces q;
    edit(q);
    ByteWriter out;
    out.append(from_hex("a60001"));
    uint8_t key = 1;
    for (const Bytes* piece : {&q.log, &q.recovery_binding, &q.chain, &q.epoch_binding, &q.proof}) {
      out.append_u8(key++);
      out.append_u8(0x5A);
      out.append_be32(static_cast<uint32_t>(piece->size()));
      out.append(*piece);
    }
    return std::move(out).take();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    IdentityError expected;
  };
  const IdentityError malformed = IdentityError::of(IdentityErrorKind::MalformedCard);
  const auto piece_size = [](CardKey key) {
    return IdentityError::of(IdentityErrorKind::CardPieceSize, static_cast<uint64_t>(key));
  };
  const std::vector<Case> cases = {
      {"no bytes", {}, malformed},
      {"a trailing byte", trailing, malformed},
      {"an array instead of the map", changed(card, 0, {0x85}), malformed},
      {"an indefinite map", changed(card, 0, {0xBF}), malformed},
      {"a map head that is not the shortest", changed(card, 0, {0xB8, 0x05}), malformed},
      {"a version that is not the shortest", changed(card, 2, {0x18, 0x01}), malformed},
      {"version 2", changed(card, 2, {0x02}), IdentityError::of(IdentityErrorKind::CardVersion, 2)},
      {"version 0 of another layout", changed(other_layout, 2, {0x00}),
       IdentityError::of(IdentityErrorKind::CardVersion, 0)},
      {"a map of 3 entries", other_layout, malformed},
      {"a map of 6 without a proof", changed(card, 0, {0xA6}), malformed},
      {"a map of 5 with a proof", changed(with_proof, 0, {0xA5}), malformed},
      {"a log head that is not the shortest", changed(card, kLogHead, {0x5A, 0, 0, 1, 0x2C}, 3),
       malformed},
      {"the log as text", changed(card, kLogHead, {0x79}), malformed},
      {"another key for the log", changed(card, 3, {0x02}), malformed},
      {"a recovery binding of 5388 bytes", changed(card, binding_head, {0x59, 0x15, 0x0C}, 3),
       piece_size(CardKey::RecoveryBinding)},
      {"a log over 16 MiB", with_piece([](Pieces& q) { q.log.resize(kMaxLogSize + 1); }),
       piece_size(CardKey::Log)},
      {"a chain over 16 MiB", with_piece([](Pieces& q) { q.chain.resize(kMaxChainSize + 1); }),
       piece_size(CardKey::Chain)},
      {"an epoch binding of 3510 bytes",
       with_piece([](Pieces& q) { q.epoch_binding.push_back(0); }),
       piece_size(CardKey::EpochBinding)},
      {"an empty proof", with_piece([](Pieces& q) { q.proof.clear(); }),
       piece_size(CardKey::Proof)},
      {"a proof one byte over its limit",
       with_piece([](Pieces& q) { q.proof.resize(kMaxCardProofSize + 1); }),
       piece_size(CardKey::Proof)},
      {"pieces at their limits, heads not the shortest", with_piece([](Pieces& q) {
         q.log.resize(kMaxLogSize);
         q.proof.resize(kMaxCardProofSize);
       }),
       malformed},
      {"more than the largest card", Bytes(kMaxIdentityCardSize + 1, 0xA5), malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_identity_card(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), c.expected) << kind_name(decoded.error());
  }
  for (size_t size = 0; size < with_proof.size(); ++size) {
    EXPECT_FALSE(decode_identity_card(ByteView(with_proof).first(size)).ok()) << size;
  }
}

// Every piece at its limit makes the largest card, which is read; the writer refuses what the
// reader would.
TEST(IdentityCard, Limits) {
  Pieces p;
  p.log.resize(kMaxLogSize);
  p.chain.resize(kMaxChainSize);
  p.proof.resize(kMaxCardProofSize);
  const Bytes largest = encoded(p.card(true));
  EXPECT_EQ(largest.size(), kMaxIdentityCardSize);
  EXPECT_TRUE(decode_identity_card(largest).ok());

  Pieces q;
  q.recovery_binding.pop_back();
  const auto refused = encode_identity_card(q.card(false));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), IdentityError::of(IdentityErrorKind::CardPieceSize,
                                               static_cast<uint64_t>(CardKey::RecoveryBinding)));
  Pieces r;
  r.proof.clear();
  EXPECT_FALSE(encode_identity_card(r.card(true)).ok());
}

}  // namespace
}  // namespace nemb::identity
