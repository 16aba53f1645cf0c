#include "nemb-sign/stream_signature.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "nemb-base/ct.h"
#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/mldsa/mldsa65.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-crypto/wrap/poly1305.h"

namespace nemb::sign {
namespace {

namespace mldsa65 = crypto::mldsa65;

// FramePrefix holds be64(len(context)) ‖ context, the start of the framed message
// F = be64(len(context)) ‖ context ‖ message; the message follows from the input.
class FramePrefix {
 public:
  explicit FramePrefix(ByteView context)
      : length_(store_be64_array(static_cast<uint64_t>(context.size()))), context_(context) {}

  template <typename Absorb>
  void feed(Absorb&& absorb) const {
    absorb(ByteView(length_));
    absorb(context_);
  }

 private:
  static std::array<uint8_t, 8> store_be64_array(uint64_t value) {
    std::array<uint8_t, 8> out{};
    store_be64(out.data(), value);
    return out;
  }

  std::array<uint8_t, 8> length_;
  ByteView context_;
};

// read_all reads `input` to its end in pieces through `buffer`, handing each piece to `absorb`,
// and returns the number of bytes read. `absorb` may stop the reading with an error.
template <typename Absorb>
Result<uint64_t, SignError> read_all(MessageInput& input, MutableByteView buffer, Absorb&& absorb) {
  uint64_t length = 0;
  for (;;) {
    auto got = input.read(buffer);
    if (!got) {
      return fail(got.error());
    }
    check(*got <= buffer.size(), "MessageInput::read claims more bytes than it was given room for");
    if (*got == 0) {
      return length;
    }
    length = checked_add<uint64_t>(length, *got);
    if (auto absorbed = absorb(ByteView(buffer.first(*got)), length); !absorbed) {
      return fail(absorbed.error());
    }
  }
}

}  // namespace

Result<HybridSignature, SignError> sign_stream(const HybridSigningKey& signing_key,
                                               ByteView context, MessageInput& input) {
  const FramePrefix prefix(context);
  SecretBytes buffer(kStreamPieceSize);
  const SecretArray<crypto::kPoly1305KeySize> check_key =
      expand_seed(signing_key.signing_seed_.view(), as_bytes(kRereadCheckLabel));

  // First reading: Ed25519's nonce r = SHA-512(prefix ‖ F) and ML-DSA-65's
  // μ = H(tr ‖ 0x00 ‖ 0x00 ‖ F, 64), with the Poly1305 tag of the message beside them.
  crypto::Ed25519TwoPassSigner ed25519(signing_key.ed25519_);
  mldsa65::MuHasher mu_hasher(signing_key.mldsa65_);
  prefix.feed([&](ByteView piece) {
    ed25519.first_pass(piece);
    mu_hasher.absorb(piece);
  });
  crypto::Poly1305 first_tag(check_key.view());
  const auto first_length =
      read_all(input, buffer, [&](ByteView piece, uint64_t) -> Status<SignError> {
        ed25519.first_pass(piece);
        mu_hasher.absorb(piece);
        first_tag.update(piece);
        return ok_status();
      });
  if (!first_length) {
    return fail(first_length.error());
  }
  const std::array<uint8_t, mldsa65::kMuSize> mu = mu_hasher.finish();
  if (auto rewound = input.rewind(); !rewound) {
    return fail(rewound.error());
  }

  // Second reading: k = SHA-512(R ‖ A ‖ F), and the same tag again.
  ed25519.begin_second_pass();
  prefix.feed([&](ByteView piece) { ed25519.second_pass(piece); });
  crypto::Poly1305 second_tag(check_key.view());
  const auto second_length =
      read_all(input, buffer, [&](ByteView piece, uint64_t length) -> Status<SignError> {
        if (length > *first_length) {
          return fail(SignError::input_changed());
        }
        ed25519.second_pass(piece);
        second_tag.update(piece);
        return ok_status();
      });
  if (!second_length) {
    return fail(second_length.error());
  }
  // The tags are secret (they depend on the key), so they are compared in constant time. Only
  // the verdict is declassified: whoever supplied the message knows whether it changed.
  const SecretArray<crypto::kPoly1305TagSize> tag_1 = first_tag.finish();
  const SecretArray<crypto::kPoly1305TagSize> tag_2 = second_tag.finish();
  const bool same = ct::declassify_value(ct_equal(tag_1.view(), tag_2.view()));
  if (*second_length != *first_length || !same) {
    return fail(SignError::input_changed());
  }

  // ML-DSA.Sign with ctx = () and rnd = 0^32, from μ (FIPS 204, Algorithm 7 from step 7).
  const std::array<uint8_t, mldsa65::kRandomSize> zero_rnd{};
  const std::array<uint8_t, kEd25519SignatureSize> sig_ed = ed25519.finish();
  const mldsa65::Signature sig_ml = mldsa65::sign_internal_mu(signing_key.mldsa65_, mu, zero_rnd);
  HybridSignature out;
  std::copy(sig_ed.begin(), sig_ed.end(), out.begin());
  std::copy(sig_ml.begin(), sig_ml.end(), out.begin() + kEd25519SignatureSize);
  return out;
}

Status<SignError> verify_stream(const HybridVerifyingKey& verifying_key, ByteView context,
                                MessageInput& input, ByteView signature) {
  if (signature.size() != kHybridSignatureSize) {
    return fail(SignError::wrong_length("signature", kHybridSignatureSize, signature.size()));
  }
  const FramePrefix prefix(context);
  SecretBytes buffer(kStreamPieceSize);
  crypto::Ed25519StreamVerifier ed25519(verifying_key.ed25519(),
                                        signature.first<kEd25519SignatureSize>());
  mldsa65::MuHasher mu_hasher(verifying_key.mldsa65());
  const auto absorb = [&](ByteView piece) {
    ed25519.update(piece);
    mu_hasher.absorb(piece);
  };
  prefix.feed(absorb);
  const auto length = read_all(input, buffer, [&](ByteView piece, uint64_t) -> Status<SignError> {
    absorb(piece);
    return ok_status();
  });
  if (!length) {
    return fail(length.error());
  }
  // Both halves are checked whatever the other's outcome, as verify() does.
  const bool ed25519_valid = ed25519.finish();
  const bool mldsa65_valid =
      mldsa65::verify_internal_mu(verifying_key.mldsa65(), mu_hasher.finish(),
                                  signature.subspan(kEd25519SignatureSize))
          .ok();
  if (!(ed25519_valid & mldsa65_valid)) {
    return fail(SignError::verification_failed());
  }
  return ok_status();
}

}  // namespace nemb::sign
