// Wrapping the object key K for each recipient with HPKE (RFC 9180) in base mode over X-Wing,
// HKDF-SHA256 and ChaCha20-Poly1305, and finding it again with a recipient key.
//
//   info = "NEMB/0.1 object-key" ‖ S ‖ 00 01     (53 bytes)
//   aad  = S ‖ 00 01                             (34 bytes)
//   type-1 recipient entry = [1, enc (1120), Seal(K) = ciphertext ‖ tag (48)]
//
// S, the container's header salt, sits in both, so a wrapped key belongs to one header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/object_error.h"
#include "nemb-object/object_keys.h"

namespace nemb::object {

constexpr std::string_view kObjectKeyInfo = "NEMB/0.1 object-key";
constexpr size_t kObjectKeyInfoSize = kObjectKeyInfo.size() + format::kHeaderSaltSize + 2;
constexpr size_t kObjectKeyAadSize = format::kHeaderSaltSize + 2;
static_assert(kObjectKeyInfoSize == 53 && kObjectKeyAadSize == 34);

// object_key_info returns "NEMB/0.1 object-key" ‖ S ‖ 00 01.
std::array<uint8_t, kObjectKeyInfoSize> object_key_info(HeaderSaltView header_salt);

// object_key_aad returns S ‖ 00 01.
std::array<uint8_t, kObjectKeyAadSize> object_key_aad(HeaderSaltView header_salt);

// parse_recipient_public_key accepts a 1216-byte recipient public key only if its ML-KEM-768 half
// passes the FIPS 203 modulus check (else HpkeFailed) and its X25519 half is canonical and not
// one of the published low-order values (else DegeneratePublicKey). Another length is
// InvalidLength named "recipient public key".
Result<crypto::xwing::ParsedPublicKey, crypto::CryptoError> parse_recipient_public_key(
    ByteView public_key);

// parse_recipient_public_keys parses `count` recipient public keys lying back to back in `keys`
// (which must hold exactly count · 1216 bytes; a fault otherwise), in order; the first key that
// fails stops with its error as the Crypto variant at part RecipientKey, position its index.
Result<std::vector<crypto::xwing::ParsedPublicKey>, ObjectError> parse_recipient_public_keys(
    ByteView keys, size_t count);

// wrap_object_key seals K to one recipient: SetupBaseS with 32 fresh bytes from `random` seeding
// the encapsulation randomness, then one Seal of K at sequence number 0. Fails with
// RandomnessFailed when the source fails. The HPKE context wipes itself.
Result<format::RecipientEntry, crypto::CryptoError> wrap_object_key(
    const crypto::xwing::ParsedPublicKey& public_key, const ObjectKey& object_key,
    HeaderSaltView header_salt, crypto::RandomSource& random);

// open_object_key opens one type-1 entry with an expanded recipient key. Fails with InvalidLength
// ("encapsulation", 1120; then "wrapped CEK", 48) for wrong sizes and with AuthenticationFailed
// when the wrapped key does not open (another recipient's entry, or a modified one).
Result<ObjectKey, crypto::CryptoError> open_object_key(const crypto::xwing::SecretKey& secret_key,
                                                       HeaderSaltView header_salt,
                                                       ByteView encapsulation,
                                                       ByteView wrapped_cek);

// HeaderAuthenticator checks a candidate object key against the header MAC.
class HeaderAuthenticator {
 public:
  virtual ~HeaderAuthenticator() = default;
  // authenticates reports whether the key's header MAC matches, found in constant time.
  virtual bool authenticates(const ObjectKey& object_key) const = 0;
};

// find_object_key tries the type-1 entries in header order with the recipient's expanded key and
// returns the first key that opens and authenticates the
// header; entries of other types and entries that fail to open are passed over. Fails with
// NoMatchingRecipient. Every rejected candidate is wiped.
Result<ObjectKey, ObjectError> find_object_key(const keyring::RecipientKey& key,
                                               std::span<const format::RecipientEntry> recipients,
                                               HeaderSaltView header_salt,
                                               const HeaderAuthenticator& authenticator);

}  // namespace nemb::object
