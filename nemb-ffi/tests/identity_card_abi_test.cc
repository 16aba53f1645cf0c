// Epochs and identity cards through the exports, as a C caller uses them: an identity made with
// the producers gets an epoch key, binds it and publishes a card; a sender opens the card with the
// pinned id and encrypts to the key it gives, which the epoch's key file decrypts; a rotation moves
// the card to the next epoch. Then every refusal, with its code and reason, leaving its outputs
// untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using nemb_abi_test::Bytes;
using nemb_abi_test::is_sentinel;
using nemb_abi_test::sentinel;
using nemb_abi_test::take;

constexpr const char* kPassphrase = "epoch key passphrase";

// Device is a signing identity opened from the raw identity seed whose 32 bytes are all `seed`.
class Device {
 public:
  explicit Device(uint8_t seed) {
    const Bytes identity_seed(NEMB_SEED_BYTES, seed);
    EXPECT_EQ(
        nemb_signing_identity_open(identity_seed.data(), identity_seed.size(), nullptr, &handle_),
        NEMB_OK);
    NembBuffer key = nemb_buffer_empty();
    EXPECT_EQ(nemb_signing_identity_public(handle_, &key), NEMB_OK);
    public_key_ = take(key);
  }
  ~Device() { nemb_signing_identity_free(handle_); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const NembSigningIdentity* handle() const { return handle_; }
  const Bytes& public_key() const { return public_key_; }

 private:
  NembSigningIdentity* handle_ = nullptr;
  Bytes public_key_;
};

// EpochKey is an epoch's key pair as an owner keeps it: a fresh recipient key sealed in a key file
// of kind recipient, and its public key.
struct EpochKey {
  Bytes file;
  Bytes public_key;
};

EpochKey new_epoch_key() {
  NembSecretKey* secret = nullptr;
  NembBuffer public_key = nemb_buffer_empty();
  EXPECT_EQ(nemb_keypair_generate(&secret, &public_key), NEMB_OK);
  NembBuffer file = nemb_buffer_empty();
  EXPECT_EQ(nemb_secret_key_protect(secret, kPassphrase, &file), NEMB_OK);
  nemb_secret_key_free(secret);
  return {take(file), take(public_key)};
}

// Result is a call's code and detail, with the bytes of its one buffer when it succeeded.
struct Result {
  int32_t code;
  NembDetail detail;
  Bytes bytes;
};

// call runs an export that writes one buffer, which a failed call must leave as it was.
Result call(const std::function<int32_t(NembBuffer*, NembDetail*)>& run) {
  NembBuffer out = sentinel();
  NembDetail detail{0xFFFF, 0xFFFF};
  Result result{run(&out, &detail), detail, {}};
  if (result.code == NEMB_OK) {
    EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_NONE));
    result.bytes = take(out);
  } else {
    EXPECT_TRUE(is_sentinel(out)) << "a failed call wrote its out-parameter";
  }
  return result;
}

Bytes ok(const Result& result) {
  EXPECT_EQ(result.code, NEMB_OK) << nemb_reason_message(result.detail.reason);
  return result.bytes;
}

Result append(const Bytes& chain, const Bytes& key) {
  return call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_epoch_chain_append(chain.data(), chain.size(), key.data(), key.size(), out, detail);
  });
}

// Opened is what nemb_identity_card_open writes.
struct Opened {
  int32_t code;
  NembDetail detail;
  Bytes public_key;
  uint64_t epoch = 0;
  uint64_t devices = 0;
};

Opened open_card(const Bytes& card, const Bytes& id) {
  NembBuffer key = sentinel();
  uint64_t epoch = 77;
  uint64_t devices = 77;
  NembDetail detail{0xFFFF, 0xFFFF};
  Opened opened{nemb_identity_card_open(card.data(), card.size(), id.data(), id.size(), &key,
                                        &epoch, &devices, &detail),
                detail,
                {},
                epoch,
                devices};
  if (opened.code == NEMB_OK) {
    opened.public_key = take(key);
  } else {
    EXPECT_TRUE(is_sentinel(key));
    EXPECT_EQ(epoch, 77u);
    EXPECT_EQ(devices, 77u);
  }
  return opened;
}

