// Exports of the signature family: signing identities, message signatures and challenge-response.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-sign/challenge.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/message_signature.h"
#include "nemb-sign/signing_identity.h"

namespace sign = nemb::sign;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::OutputBuffer;

namespace {

// open_signing_identity is the body of nemb_signing_identity_open and its detailed variant.
nemb::ffi::Outcome open_signing_identity(const uint8_t* data, size_t data_len,
                                         const char* passphrase,
                                         NembSigningIdentity** out_identity) {
  ArgumentChecks args;
  const ByteView input = args.bytes(data, data_len, nemb::ffi::kMaxKeyArgument);
  args.required(out_identity);
  if (args.failed()) {
    return nemb::ffi::kArgumentFailed;
  }
  const std::optional<std::string_view> pass = args.optional_utf8(passphrase);
  if (args.failed()) {
    return nemb::ffi::kPassphraseNotUtf8;
  }
  auto identity_seed = sign::identity_seed_from(input, pass);
  if (!identity_seed) {
    return nemb::ffi::outcome_for(identity_seed.error());
  }
  // The working copy of the identity seed is wiped when identity_seed goes out of scope; the
  // key keeps only the signing seed and what derives from it.
  auto handle =
      std::make_unique<NembSigningIdentity>(sign::derive_identity_signing_key(*identity_seed));
  *out_identity = handle.release();
  return nemb::ffi::kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_signing_identity_open(const uint8_t* data, size_t data_len,
                                              const char* passphrase,
                                              NembSigningIdentity** out_identity) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return open_signing_identity(data, data_len, passphrase, out_identity).code;
  });
}

extern "C" int32_t nemb_signing_identity_open_detailed(const uint8_t* data, size_t data_len,
                                                       const char* passphrase,
                                                       NembSigningIdentity** out_identity,
                                                       NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> nemb::ffi::Outcome {
    return open_signing_identity(data, data_len, passphrase, out_identity);
  });
}

extern "C" int32_t nemb_signing_identity_public(const NembSigningIdentity* identity,
                                                NembBuffer* out_public_key) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(identity);
    args.required(out_public_key);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const sign::HybridPublicKey public_key =
        sign::encode_verifying_key(sign::verifying_key(identity->key));
    OutputBuffer buffer = OutputBuffer::copy_of(public_key);
    nemb::ffi::commit(out_public_key, std::move(buffer));
    return NEMB_OK;
  });
}

extern "C" void nemb_signing_identity_free(NembSigningIdentity* identity) noexcept {
  // The key's members wipe the signing seed, the Ed25519 private key, ξ and the expanded ML-DSA-65
  // key before their storage is released.
  delete identity;
}

extern "C" int32_t nemb_sign_message(const NembSigningIdentity* identity, const uint8_t* context,
                                     size_t context_len, const uint8_t* message, size_t message_len,
                                     NembBuffer* out_signature) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView ctx = args.bytes(context, context_len, nemb::ffi::kMaxContextArgument);
    args.required(identity);
    args.required(out_signature);
    const ByteView msg = args.bytes(message, message_len, nemb::ffi::kMaxMessageArgument);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto signature = sign::sign_message(identity->key, ctx, msg);
    if (!signature) {
      return nemb::ffi::code_for(signature.error());
    }
    OutputBuffer buffer = OutputBuffer::copy_of(*signature);
    nemb::ffi::commit(out_signature, std::move(buffer));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_verify_message(const uint8_t* public_key, size_t public_key_len,
                                       const uint8_t* context, size_t context_len,
                                       const uint8_t* message, size_t message_len,
                                       const uint8_t* signature, size_t signature_len) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView key = args.bytes(public_key, public_key_len, nemb::ffi::kMaxKeyArgument);
    const ByteView ctx = args.bytes(context, context_len, nemb::ffi::kMaxContextArgument);
    const ByteView msg = args.bytes(message, message_len, nemb::ffi::kMaxMessageArgument);
    const ByteView sig = args.required_bytes(signature, signature_len);
    args.exact_size(key, sign::kHybridPublicKeySize);
    args.exact_size(sig, sign::kHybridSignatureSize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto verifying_key = sign::parse_verifying_key(key);
    if (!verifying_key) {
      return nemb::ffi::code_for(verifying_key.error());
    }
    const auto verified = sign::verify(*verifying_key, ctx, msg, sig);
    return verified ? NEMB_OK : nemb::ffi::code_for(verified.error());
  });
}

