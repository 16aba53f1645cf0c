// Epoch chains, epoch bindings and identity cards made through the exports, checked with code
// written here from their formats: the CBOR items read by hand, epoch hashes and device ids
// recomputed with OpenSSL's SHA-256, and binding signatures checked with nemb_verify_message under
// the binding's context. Nothing of the library's own readers is used.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"
#include "nemb-ffi/tests/cbor_items.h"

namespace {

using nemb_abi_test::Bytes;
using nemb_abi_test::ItemReader;
using nemb_abi_test::take;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes be64(uint64_t value) {
  Bytes out(8);
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes slice(const Bytes& bytes, size_t at, size_t size) {
  return Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
}

Bytes sha256(const Bytes& input) {
  Bytes digest(32);
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(size, 32u);
  return digest;
}

// SHA-256("NEMB/0.6 epoch chain" ‖ prev ‖ be64(index) ‖ be64(len(key)) ‖ key)
Bytes epoch_hash(const Bytes& prev, uint64_t index, const Bytes& key) {
  return sha256(
      concat({bytes_of("NEMB/0.6 epoch chain"), prev, be64(index), be64(key.size()), key}));
}

Bytes taken(int32_t code, NembBuffer& out) {
  EXPECT_EQ(code, NEMB_OK);
  return take(out);
}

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

Bytes new_public_key() {
  NembSecretKey* secret = nullptr;
  NembBuffer key = nemb_buffer_empty();
  EXPECT_EQ(nemb_keypair_generate(&secret, &key), NEMB_OK);
  nemb_secret_key_free(secret);
  return take(key);
}

// The links of a log's entries, read from its format: an array of entries of 7 items each, the
// link the sixth.
std::vector<Bytes> links_of(const Bytes& log) {
  ItemReader reader(log);
  const size_t count = reader.array();
  std::vector<Bytes> links;
  for (size_t i = 0; i < count && !reader.failed(); ++i) {
    EXPECT_EQ(reader.array(), 7u);
    reader.uint();
    reader.uint();
    reader.bytes();
    reader.text();
    reader.bytes();
    links.push_back(reader.bytes());
    reader.bytes();
  }
  EXPECT_TRUE(reader.at_end());
  return links;
}

// An identity with two devices, made with the producing exports.
struct Owner {
  Device laptop{81}, phone{82}, recovery{89};
  Bytes log, binding, id;

  Owner() {
    NembBuffer out = nemb_buffer_empty();
    const Bytes created =
        taken(nemb_identity_create(laptop.handle(), "laptop", &out, nullptr), out);
    binding = taken(nemb_recovery_binding_create(created.data(), created.size(), laptop.handle(),
                                                 recovery.public_key().data(),
                                                 recovery.public_key().size(), &out, nullptr),
                    out);
    id = links_of(created)[0];
    const Bytes request = taken(
        nemb_device_enrolment_request(phone.handle(), id.data(), id.size(), "phone", &out, nullptr),
        out);
    log = taken(nemb_identity_add_device(created.data(), created.size(), binding.data(),
                                         binding.size(), id.data(), id.size(), laptop.handle(),
                                         request.data(), request.size(), &out, nullptr),
                out);
  }

  Bytes bind(const Bytes& chain, const Device& device) const {
    NembBuffer out = nemb_buffer_empty();
    return taken(nemb_epoch_binding_create(log.data(), log.size(), binding.data(), binding.size(),
                                           id.data(), id.size(), chain.data(), chain.size(),
                                           device.handle(), &out, nullptr),
                 out);
  }
};

TEST(EpochFormat, ChainsBindingsAndCardsFollowTheirLayouts) {
  const Owner owner;
  NembBuffer out = nemb_buffer_empty();

  // Three epochs appended one by one: array(3) of [index, key, hash], the hashes chained.
  const std::vector<Bytes> keys = {new_public_key(), new_public_key(), new_public_key()};
  Bytes chain;
  for (const Bytes& key : keys) {
    chain = taken(
        nemb_epoch_chain_append(chain.data(), chain.size(), key.data(), key.size(), &out, nullptr),
        out);
  }
  ItemReader reader(chain);
  ASSERT_EQ(reader.array(), 3u);
  Bytes prev(32, 0);
  for (uint64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.array(), 3u);
    EXPECT_EQ(reader.uint(), i);
    EXPECT_EQ(reader.bytes(), keys[i]);
    const Bytes hash = reader.bytes();
    EXPECT_EQ(hash, epoch_hash(prev, i, keys[i]));
    prev = hash;
  }
  EXPECT_TRUE(reader.at_end());

  // The binding, by the phone: identity id ‖ log point ‖ epoch head ‖ be64(count) ‖ device id,
  // then the device's signature over those 136 bytes under "NEMB/1.0 epoch binding".
  const Bytes binding = owner.bind(chain, owner.phone);
  ASSERT_EQ(binding.size(), 32u + 32 + 32 + 8 + 32 + 3373);
  const std::vector<Bytes> links = links_of(owner.log);
  EXPECT_EQ(slice(binding, 0, 32), owner.id);
  EXPECT_EQ(slice(binding, 32, 32), links.back());
  EXPECT_EQ(slice(binding, 64, 32), prev);
  EXPECT_EQ(slice(binding, 96, 8), be64(3));
  EXPECT_EQ(slice(binding, 104, 32),
            sha256(concat({bytes_of("NEMB/0.6 device id"), owner.phone.public_key()})));
  const std::string_view context = "NEMB/1.0 epoch binding";
  const auto verifies = [&](const Bytes& key, const Bytes& message) {
    return nemb_verify_message(key.data(), key.size(),
                               reinterpret_cast<const uint8_t*>(context.data()), context.size(),
                               message.data(), message.size(), binding.data() + 136,
                               binding.size() - 136) == NEMB_OK;
  };
  EXPECT_TRUE(verifies(owner.phone.public_key(), slice(binding, 0, 136)));
  EXPECT_FALSE(verifies(owner.laptop.public_key(), slice(binding, 0, 136)));

  // The card: map(5) {0: 1, 1: log, 2: recovery binding, 3: chain, 4: epoch binding}, and with a
  // proof map(6) with 5: proof.
  const std::string text = "c2sp.org/tlog-proof@v1\n";
  const Bytes proof(text.begin(), text.end());
  for (const bool with_proof : {false, true}) {
    SCOPED_TRACE(with_proof);
    const Bytes card = taken(
        nemb_identity_card_make(owner.log.data(), owner.log.size(), owner.binding.data(),
                                owner.binding.size(), chain.data(), chain.size(), binding.data(),
                                binding.size(), with_proof ? proof.data() : nullptr,
                                with_proof ? proof.size() : 0, &out, nullptr),
        out);
    ItemReader card_reader(card);
    EXPECT_EQ(card_reader.map(), with_proof ? 6u : 5u);
    EXPECT_EQ(card_reader.uint(), 0u);
    EXPECT_EQ(card_reader.uint(), 1u);
    for (const auto& [key, piece] :
         {std::pair{1u, &owner.log}, std::pair{2u, &owner.binding},
          std::pair{3u, &std::as_const(chain)}, std::pair{4u, &binding}}) {
      EXPECT_EQ(card_reader.uint(), key);
      EXPECT_EQ(card_reader.bytes(), *piece);
    }
    if (with_proof) {
      EXPECT_EQ(card_reader.uint(), 5u);
      EXPECT_EQ(card_reader.bytes(), proof);
    }
    EXPECT_TRUE(card_reader.at_end());
  }
}

// A chain made elsewhere may carry any 1216 bytes as a key, and a trusted device may bind it: a
// card whose newest key nemb_encrypt would refuse is neither made nor opened.
TEST(EpochFormat, ACardsNewestKeyIsOneToEncryptTo) {
  const Owner owner;
  Bytes refused = new_public_key();
  std::memset(refused.data() + refused.size() - 32, 0, 32);  // X25519 zero: of low order
  const Bytes hash = epoch_hash(Bytes(32, 0), 0, refused);
  // [[0, key, hash]]
  const Bytes chain = concat({{0x81, 0x83, 0x00, 0x59, 0x04, 0xC0}, refused, {0x58, 0x20}, hash});
  uint64_t count = 0;
  ASSERT_EQ(nemb_epoch_verify(chain.data(), chain.size(), &count), NEMB_OK);
  const Bytes binding = owner.bind(chain, owner.laptop);

  NembBuffer out = nemb_buffer_empty();
  NembDetail detail{};
  EXPECT_EQ(nemb_identity_card_make(owner.log.data(), owner.log.size(), owner.binding.data(),
                                    owner.binding.size(), chain.data(), chain.size(),
                                    binding.data(), binding.size(), nullptr, 0, &out, &detail),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_EPOCH_KEY_REFUSED));
  EXPECT_EQ(out.len, 0u);