// Identity is one person's identity as its owner keeps it, with helpers for the producing exports.
class Identity {
 public:
  Identity(const Device& first, const Device& recovery) {
    log_ = ok(call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_identity_create(first.handle(), "laptop", out, detail);
    }));
    binding_ = ok(call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_recovery_binding_create(log_.data(), log_.size(), first.handle(),
                                          recovery.public_key().data(),
                                          recovery.public_key().size(), out, detail);
    }));
    id_ = Bytes(binding_.begin(), binding_.begin() + NEMB_HASH_BYTES);
  }

  const Bytes& id() const { return id_; }
  const Bytes& log() const { return log_; }
  const Bytes& binding() const { return binding_; }
  Bytes head() const {
    NembBuffer head = nemb_buffer_empty();
    EXPECT_EQ(nemb_identity_head(log_.data(), log_.size(), binding_.data() + NEMB_HASH_BYTES,
                                 NEMB_HYBRID_PUBLIC_KEY_BYTES, &head),
              NEMB_OK);
    return take(head);
  }

  void add(const Device& signer, const Device& device) {
    const Bytes request = ok(call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_device_enrolment_request(device.handle(), id_.data(), id_.size(), "phone", out,
                                           detail);
    }));
    const Bytes h = head();
    log_ = ok(call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_identity_add_device(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                      h.data(), h.size(), signer.handle(), request.data(),
                                      request.size(), out, detail);
    }));
  }

  void remove(const Device& signer, const Device& device) {
    NembBuffer fingerprint = nemb_buffer_empty();
    Bytes device_id(NEMB_HASH_BYTES);
    // The device id is the SHA-256 digest that the fingerprint of a 1984-byte key shows in hex.
    EXPECT_EQ(nemb_public_key_fingerprint(device.public_key().data(), device.public_key().size(),
                                          &fingerprint),
              NEMB_OK);
    std::string hex(reinterpret_cast<const char*>(fingerprint.data), fingerprint.len);
    nemb_buffer_free(&fingerprint);
    std::erase(hex, ' ');
    for (size_t i = 0; i < device_id.size(); ++i) {
      device_id[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    const Bytes h = head();
    log_ = ok(call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_identity_remove_device(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                         h.data(), h.size(), signer.handle(), device_id.data(),
                                         device_id.size(), out, detail);
    }));
  }

  Result bind(const Bytes& chain, const Device& device) const {
    return call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_epoch_binding_create(log_.data(), log_.size(), binding_.data(), binding_.size(),
                                       id_.data(), id_.size(), chain.data(), chain.size(),
                                       device.handle(), out, detail);
    });
  }

  Result make(const Bytes& chain, const Bytes& epoch_binding, const Bytes& proof = {}) const {
    return make_card(log_, binding_, chain, epoch_binding, proof);
  }

  static Result make_card(const Bytes& log, const Bytes& binding, const Bytes& chain,
                          const Bytes& epoch_binding, const Bytes& proof) {
    return call([&](NembBuffer* out, NembDetail* detail) {
      return nemb_identity_card_make(log.data(), log.size(), binding.data(), binding.size(),
                                     chain.data(), chain.size(), epoch_binding.data(),
                                     epoch_binding.size(), proof.data(), proof.size(), out, detail);
    });
  }

 private:
  Bytes log_, binding_, id_;
};

Bytes encrypt_to(const Bytes& public_key, const Bytes& plaintext) {
  NembBuffer container = nemb_buffer_empty();
  EXPECT_EQ(nemb_encrypt(plaintext.data(), plaintext.size(), public_key.data(), 1, nullptr, nullptr,
                         &container),
            NEMB_OK);
  return take(container);
}

// decrypt_with opens the epoch's key file with its passphrase and decrypts the container.
int32_t decrypt_with(const EpochKey& key, const Bytes& container, Bytes& plaintext) {
  NembSecretKey* secret = nullptr;
  EXPECT_EQ(nemb_secret_key_open(key.file.data(), key.file.size(), kPassphrase, &secret), NEMB_OK);
  NembBuffer out = nemb_buffer_empty();
  const int32_t code =
      nemb_decrypt(container.data(), container.size(), secret, &out, nullptr, nullptr);
  nemb_secret_key_free(secret);
  plaintext = take(out);
  return code;
}