extern "C" int32_t nemb_challenge_new(const char* purpose, uint64_t issued_at, uint64_t lifetime,
                                      NembBuffer* out_challenge) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const std::string_view text = args.utf8(purpose);
    args.required(out_challenge);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    nemb::crypto::OsRandom random;
    const auto challenge = sign::new_challenge(random, text, issued_at, lifetime);
    if (!challenge) {
      return nemb::ffi::code_for(challenge.error());
    }
    OutputBuffer buffer = OutputBuffer::copy_of(sign::encode_challenge(*challenge));
    nemb::ffi::commit(out_challenge, std::move(buffer));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_challenge_answer(const NembSigningIdentity* identity,
                                         const uint8_t* challenge, size_t challenge_len,
                                         NembBuffer* out_signature) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView bytes = args.bytes(challenge, challenge_len, nemb::ffi::kMaxChallengeArgument);
    args.required(identity);
    args.required(out_signature);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto decoded = sign::decode_challenge(bytes);
    if (!decoded) {
      return nemb::ffi::code_for(decoded.error());
    }
    const sign::HybridSignature answer = sign::answer_challenge(identity->key, *decoded);
    OutputBuffer buffer = OutputBuffer::copy_of(answer);
    nemb::ffi::commit(out_signature, std::move(buffer));
    return NEMB_OK;
  });
}

extern "C" int32_t nemb_challenge_accept(NembSpentNonces* spent, const uint8_t* challenge,
                                         size_t challenge_len, const uint8_t* signature,
                                         size_t signature_len, const uint8_t* public_key,
                                         size_t public_key_len, uint64_t now) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    args.required(spent);
    const ByteView bytes = args.bytes(challenge, challenge_len, nemb::ffi::kMaxChallengeArgument);
    const ByteView key = args.required_bytes(public_key, public_key_len);
    const ByteView sig = args.required_bytes(signature, signature_len);
    args.exact_size(sig, sign::kHybridSignatureSize);
    args.exact_size(key, sign::kHybridPublicKeySize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto decoded = sign::decode_challenge(bytes);
    if (!decoded) {
      return nemb::ffi::code_for(decoded.error());
    }
    const auto verifying_key = sign::parse_verifying_key(key);
    if (!verifying_key) {
      return nemb::ffi::code_for(verifying_key.error());
    }
    const auto accepted = sign::accept_answer(spent->spent, *decoded, *verifying_key, sig, now);
    return accepted ? NEMB_OK : nemb::ffi::code_for(accepted.error());
  });
}

extern "C" NembSpentNonces* nemb_spent_nonces_new() noexcept {
  // Runs outside the guard: the only possible failure is memory exhaustion, reported as null.
  return new (std::nothrow) NembSpentNonces();
}

extern "C" void nemb_spent_nonces_free(NembSpentNonces* spent) noexcept { delete spent; }

extern "C" int32_t nemb_challenge_inspect(const uint8_t* challenge, size_t challenge_len,
                                          NembBuffer* out_purpose, uint64_t* out_issued_at,
                                          uint64_t* out_lifetime) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const ByteView bytes = args.bytes(challenge, challenge_len, nemb::ffi::kMaxChallengeArgument);
    args.required(out_purpose);
    args.required(out_issued_at);
    args.required(out_lifetime);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto decoded = sign::decode_challenge(bytes);
    if (!decoded) {
      return nemb::ffi::code_for(decoded.error());
    }
    OutputBuffer purpose = OutputBuffer::copy_of(nemb::as_bytes(decoded->purpose));
    *out_issued_at = decoded->issued_at;
    *out_lifetime = decoded->lifetime;
    nemb::ffi::commit(out_purpose, std::move(purpose));
    return NEMB_OK;
  });
}
