// SHA-512, ChaCha20-Poly1305, Poly1305 and X25519 on OpenSSL 3 libcrypto. This is the
// only file that includes OpenSSL headers.
//
// Algorithms are fetched once and kept in function-local statics: a fetched EVP_MD, EVP_MAC or
// EVP_CIPHER is immutable and may be shared between threads. Every context is per call.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/proverr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/poly1305.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-crypto/wrap/x25519.h"

namespace nemb::crypto {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};
struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};

using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// The cipher update calls take an int length, so long inputs are passed in pieces of this size.
constexpr size_t kMaxUpdate = size_t{1} << 30;

// The fetch failures below mean the default provider is missing: the installation is broken.
const EVP_MD* sha512_md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA2-512", nullptr);
  check(md != nullptr, "SHA-512 is unavailable in libcrypto");
  return md;
}

EVP_MAC* poly1305_mac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
  check(mac != nullptr, "Poly1305 is unavailable in libcrypto");
  return mac;
}

const EVP_CIPHER* chacha20_poly1305_cipher() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  check(cipher != nullptr, "ChaCha20-Poly1305 is unavailable in libcrypto");
  return cipher;
}

template <size_t N>
std::array<uint8_t, N> digest(ByteView input, const EVP_MD* md) {
  std::array<uint8_t, N> out{};
  unsigned int size = 0;
  check(EVP_Digest(input.data(), input.size(), out.data(), &size, md, nullptr) == 1,
        "EVP_Digest failed");
  check(size == N, "EVP_Digest returned an unexpected length");
  return out;
}

// check_in_place_or_disjoint faults unless `out` starts exactly at `in` or the two do not
// overlap. Pointers into different objects are compared through std::less, which gives a total
// order.
void check_in_place_or_disjoint(ByteView in, std::span<uint8_t> out) {
  if (in.empty() || out.empty() || out.data() == in.data()) {
    return;
  }
  const std::less<const uint8_t*> before;
  const bool disjoint =
      !before(out.data(), in.data() + in.size()) || !before(in.data(), out.data() + out.size());
  check(disjoint, "AEAD output partially overlaps its input");
}

// cipher_update runs EVP_CipherUpdate over `in` in pieces; `out` is null for additional data.
void cipher_update(EVP_CIPHER_CTX* ctx, ByteView in, uint8_t* out) {
  size_t done = 0;
  while (done < in.size()) {
    const size_t piece = std::min(in.size() - done, kMaxUpdate);
    int written = 0;
    check(EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + done, &written, in.data() + done,
                           static_cast<int>(piece)) == 1,
          "EVP_CipherUpdate failed");
    // ChaCha20-Poly1305 is a stream cipher: it returns every byte it is given at once.
    check(out == nullptr || static_cast<size_t>(written) == piece,
          "EVP_CipherUpdate returned an unexpected length");
    done += piece;
  }
}

// start_aead sets up `ctx` for ChaCha20-Poly1305 with a 96-bit nonce; encrypt is 1 or 0.
void start_aead(EVP_CIPHER_CTX* ctx, FixedView<kAeadKeySize> key, FixedView<kAeadNonceSize> nonce,
                int encrypt) {
  check(EVP_CipherInit_ex2(ctx, chacha20_poly1305_cipher(), key.data(), nonce.data(), encrypt,
                           nullptr) == 1,
        "EVP_CipherInit_ex2 failed");
}

Pkey x25519_private_key(FixedView<kX25519Size> scalar) {
  Pkey key(
      EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, scalar.data(), scalar.size()));
  check(key != nullptr, "EVP_PKEY_new_raw_private_key_ex failed");
  return key;
}

// x25519_key_pair loads a private scalar together with its known public key; given both,
// libcrypto does not recompute the public key.
Pkey x25519_key_pair(FixedView<kX25519Size> scalar, FixedView<kX25519Size> public_key) {
  const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
  check(ctx != nullptr, "EVP_PKEY_CTX_new_from_name failed");
  check(EVP_PKEY_fromdata_init(ctx.get()) == 1, "EVP_PKEY_fromdata_init failed");
  // OSSL_PARAM takes non-const pointers but only reads the key bytes on import.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY,
                                        const_cast<uint8_t*>(scalar.data()), scalar.size()),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<uint8_t*>(public_key.data()), public_key.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* raw = nullptr;
  check(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params) == 1,
        "EVP_PKEY_fromdata failed");
  return Pkey(raw);
}