TEST(IdentityCards, EncryptToAPersonAcrossARotation) {
  const Device laptop(41), recovery(49);
  const Identity alice(laptop, recovery);

  // Epoch 0: a fresh key pair in a key file of kind recipient, appended to a new chain and bound.
  const EpochKey key0 = new_epoch_key();
  NembKeyFileInfo info{};
  ASSERT_EQ(nemb_inspect_key_file(key0.file.data(), key0.file.size(), &info), NEMB_OK);
  EXPECT_EQ(info.kind, static_cast<uint32_t>(NEMB_KEY_FILE_RECIPIENT));
  const Bytes chain0 = ok(call([&](NembBuffer* out, NembDetail* detail) {
    return nemb_epoch_chain_append(nullptr, 0, key0.public_key.data(), key0.public_key.size(), out,
                                   detail);
  }));
  uint64_t count = 0;
  ASSERT_EQ(nemb_epoch_verify(chain0.data(), chain0.size(), &count), NEMB_OK);
  EXPECT_EQ(count, 1u);
  const Bytes binding0 = ok(alice.bind(chain0, laptop));
  ASSERT_EQ(binding0.size(), static_cast<size_t>(NEMB_EPOCH_BINDING_BYTES));
  ASSERT_EQ(nemb_epoch_verify_bound(alice.log().data(), alice.log().size(), alice.binding().data(),
                                    alice.binding().size(), alice.id().data(), alice.id().size(),
                                    chain0.data(), chain0.size(), binding0.data(), binding0.size(),
                                    &count),
            NEMB_OK);
  const Bytes card0 = ok(alice.make(chain0, binding0));

  // The sender: one call with the pinned id, then nemb_encrypt to the key it gives.
  const Opened opened0 = open_card(card0, alice.id());
  ASSERT_EQ(opened0.code, NEMB_OK) << nemb_reason_message(opened0.detail.reason);
  EXPECT_EQ(opened0.public_key, key0.public_key);
  EXPECT_EQ(opened0.epoch, 0u);
  EXPECT_EQ(opened0.devices, 1u);
  const Bytes message = nemb_abi_test::pattern(1000);
  const Bytes to_epoch0 = encrypt_to(opened0.public_key, message);
  Bytes plaintext;
  ASSERT_EQ(decrypt_with(key0, to_epoch0, plaintext), NEMB_OK);
  EXPECT_EQ(plaintext, message);

  // The rotation: epoch 1 with its own fresh key, a new binding and a new card.
  const EpochKey key1 = new_epoch_key();
  const Bytes chain1 = ok(append(chain0, key1.public_key));
  const Bytes card1 = ok(alice.make(chain1, ok(alice.bind(chain1, laptop))));
  const Opened opened1 = open_card(card1, alice.id());
  ASSERT_EQ(opened1.code, NEMB_OK) << nemb_reason_message(opened1.detail.reason);
  EXPECT_EQ(opened1.public_key, key1.public_key);
  EXPECT_EQ(opened1.epoch, 1u);
  const Bytes to_epoch1 = encrypt_to(opened1.public_key, message);
  ASSERT_EQ(decrypt_with(key1, to_epoch1, plaintext), NEMB_OK);
  EXPECT_EQ(plaintext, message);
  // Epoch 0's key opens nothing sent to epoch 1, and the keys share nothing.
  EXPECT_EQ(decrypt_with(key0, to_epoch1, plaintext), NEMB_ERR_NO_RECIPIENT);
  EXPECT_NE(key0.public_key, key1.public_key);
  // The chain keeps epoch 0's key, which nemb_epoch_public_key still gives.
  NembBuffer earlier = nemb_buffer_empty();
  ASSERT_EQ(nemb_epoch_public_key(chain1.data(), chain1.size(), 0, &earlier), NEMB_OK);
  EXPECT_EQ(take(earlier), key0.public_key);
}

