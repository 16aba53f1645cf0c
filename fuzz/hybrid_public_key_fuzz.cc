// Fuzzes parse_verifying_key. The first input byte chooses the shape: even, the rest is zero-padded
// or truncated to 1984 bytes; odd, the rest is passed as it is (so wrong lengths are reached).
// A key parses exactly when it is 1984 bytes and its first 32 bytes are an Ed25519 point encoding
// (never when the y coordinate is not below 2^255 − 19); a parsed key re-encodes to its bytes and
// verifies no signature of a key it is not.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-sign/hybrid_signature.h"

namespace {

namespace sign = nemb::sign;

// y_is_reduced returns whether the low 255 bits of a little-endian encoding are below
// p = 2^255 − 19.
bool y_is_reduced(const uint8_t* encoding) {
  if ((encoding[31] & 0x7f) != 0x7f) {
    return true;
  }
  for (size_t i = 30; i >= 1; --i) {
    if (encoding[i] != 0xff) {
      return true;
    }
  }
  return encoding[0] < 0xed;
}

struct Reference {
  sign::HybridSigningKey key;
  sign::HybridPublicKey public_key;
  sign::HybridSignature signature;
};

const Reference& reference() {
  static const Reference r = [] {
    sign::HybridSigningKey key =
        sign::derive_signing_key(sign::SigningSeed(std::array<uint8_t, 32>{0x66}));
    const sign::HybridPublicKey public_key = sign::encode_verifying_key(key.verifying_key());
    const sign::HybridSignature signature =
        sign::sign(key, nemb::as_bytes("fuzz"), nemb::as_bytes("message"));
    return Reference{std::move(key), public_key, signature};
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  nemb::Bytes bytes(data + 1, data + size);
  if ((data[0] & 1) == 0) {
    bytes.resize(sign::kHybridPublicKeySize, 0);
  }
  const auto parsed = sign::parse_verifying_key(bytes);
  if (bytes.size() != sign::kHybridPublicKeySize) {
    nemb::check(!parsed && parsed.error().kind == sign::SignErrorKind::WrongLength &&
                    parsed.error().actual == bytes.size() && parsed.error().expected == 1984,
                "a key of the wrong length gives WrongLength");
    return 0;
  }
  const nemb::FixedView<32> ed25519 = nemb::ByteView(bytes).first<32>();
  nemb::check(parsed.ok() == nemb::crypto::ed25519_is_valid_point_encoding(ed25519),
              "a key parses exactly when its Ed25519 part is a point");
  nemb::check(parsed.ok() || parsed.error().kind == sign::SignErrorKind::InvalidPublicKey,
              "a 1984-byte key that does not parse gives InvalidPublicKey");
  nemb::check(!parsed.ok() || y_is_reduced(bytes.data()), "a non-reduced y never parses");
  if (!parsed) {
    return 0;
  }
  const sign::HybridPublicKey encoded = sign::encode_verifying_key(*parsed);
  nemb::check(std::equal(encoded.begin(), encoded.end(), bytes.begin()),
              "a parsed key re-encodes to its bytes");
  const bool verified = sign::verify(*parsed, nemb::as_bytes("fuzz"), nemb::as_bytes("message"),
                                     reference().signature)
                            .ok();
  nemb::check(verified == (encoded == reference().public_key),
              "only the signer's key verifies its signature");
  return 0;
}