std::array<uint8_t, kX25519Size> x25519_public_of(const EVP_PKEY* key) {
  std::array<uint8_t, kX25519Size> out{};
  size_t size = out.size();
  check(EVP_PKEY_get_raw_public_key(key, out.data(), &size) == 1,
        "EVP_PKEY_get_raw_public_key failed");
  check(size == kX25519Size, "EVP_PKEY_get_raw_public_key returned an unexpected length");
  return out;
}

// x25519_derive returns X25519(scalar of `key`, point) (RFC 7748, Section 5).
SecretArray<kX25519Size> x25519_derive(EVP_PKEY* key, FixedView<kX25519Size> point) {
  const Pkey peer(
      EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, point.data(), point.size()));
  check(peer != nullptr, "EVP_PKEY_new_raw_public_key_ex failed");
  const PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  check(ctx != nullptr, "EVP_PKEY_CTX_new_from_pkey failed");
  check(EVP_PKEY_derive_init(ctx.get()) == 1, "EVP_PKEY_derive_init failed");
  // Every 32-byte string is a valid u-coordinate (RFC 7748, Section 5), so the peer is not
  // validated.
  check(EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) == 1,
        "EVP_PKEY_derive_set_peer_ex failed");

  SecretArray<kX25519Size> shared;
  size_t size = shared.size();
  ERR_set_mark();
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1) {
    // libcrypto refuses to return the all-zero output that a point of small order gives
    // (RFC 7748, Section 6.1). RFC 7748 defines that output, so it is returned here and the
    // callers that must refuse it check for it; any other failure is a fault.
    const unsigned long error = ERR_peek_last_error();
    ERR_pop_to_mark();
    check(ERR_GET_LIB(error) == ERR_LIB_PROV &&
              ERR_GET_REASON(error) == PROV_R_FAILED_DURING_DERIVATION,
          "EVP_PKEY_derive failed");
    return SecretArray<kX25519Size>();
  }
  ERR_pop_to_mark();
  check(size == kX25519Size, "EVP_PKEY_derive returned an unexpected length");
  return shared;
}

}  // namespace

// --- SHA-512 (FIPS 180-4) ---

std::array<uint8_t, kSha512Size> sha512(ByteView input) {
  return digest<kSha512Size>(input, sha512_md());
}

// The SHA-512 context lives in the provider, which wipes it when the context is freed
// (OPENSSL_clear_free in the digests' freectx).
struct Sha512::State {
  MdCtx ctx;
};

Sha512::Sha512() : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_MD_CTX_new());
  check(state_->ctx != nullptr, "EVP_MD_CTX_new failed");
  check(EVP_DigestInit_ex2(state_->ctx.get(), sha512_md(), nullptr) == 1,
        "EVP_DigestInit_ex2 failed");
}

Sha512::~Sha512() = default;

void Sha512::update(ByteView input) {
  check(state_ != nullptr, "Sha512 used after finish");
  check(EVP_DigestUpdate(state_->ctx.get(), input.data(), input.size()) == 1,
        "EVP_DigestUpdate failed");
}

SecretArray<kSha512Size> Sha512::finish() {
  check(state_ != nullptr, "Sha512 used after finish");
  SecretArray<kSha512Size> out;
  unsigned int size = 0;
  check(EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &size) == 1, "EVP_DigestFinal_ex failed");
  check(size == kSha512Size, "EVP_DigestFinal_ex returned an unexpected length");
  state_.reset();
  return out;
}

// --- Poly1305 (RFC 8439, Section 2.5) ---

// Poly1305_Final wipes OpenSSL's Poly1305 state (the key included) once the tag is out, but
// freeing an unfinished context does not, so the destructor finishes one that was not.
struct Poly1305::State {
  MacCtx ctx;
  bool finished = false;
};

Poly1305::Poly1305(FixedView<kPoly1305KeySize> key) : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_MAC_CTX_new(poly1305_mac()));
  check(state_->ctx != nullptr, "EVP_MAC_CTX_new failed");
  check(EVP_MAC_init(state_->ctx.get(), key.data(), key.size(), nullptr) == 1,
        "EVP_MAC_init failed");
}

Poly1305::~Poly1305() {
  if (state_ != nullptr && !state_->finished) {
    std::array<uint8_t, kPoly1305TagSize> scratch{};
    size_t size = 0;
    static_cast<void>(EVP_MAC_final(state_->ctx.get(), scratch.data(), &size, scratch.size()));
    secure_wipe(scratch);
  }
}

void Poly1305::update(ByteView input) {
  check(state_ != nullptr && !state_->finished, "Poly1305 used after finish");
  check(EVP_MAC_update(state_->ctx.get(), input.data(), input.size()) == 1,
        "EVP_MAC_update failed");
}