// The pieces come back out of a card exactly as they went in, with the identity id, and a new
// card made from them with a proof carries the proof.
TEST(IdentityCards, PiecesAndProof) {
  const Device laptop(51), recovery(59);
  const Identity bob(laptop, recovery);
  const Bytes chain = ok(append({}, new_epoch_key().public_key));
  const Bytes binding = ok(bob.bind(chain, laptop));
  const Bytes card = ok(bob.make(chain, binding));

  struct Pieces {
    int32_t code;
    NembDetail detail;
    std::vector<Bytes> buffers;
  };
  const auto pieces_of = [](const Bytes& c) {
    std::vector<NembBuffer> out(6, sentinel());
    NembDetail detail{0xFFFF, 0xFFFF};
    Pieces p{nemb_identity_card_pieces(c.data(), c.size(), &out[0], &out[1], &out[2], &out[3],
                                       &out[4], &out[5], &detail),
             detail,
             {}};
    for (NembBuffer& b : out) {
      if (p.code == NEMB_OK) {
        p.buffers.push_back(take(b));
      } else {
        EXPECT_TRUE(is_sentinel(b));
      }
    }
    return p;
  };
  const Pieces p = pieces_of(card);
  ASSERT_EQ(p.code, NEMB_OK) << nemb_reason_message(p.detail.reason);
  EXPECT_EQ(p.buffers[0], bob.id());
  EXPECT_EQ(p.buffers[1], bob.log());
  EXPECT_EQ(p.buffers[2], bob.binding());
  EXPECT_EQ(p.buffers[3], chain);
  EXPECT_EQ(p.buffers[4], binding);
  EXPECT_TRUE(p.buffers[5].empty());

  const std::string text = "c2sp.org/tlog-proof@v1\nindex 7\n\nexample.com/log\n8\nAAAA\n";
  const Bytes proof(text.begin(), text.end());
  const Bytes with_proof =
      ok(Identity::make_card(p.buffers[1], p.buffers[2], p.buffers[3], p.buffers[4], proof));
  EXPECT_EQ(with_proof.size(), card.size() + 3 + proof.size());  // key 5, a 2-byte head, the text
  const Pieces again = pieces_of(with_proof);
  ASSERT_EQ(again.code, NEMB_OK);
  EXPECT_EQ(again.buffers[5], proof);
  EXPECT_EQ(open_card(with_proof, bob.id()).code, NEMB_OK);

  // A card that does not verify gives no pieces.
  Bytes changed = card;
  changed[card.size() - 10] ^= 1;  // in the epoch binding's signature
  const Pieces refused = pieces_of(changed);
  EXPECT_EQ(refused.code, NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(refused.detail.reason, static_cast<uint32_t>(NEMB_REASON_IDENTITY_BAD_BINDING));
}

// head_size is the size of the head of a byte string of `size` bytes.
size_t head_size(size_t size) { return size < 24 ? 1 : size < 0x100 ? 2 : size < 0x10000 ? 3 : 5; }

// card_with writes a card from its pieces with the layout nemb.h documents, for the cards that
// nemb_identity_card_make refuses to make.
Bytes card_with(const Bytes& log, const Bytes& binding, const Bytes& chain,
                const Bytes& epoch_binding) {
  Bytes out = {0xA5, 0x00, 0x01};
  uint8_t key = 1;
  for (const Bytes* piece : {&log, &binding, &chain, &epoch_binding}) {
    out.push_back(key++);
    const size_t size = piece->size();
    if (size < 24) {
      out.push_back(static_cast<uint8_t>(0x40 + size));
    } else if (size < 0x100) {
      out.insert(out.end(), {0x58, static_cast<uint8_t>(size)});
    } else if (size < 0x10000) {
      out.insert(out.end(), {0x59, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    } else {
      out.insert(out.end(),
                 {0x5A, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                  static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    }
    out.insert(out.end(), piece->begin(), piece->end());
  }
  return out;
}

// Every refusal of a card: a piece changed, another identity, another pinned id, a binding by a
// device removed since, a card that breaks its layout.
TEST(IdentityCards, OpeningRefusals) {
  const Device laptop(61), phone(62), recovery(69), mallory_laptop(63), mallory_recovery(68);
  Identity alice(laptop, recovery);
  alice.add(laptop, phone);
  const Bytes chain = ok(append({}, new_epoch_key().public_key));
  const Bytes by_phone = ok(alice.bind(chain, phone));
  const Bytes card = ok(alice.make(chain, by_phone));
  ASSERT_EQ(card_with(alice.log(), alice.binding(), chain, by_phone), card);
  const Identity mallory(mallory_laptop, mallory_recovery);
  const Bytes mallory_card = ok(mallory.make(chain, ok(mallory.bind(chain, mallory_laptop))));

  // Offsets of the pieces in the card: the map head, the version and each key and head.
  const size_t log_at = 3 + 1 + head_size(alice.log().size());
  const size_t binding_at = log_at + alice.log().size() + 1 + 3;
  const size_t chain_at = binding_at + NEMB_RECOVERY_BINDING_BYTES + 1 + head_size(chain.size());
  const size_t epoch_binding_at = chain_at + chain.size() + 1 + 3;
  ASSERT_EQ(epoch_binding_at + NEMB_EPOCH_BINDING_BYTES, card.size());
  const auto flipped = [&](size_t at) {
    Bytes bytes = card;
    bytes[at] ^= 1;
    return bytes;
  };
  Bytes other_id = alice.id();
  other_id[31] ^= 1;

  // The phone, which bound the chain, is removed afterwards: the card made before then, and one
  // of the new log with the old binding, are both refused.
  const Bytes log_with_phone = alice.log();
  alice.remove(laptop, phone);
  const Bytes stale = card_with(alice.log(), alice.binding(), chain, by_phone);
  Bytes trailing = card;
  trailing.push_back(0);
  Bytes version2 = card;
  version2[2] = 0x02;

  struct Case {
    const char* name;
    Bytes card;
    Bytes id;
    int32_t code;
    uint32_t reason;
    uint64_t position;
  };
  const std::vector<Case> cases = {
      {"a byte of the log's last signature", flipped(binding_at - 100), alice.id(),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LINK_MISMATCH, 1},
      // The log's head 0x82, the entry's 0x87, seq, kind, the key's head and 1984 bytes, the
      // label's head: "laptop" begins 1992 bytes in.
      {"a byte of the first entry's label", flipped(log_at + 1993), alice.id(),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_LINK_MISMATCH, 0},
      {"a byte of the recovery binding's signature", flipped(chain_at - 10), alice.id(),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_BINDING, 0},
      {"a byte of the epoch key", flipped(chain_at + 100), alice.id(), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND, 0},
      {"the epoch count", flipped(epoch_binding_at + 103), alice.id(), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND, 0},
      {"the epoch binding's device", flipped(epoch_binding_at + 110), alice.id(),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_UNTRUSTED_SIGNER, 0},
      {"a byte of the epoch binding's signature", flipped(card.size() - 1), alice.id(),
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_BAD_BINDING, 0},
      {"another identity's card", mallory_card, alice.id(), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_IDENTITY_MISMATCH, 0},
      {"another pinned id", card, other_id, NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH,
       0},
      {"a binding by a device removed since", stale, alice.id(), NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_UNTRUSTED_SIGNER, 0},
      {"another identity's epoch binding",
       card_with(alice.log(), alice.binding(), chain, ok(mallory.bind(chain, mallory_laptop))),
       alice.id(), NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH, 0},
      {"a trailing byte", trailing, alice.id(), NEMB_ERR_MALFORMED,
       NEMB_REASON_IDENTITY_CARD_MALFORMED, 0},
      {"version 2", version2, alice.id(), NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_CARD_VERSION, 2},
      {"a recovery binding cut short",
       card_with(alice.log(), Bytes(alice.binding().begin(), alice.binding().end() - 1), chain,
                 by_phone),
       alice.id(), NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_CARD_PIECE_SIZE, 2},
      {"an id of 31 bytes", card, Bytes(alice.id().begin(), alice.id().end() - 1),
       NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Opened opened = open_card(c.card, c.id);
    EXPECT_EQ(opened.code, c.code);
    EXPECT_EQ(opened.detail.reason, c.reason) << nemb_reason_message(opened.detail.reason);
    EXPECT_EQ(opened.detail.position, c.position);
  }
  // The card made while the phone was trusted opened then.
  EXPECT_EQ(open_card(card_with(log_with_phone, alice.binding(), chain, by_phone), alice.id()).code,
            NEMB_OK);

  // A card over the largest size is an argument error, decided before anything is read.
  NembBuffer key = sentinel();
  uint64_t epoch = 0;
  uint64_t devices = 0;
  EXPECT_EQ(nemb_identity_card_open(card.data(), size_t{NEMB_MAX_IDENTITY_CARD_BYTES} + 1,
                                    alice.id().data(), alice.id().size(), &key, &epoch, &devices,
                                    nullptr),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(is_sentinel(key));
}

// The refusals of the producing exports, each with the code a verifier gives for the same fault.
TEST(IdentityCards, ProducerRefusals) {
  const Device laptop(71), phone(72), stranger(73), recovery(79);
  Identity carol(laptop, recovery);
  carol.add(laptop, phone);
  const Bytes key = new_epoch_key().public_key;
  const Bytes chain = ok(append({}, key));
  const Bytes binding = ok(carol.bind(chain, laptop));
  Bytes low_order = key;  // an X25519 half of zeros
  std::memset(low_order.data() + NEMB_RECIPIENT_PUBLIC_KEY_BYTES - 32, 0, 32);
  Bytes trailing = chain;
  trailing.push_back(0);
  Bytes broken = chain;
  broken[10] ^= 1;  // in epoch 0's key
  Bytes other_id = carol.id();
  other_id[0] ^= 1;
  const Bytes other_chain = ok(append({}, new_epoch_key().public_key));
  const Bytes proof(NEMB_MAX_IDENTITY_CARD_PROOF_BYTES + 1, 'p');
  const Bytes longest_proof(NEMB_MAX_IDENTITY_CARD_PROOF_BYTES, 'p');

  struct Case {
    const char* name;
    int32_t code;
    uint32_t reason;
    uint64_t position;
    std::function<Result()> run;
  };
  const std::vector<Case> cases = {
      {"a key nemb_encrypt refuses", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_KEY_REFUSED, 1,
       [&] { return append(chain, low_order); }},
      {"a key of 1215 bytes", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return append(chain, Bytes(key.begin(), key.end() - 1)); }},
      {"a chain with a trailing byte", NEMB_ERR_MALFORMED, NEMB_REASON_EPOCH_MALFORMED_CHAIN, 0,
       [&] { return append(trailing, key); }},
      {"a chain whose key changed", NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_HASH_MISMATCH, 0,
       [&] { return append(broken, key); }},
      {"a chain over 16 MiB", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return append(Bytes(NEMB_MAX_LOG_BYTES + 1, 0x80), key); }},
      {"binding an empty chain", NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_CHAIN_EMPTY, 0,
       [&] { return carol.bind(Bytes{0x80}, laptop); }},
      {"binding no chain at all", NEMB_ERR_MALFORMED, NEMB_REASON_EPOCH_MALFORMED_CHAIN, 0,
       [&] { return carol.bind(Bytes{}, laptop); }},
      {"binding by a device never trusted", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_UNTRUSTED_SIGNER, 0, [&] { return carol.bind(chain, stranger); }},
      {"binding by the recovery key", NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_UNTRUSTED_SIGNER,
       0, [&] { return carol.bind(chain, recovery); }},
      {"binding a chain that does not verify", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_HASH_MISMATCH, 0, [&] { return carol.bind(broken, laptop); }},
      {"binding against another pinned id", NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH,
       0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_epoch_binding_create(carol.log().data(), carol.log().size(),
                                            carol.binding().data(), carol.binding().size(),
                                            other_id.data(), other_id.size(), chain.data(),
                                            chain.size(), laptop.handle(), out, detail);
         });
       }},
      {"a null device", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] {
         return call([&](NembBuffer* out, NembDetail* detail) {
           return nemb_epoch_binding_create(carol.log().data(), carol.log().size(),
                                            carol.binding().data(), carol.binding().size(),
                                            carol.id().data(), carol.id().size(), chain.data(),
                                            chain.size(), nullptr, out, detail);
         });
       }},
      {"a card of a chain its binding does not bind", NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_EPOCH_NOT_BOUND, 0, [&] { return carol.make(other_chain, binding); }},
      {"a card whose epoch binding is cut short", NEMB_ERR_MALFORMED,
       NEMB_REASON_EPOCH_MALFORMED_BINDING, 0,
       [&] { return carol.make(chain, Bytes(binding.begin(), binding.end() - 1)); }},
      {"a proof over its limit", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0,
       [&] { return carol.make(chain, binding, proof); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = c.run();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.detail.reason, c.reason) << nemb_reason_message(result.detail.reason);
    EXPECT_EQ(result.detail.position, c.position);
  }
  // A proof at its limit is carried.
  EXPECT_EQ(carol.make(chain, binding, longest_proof).code, NEMB_OK);
}

// Each required pointer of the new exports, left null, is an argument error with its reason, and
// the other outputs stay as they were.
TEST(IdentityCards, NullPointersAreArgumentErrors) {
  const Device laptop(91), recovery(99);
  const Identity dave(laptop, recovery);
  const Bytes key = new_epoch_key().public_key;
  const Bytes chain = ok(append({}, key));
  const Bytes binding = ok(dave.bind(chain, laptop));
  const Bytes card = ok(dave.make(chain, binding));
  const Bytes& id = dave.id();
  NembBuffer b[6];
  uint64_t epoch = 5;
  uint64_t devices = 5;
  const auto pieces = [&](int missing) {
    NembBuffer* out[6];
    for (int i = 0; i < 6; ++i) {
      out[i] = i == missing ? nullptr : &b[i];
    }
    return [&card, out](NembDetail* detail) {
      return nemb_identity_card_pieces(card.data(), card.size(), out[0], out[1], out[2], out[3],
                                       out[4], out[5], detail);
    };
  };
  const std::vector<std::function<int32_t(NembDetail*)>> calls = {
      [&](NembDetail* d) {
        return nemb_epoch_chain_append(chain.data(), chain.size(), nullptr,
                                       NEMB_RECIPIENT_PUBLIC_KEY_BYTES, &b[0], d);
      },
      [&](NembDetail* d) {
        return nemb_epoch_chain_append(nullptr, 1, key.data(), key.size(), &b[0], d);
      },
      [&](NembDetail* d) {
        return nemb_epoch_chain_append(chain.data(), chain.size(), key.data(), key.size(), nullptr,
                                       d);
      },
      [&](NembDetail* d) {
        return nemb_epoch_binding_create(
            dave.log().data(), dave.log().size(), dave.binding().data(), dave.binding().size(),
            nullptr, NEMB_HASH_BYTES, chain.data(), chain.size(), laptop.handle(), &b[0], d);
      },
      [&](NembDetail* d) {
        return nemb_epoch_binding_create(
            dave.log().data(), dave.log().size(), dave.binding().data(), dave.binding().size(),
            id.data(), id.size(), chain.data(), chain.size(), laptop.handle(), nullptr, d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_make(dave.log().data(), dave.log().size(), dave.binding().data(),
                                       dave.binding().size(), chain.data(), chain.size(),
                                       binding.data(), binding.size(), nullptr, 1, &b[0], d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_make(dave.log().data(), dave.log().size(), dave.binding().data(),
                                       dave.binding().size(), chain.data(), chain.size(),
                                       binding.data(), binding.size(), nullptr, 0, nullptr, d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_open(card.data(), card.size(), id.data(), id.size(), nullptr,
                                       &epoch, &devices, d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_open(card.data(), card.size(), id.data(), id.size(), &b[0],
                                       nullptr, &devices, d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_open(card.data(), card.size(), id.data(), id.size(), &b[0],
                                       &epoch, nullptr, d);
      },
      [&](NembDetail* d) {
        return nemb_identity_card_open(card.data(), card.size(), nullptr, 0, &b[0], &epoch,
                                       &devices, d);
      },
      pieces(0),
      pieces(1),
      pieces(2),
      pieces(3),
      pieces(4),
      pieces(5),
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    for (NembBuffer& buffer : b) {
      buffer = sentinel();
    }
    NembDetail detail{0xFFFF, 0xFFFF};
    EXPECT_EQ(calls[i](&detail), NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_ARGUMENT));
    EXPECT_EQ(calls[i](nullptr), NEMB_ERR_INVALID_ARGUMENT);  // the detail is optional
    for (const NembBuffer& buffer : b) {
      EXPECT_TRUE(is_sentinel(buffer));
    }
    EXPECT_EQ(epoch, 5u);
    EXPECT_EQ(devices, 5u);
  }
}

}  // namespace
