// Identity cards and epochs (cards.cc): what a sender needs to encrypt to an identity, opened
// against the identity id the sender pinned, and what its owner needs to make cards and new
// epochs. The library checks and builds every piece; the tool reads and writes the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nemb.h"

#include "bytes.h"
#include "identities.h"

namespace nemb_tool {

// CardPieces is what nemb_identity_card_pieces gives of a card that verified: the identity id it
// names (its own claim, until it is compared with a pinned one) and its pieces; `proof` is empty
// for a card without one.
struct CardPieces {
  Id identity;
  Buffer log;
  Buffer recovery_binding;
  Buffer chain;
  Buffer epoch_binding;
  Buffer proof;
};

// card_failure says why a card's pieces do not verify together, from the library's reason: placed
// where it names a piece, an entry or an epoch, and in words where its text speaks of log entries.
std::string card_failure(const NembDetail& detail, int32_t code);

// read_card_pieces reads the pieces of a card whose pieces verify together, ending the command
// with "<name> is ..." when they do not.
void read_card_pieces(ByteView card, const std::string& name, CardPieces& out);

// OpenedCard is a card that opened against a pinned identity id: the newest epoch's recipient key,
// which a container for the identity is encrypted to.
struct OpenedCard {
  std::string name;  // the card's file, as messages show it
  Id identity;       // the pinned id it opened against
  uint64_t epoch = 0;
  std::vector<uint8_t> key;
  std::string fingerprint;  // the key's encryption fingerprint
};

// open_card opens `card` against the pinned `identity` (nemb_identity_card_open), ending the
// command with "refusing the card <name>: <why>" when it does not open; `pinned` says where the id
// came from ("given with --id").
OpenedCard open_card(ByteView card, const std::string& name, const Id& identity,
                     const std::string& pinned);

// card_recipients reads and opens the cards that encrypt --to names. Each value names a card file,
// paired in order with the values of --id (the n-th card file with the n-th --id), or, where no
// such file exists, an identity pinned with nemb identity pin, whose id and card the pins file
// holds. Any card that does not open ends the command, before anything is written.
std::vector<OpenedCard> card_recipients(const std::vector<std::string>& to,
                                        const std::vector<std::string>& ids);

// to_identity_line is the line that names a card recipient: "to identity <the first 16 hex
// digits of its id> epoch <n> (<encryption fingerprint>)".
std::string to_identity_line(const OpenedCard& card);

// epoch_lines lists the epochs of a chain that verified, for showing: "epochs: <n>", then
// "epoch <i>: <encryption fingerprint>" for each (the newest ones of a very long chain).
std::vector<std::string> epoch_lines(ByteView chain);

// EpochKey is the key pair of a new epoch, drawn from a fresh seed: never derived from the
// identity's seed nor from any other key, so that deleting an epoch's key file ends access to what
// was sent to that epoch.
class EpochKey {
 public:
  EpochKey();

  ByteView public_key() const { return public_key_.view(); }
  std::string fingerprint() const;
  // seal writes the secret key, sealed under `passphrase`, as an ordinary recipient key file.
  void seal(const char* passphrase, Buffer& key_file) const;

 private:
  SecretKey key_;
  Buffer public_key_;
};

// append_epoch appends `key` to `chain` (empty for the first epoch), ending the command with the
// library's reason when it refuses; `card` names the card in messages.
void append_epoch(ByteView chain, const EpochKey& key, const std::string& card, Buffer& out);

// make_card makes the card of the pieces (nemb_identity_card_make) and checks that it opens against
// `identity` with `key` as epoch `epoch`, its newest; `what` names the card in messages.
void make_card(ByteView log, ByteView recovery_binding, ByteView chain, ByteView epoch_binding,
               ByteView proof, const Id& identity, uint64_t epoch, ByteView key,
               const std::string& what, Buffer& out);

// epoch_line is "epoch <n>: <encryption fingerprint>".
std::string epoch_line(uint64_t epoch, const std::string& fingerprint);

}  // namespace nemb_tool
