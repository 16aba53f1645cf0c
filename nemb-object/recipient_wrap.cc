#include "nemb-object/recipient_wrap.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "nemb-base/fault.h"
#include "nemb-crypto/hpke/hpke.h"

namespace nemb::object {

namespace xwing = crypto::xwing;
namespace hpke = crypto::hpke;

std::array<uint8_t, kObjectKeyInfoSize> object_key_info(HeaderSaltView header_salt) {
  // info = "NEMB/0.1 object-key" ‖ S ‖ 0x00 0x01
  std::array<uint8_t, kObjectKeyInfoSize> info{};
  uint8_t* p = std::copy(kObjectKeyInfo.begin(), kObjectKeyInfo.end(), info.data());
  p = std::copy(header_salt.begin(), header_salt.end(), p);
  p[0] = 0x00;
  p[1] = 0x01;
  return info;
}

std::array<uint8_t, kObjectKeyAadSize> object_key_aad(HeaderSaltView header_salt) {
  // aad = S ‖ 0x00 0x01
  std::array<uint8_t, kObjectKeyAadSize> aad{};
  std::copy(header_salt.begin(), header_salt.end(), aad.begin());
  aad[format::kHeaderSaltSize] = 0x00;
  aad[format::kHeaderSaltSize + 1] = 0x01;
  return aad;
}

Result<xwing::ParsedPublicKey, crypto::CryptoError> parse_recipient_public_key(
    ByteView public_key) {
  if (public_key.size() != xwing::kPublicKeySize) {
    return fail(crypto::CryptoError::invalid_length("recipient public key", xwing::kPublicKeySize,
                                                    public_key.size()));
  }
  return xwing::parse_public_key(public_key.first<xwing::kPublicKeySize>());
}

Result<std::vector<xwing::ParsedPublicKey>, ObjectError> parse_recipient_public_keys(ByteView keys,
                                                                                     size_t count) {
  check(keys.size() == checked_mul(count, xwing::kPublicKeySize),
        "recipient keys of the wrong total size");
  std::vector<xwing::ParsedPublicKey> parsed;
  parsed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto key =
        parse_recipient_public_key(keys.subspan(i * xwing::kPublicKeySize, xwing::kPublicKeySize));
    if (!key) {
      return fail(ObjectError(std::move(key).error()).at(ObjectPart::RecipientKey, i));
    }
    parsed.push_back(std::move(*key));
  }
  return parsed;
}

Result<format::RecipientEntry, crypto::CryptoError> wrap_object_key(
    const xwing::ParsedPublicKey& public_key, const ObjectKey& object_key,
    HeaderSaltView header_salt, crypto::RandomSource& random) {
  auto sender = hpke::setup_base_s(public_key, object_key_info(header_salt), random);
  if (!sender) {
    return fail(std::move(sender).error());
  }
  auto wrapped = hpke::seal(sender->context, object_key_aad(header_salt), object_key.view());
  if (!wrapped) {
    return fail(crypto::CryptoError::hpke_failed(crypto::message(wrapped.error())));
  }
  check(wrapped->size() == format::kWrappedCekSize, "HPKE seal of the object key has a wrong size");
  format::RecipientEntry entry;
  entry.type = format::kXWingRecipientType;
  entry.fields.emplace_back(sender->encapsulation.begin(), sender->encapsulation.end());
  entry.fields.push_back(std::move(*wrapped));
  return entry;
}

Result<ObjectKey, crypto::CryptoError> open_object_key(const xwing::SecretKey& secret_key,
                                                       HeaderSaltView header_salt,
                                                       ByteView encapsulation,
                                                       ByteView wrapped_cek) {
  if (encapsulation.size() != format::kEncapsulationSize) {
    return fail(crypto::CryptoError::invalid_length("encapsulation", format::kEncapsulationSize,
                                                    encapsulation.size()));
  }
  if (wrapped_cek.size() != format::kWrappedCekSize) {
    return fail(crypto::CryptoError::invalid_length("wrapped CEK", format::kWrappedCekSize,
                                                    wrapped_cek.size()));
  }
  hpke::Context context = hpke::setup_base_r(
      secret_key, encapsulation.first<format::kEncapsulationSize>(), object_key_info(header_salt));
  auto opened = hpke::open(context, object_key_aad(header_salt), wrapped_cek);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  check(opened->size() == kObjectKeySize, "HPKE open of the object key has a wrong size");
  return ObjectKey(FixedView<kObjectKeySize>(opened->data(), kObjectKeySize));
}

Result<ObjectKey, ObjectError> find_object_key(const keyring::RecipientKey& key,
                                               std::span<const format::RecipientEntry> recipients,
                                               HeaderSaltView header_salt,
                                               const HeaderAuthenticator& authenticator) {
  for (const format::RecipientEntry& entry : recipients) {
    if (entry.type != format::kXWingRecipientType || entry.fields.size() != 2) {
      continue;
    }
    auto candidate =
        open_object_key(key.xwing_key(), header_salt, entry.fields[0], entry.fields[1]);
    if (!candidate) {
      continue;  // not this recipient's entry, or a modified one: try the next
    }
    // A key that merely opens counts only once it authenticates the header, so an entry copied
    // from another container is passed over. The candidate wipes itself when it is dropped.
    if (authenticator.authenticates(*candidate)) {
      return std::move(*candidate);
    }
  }
  return fail(ObjectError(ObjectErrorKind::NoMatchingRecipient));
}

}  // namespace nemb::object