SecretArray<kPoly1305TagSize> Poly1305::finish() {
  check(state_ != nullptr && !state_->finished, "Poly1305 used after finish");
  SecretArray<kPoly1305TagSize> tag;
  size_t size = 0;
  state_->finished = true;
  check(EVP_MAC_final(state_->ctx.get(), tag.data(), &size, tag.size()) == 1,
        "EVP_MAC_final failed");
  check(size == kPoly1305TagSize, "EVP_MAC_final returned an unexpected length");
  return tag;
}

// --- ChaCha20-Poly1305 (RFC 8439, Section 2.8) ---

void aead_seal(FixedView<kAeadKeySize> key, FixedView<kAeadNonceSize> nonce, ByteView aad,
               ByteView plaintext, std::span<uint8_t> out) {
  check(out.size() == checked_add(plaintext.size(), kAeadTagSize),
        "aead_seal output has the wrong size");
  check_in_place_or_disjoint(plaintext, out);
  check_in_place_or_disjoint(aad, out);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  check(ctx != nullptr, "EVP_CIPHER_CTX_new failed");
  start_aead(ctx.get(), key, nonce, 1);
  cipher_update(ctx.get(), aad, nullptr);
  cipher_update(ctx.get(), plaintext, out.data());
  int written = 0;
  check(EVP_CipherFinal_ex(ctx.get(), out.data() + plaintext.size(), &written) == 1,
        "EVP_CipherFinal_ex failed");
  check(written == 0, "EVP_CipherFinal_ex returned bytes");
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagSize),
                            out.data() + plaintext.size()) == 1,
        "reading the Poly1305 tag failed");
}

Status<CryptoError> aead_open(FixedView<kAeadKeySize> key, FixedView<kAeadNonceSize> nonce,
                              ByteView aad, ByteView sealed, std::span<uint8_t> out) {
  if (sealed.size() < kAeadTagSize) {
    secure_wipe(out);
    return fail(CryptoError::authentication_failed());
  }
  const ByteView ciphertext = sealed.first(sealed.size() - kAeadTagSize);
  std::array<uint8_t, kAeadTagSize> tag{};
  std::memcpy(tag.data(), sealed.data() + ciphertext.size(), kAeadTagSize);
  check(out.size() == ciphertext.size(), "aead_open output has the wrong size");
  check_in_place_or_disjoint(ciphertext, out);
  check_in_place_or_disjoint(aad, out);
  // The tag sits after the ciphertext, so in-place decryption cannot overwrite it, but it is
  // copied first all the same.

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  check(ctx != nullptr, "EVP_CIPHER_CTX_new failed");
  start_aead(ctx.get(), key, nonce, 0);
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagSize),
                            tag.data()) == 1,
        "setting the Poly1305 tag failed");
  cipher_update(ctx.get(), aad, nullptr);
  cipher_update(ctx.get(), ciphertext, out.data());
  // The final call compares the computed tag with the expected one in constant time
  // (CRYPTO_memcmp) and fails on a mismatch, which is the only way it can fail here.
  int written = 0;
  ERR_set_mark();
  const int verified = EVP_CipherFinal_ex(ctx.get(), out.data() + out.size(), &written);
  ERR_pop_to_mark();
  if (verified != 1) {
    secure_wipe(out);
    return fail(CryptoError::authentication_failed());
  }
  check(written == 0, "EVP_CipherFinal_ex returned bytes");
  return ok_status();
}

// --- X25519 (RFC 7748) ---

std::array<uint8_t, kX25519Size> x25519_public_key(FixedView<kX25519Size> scalar) {
  return x25519_public_of(x25519_private_key(scalar).get());
}

SecretArray<kX25519Size> x25519(FixedView<kX25519Size> scalar, FixedView<kX25519Size> point) {
  return x25519_derive(x25519_private_key(scalar).get(), point);
}

SecretArray<kX25519Size> x25519_with_public(FixedView<kX25519Size> scalar,
                                            FixedView<kX25519Size> own_public,
                                            FixedView<kX25519Size> point) {
  return x25519_derive(x25519_key_pair(scalar, own_public).get(), point);
}

X25519Exchange x25519_exchange(FixedView<kX25519Size> scalar, FixedView<kX25519Size> point) {
  const Pkey key = x25519_private_key(scalar);
  X25519Exchange out{x25519_public_of(key.get()), x25519_derive(key.get(), point)};
  return out;
}

}  // namespace nemb::crypto
