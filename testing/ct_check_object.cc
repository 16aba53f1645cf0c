// Constant-time check of the recipient search, run under valgrind with the secrets marked
// undefined: the recipient's seed and the object keys. The search opens each entry with HPKE and
// compares the header MAC that a candidate key gives with the one in the container; the
// comparison must not depend on where the MACs differ. testing/ct_check.cc calls it.
// Declassified here: the public key, the encapsulations and wrapped keys, and the expected MAC
// (all written in the container), and, to check the runs, the key the search returns.
#include "nemb-base/ct.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/container.h"
#include "nemb-object/recipient_wrap.h"
#include "testing/ct_check.h"

namespace {

namespace crypto = nemb::crypto;
namespace object = nemb::object;
namespace ct = nemb::ct;
using nemb::Bytes;
using nemb::ByteView;

template <size_t N>
std::array<uint8_t, N> pattern(uint8_t start) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint8_t>(start + 41 * i);
  }
  return out;
}

// SecretRandom hands out a fixed pattern marked secret, as the operating system's bytes are.
class SecretRandom final : public crypto::RandomSource {
 public:
  [[nodiscard]] nemb::Status<crypto::CryptoError> fill(std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>(13 + 11 * i + calls_);
    }
    ++calls_;
    ct::mark_secret(out.data(), out.size());
    return nemb::ok_status();
  }

 private:
  uint8_t calls_ = 0;
};

// Authenticator checks candidates as decryption does: header MAC key from the candidate, then the
// constant-time comparison with the container's MAC.
class Authenticator final : public object::HeaderAuthenticator {
 public:
  Authenticator(nemb::FixedView<32> salt, ByteView authenticated, nemb::FixedView<32> mac)
      : salt_(salt), authenticated_(authenticated), mac_(mac) {}
  bool authenticates(nemb::FixedView<32> object_key) const override {
    const object::DerivedKey mac_key = object::derive_header_mac_key(object_key, salt_);
    return object::check_header_mac(mac_key.view(), authenticated_, mac_);
  }

 private:
  nemb::FixedView<32> salt_;
  ByteView authenticated_;
  nemb::FixedView<32> mac_;
};

nemb::format::RecipientEntry wrapped_entry(const crypto::xwing::ParsedPublicKey& public_key,
                                           nemb::FixedView<32> object_key, nemb::FixedView<32> salt,
                                           crypto::RandomSource& random) {
  auto entry = object::wrap_object_key(public_key, object_key, salt, random);
  nemb::check(entry.ok(), "wrapping an object key failed");
  for (Bytes& field : entry->fields) {
    ct::declassify(field.data(), field.size());  // written in the clear in the header
  }
  return std::move(*entry);
}

}  // namespace

void ct_check_object() {
  // The recipient's seed is secret; its public key is published.
  const auto seed_bytes = pattern<32>(5);
  auto seed = nemb::keyring::seed_from_bytes(seed_bytes);
  nemb::check(seed.ok(), "recipient seed refused");
  ct::mark_secret(seed->bytes.data(), seed->bytes.size());
  const auto key = nemb::keyring::RecipientKey::expand(std::move(*seed));
  nemb::keyring::RecipientPublicKey public_key = key.public_key();
  ct::declassify(public_key.data(), public_key.size());
  const auto parsed = object::parse_recipient_public_key(public_key);
  nemb::check(parsed.ok(), "recipient public key does not parse");

  // The container's object key K, and another key K' that an entry lifted from another container
  // with the same header salt would carry: it opens, but fails the MAC.
  const auto salt = pattern<32>(71);
  auto object_key = pattern<32>(19);
  auto other_key = pattern<32>(23);
  ct::mark_secret(object_key.data(), object_key.size());
  ct::mark_secret(other_key.data(), other_key.size());
  SecretRandom random;
  const nemb::format::RecipientEntry lifted = wrapped_entry(*parsed, other_key, salt, random);
  const nemb::format::RecipientEntry own = wrapped_entry(*parsed, object_key, salt, random);

  // prefix ‖ I stands for any public header bytes; the MAC over it is published.
  const Bytes authenticated(300, 0x2C);
  const object::DerivedKey mac_key = object::derive_header_mac_key(object_key, salt);
  object::HeaderMac mac = object::compute_header_mac(mac_key.view(), authenticated);
  ct::declassify(mac.data(), mac.size());
  const Authenticator authenticator(salt, authenticated, mac);

  // The lifted entry opens and is rejected by the MAC; the search goes on to the own entry.
  const std::vector<nemb::format::RecipientEntry> both = {lifted, own};
  auto found = object::find_object_key(key, both, salt, authenticator);
  nemb::check(found.ok(), "the recipient search missed the own entry");
  // Compared only to check the run; decryption goes on to use this key.
  ct::declassify(found->data(), found->size());
  ct::declassify(object_key.data(), object_key.size());
  nemb::check(std::memcmp(found->data(), object_key.data(), object_key.size()) == 0,
              "the recipient search returned the wrong key");
  ct::mark_secret(object_key.data(), object_key.size());

  // With the lifted entry alone, no candidate authenticates.
  const std::vector<nemb::format::RecipientEntry> lifted_only = {lifted};
  nemb::check(!object::find_object_key(key, lifted_only, salt, authenticator).ok(),
              "the recipient search accepted a key that fails the header MAC");

  // MACs that differ in their first and in their last byte are refused alike.
  for (const size_t at : {size_t{0}, size_t{31}}) {
    object::HeaderMac altered = mac;
    altered[at] ^= 0x01;
    nemb::check(!object::check_header_mac(mac_key.view(), authenticated, altered),
                "an altered header MAC was accepted");
  }
}