  // The same pieces in a card written here, from the layout.
  const auto piece = [](uint8_t key, const Bytes& bytes) {
    const auto size = static_cast<uint16_t>(bytes.size());
    return concat(
        {{key, 0x59, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)}, bytes});
  };
  const Bytes card = concat({{0xA5, 0x00, 0x01},
                             piece(1, owner.log),
                             piece(2, owner.binding),
                             piece(3, chain),
                             piece(4, binding)});
  uint64_t epoch = 0;
  uint64_t devices = 0;
  EXPECT_EQ(nemb_identity_card_open(card.data(), card.size(), owner.id.data(), owner.id.size(),
                                    &out, &epoch, &devices, &detail),
            NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, static_cast<uint32_t>(NEMB_REASON_EPOCH_KEY_REFUSED));
  EXPECT_EQ(detail.position, 0u);
  // The card is otherwise sound: its chain bound with a usable key instead opens.
  Bytes usable_chain = chain;
  const Bytes key = new_public_key();
  std::copy(key.begin(), key.end(), usable_chain.begin() + 6);
  const Bytes usable_hash = epoch_hash(Bytes(32, 0), 0, key);
  std::copy(usable_hash.begin(), usable_hash.end(), usable_chain.end() - 32);
  const Bytes usable = concat({{0xA5, 0x00, 0x01},
                               piece(1, owner.log),
                               piece(2, owner.binding),
                               piece(3, usable_chain),
                               piece(4, owner.bind(usable_chain, owner.laptop))});
  ASSERT_EQ(nemb_identity_card_open(usable.data(), usable.size(), owner.id.data(), owner.id.size(),
                                    &out, &epoch, &devices, &detail),
            NEMB_OK);
  EXPECT_EQ(take(out), key);
  EXPECT_EQ(epoch, 0u);
  EXPECT_EQ(devices, 2u);
}

}  // namespace
