// SHA-256 (FIPS 180-4), HMAC-SHA-256 (RFC 2104) and HKDF-SHA256 (RFC 5869) on the compression
// function of sha256_block.h. Lengths are public; nothing here branches on the bytes hashed.
#include <algorithm>
#include <cstring>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/sha2/sha256_block.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::crypto {

// --- SHA-256 (FIPS 180-4, Sections 5.1.1 and 6.2) ---

Sha256::Sha256() noexcept : h_(sha2::kInitialState), buffer_{} {
  static_assert(kBlockSize == sha2::kBlockSize);
}

Sha256::Sha256(const State& state) noexcept : h_(state), buffer_{}, length_(kBlockSize) {}

Sha256::~Sha256() {
  secure_wipe(h_.data(), sizeof(h_));
  secure_wipe(buffer_);
}

void Sha256::update(ByteView input) {
  check(!finished_, "Sha256 used after finish");
  const uint8_t* p = input.data();
  size_t n = input.size();
  size_t used = static_cast<size_t>(length_ % kBlockSize);
  length_ += n;
  if (used > 0 && n > 0) {
    const size_t piece = std::min(n, kBlockSize - used);
    std::memcpy(buffer_.data() + used, p, piece);
    p += piece;
    n -= piece;
    used += piece;
    if (used < kBlockSize) {
      return;
    }
    sha2::compress_blocks(h_, buffer_.data(), 1);
  }
  const size_t whole = n / kBlockSize;
  if (whole > 0) {
    sha2::compress_blocks(h_, p, whole);
    p += whole * kBlockSize;
    n -= whole * kBlockSize;
  }
  if (n > 0) {
    std::memcpy(buffer_.data(), p, n);
  }
}

void Sha256::finish_into(std::span<uint8_t, kSha256Size> out) {
  check(!finished_, "Sha256 used after finish");
  finished_ = true;
  // The message, a one bit, zeros up to 56 bytes into a block, then the length in bits as a
  // 64-bit big-endian number (Section 5.1.1).
  const uint64_t bit_length = length_ * 8;
  size_t used = static_cast<size_t>(length_ % kBlockSize);
  buffer_[used++] = 0x80;
  if (used > kBlockSize - 8) {
    std::fill(buffer_.begin() + static_cast<ptrdiff_t>(used), buffer_.end(), uint8_t{0});
    sha2::compress_blocks(h_, buffer_.data(), 1);
    used = 0;
  }
  std::fill(buffer_.begin() + static_cast<ptrdiff_t>(used), buffer_.end() - 8, uint8_t{0});
  store_be64(buffer_.data() + kBlockSize - 8, bit_length);
  sha2::compress_blocks(h_, buffer_.data(), 1);
  for (size_t i = 0; i < h_.size(); ++i) {
    store_be32(out.data() + 4 * i, h_[i]);
  }
}

std::array<uint8_t, kSha256Size> Sha256::finish() {
  std::array<uint8_t, kSha256Size> out{};
  finish_into(out);
  return out;
}

std::array<uint8_t, kSha256Size> sha256(ByteView input) {
  Sha256 hash;
  hash.update(input);
  return hash.finish();
}

// --- HMAC (RFC 2104) ---

HmacSha256Key::HmacSha256Key(ByteView key) {
  // K0 is the key padded with zeros to the block size, or its hash, padded, if it is longer.
  SecretArray<sha2::kBlockSize> pad;
  if (key.size() > sha2::kBlockSize) {
    Sha256 hash;
    hash.update(key);
    hash.finish_into(pad.span().first<kSha256Size>());
  } else if (!key.empty()) {
    std::memcpy(pad.data(), key.data(), key.size());
  }
  // inner_ = state after K0 ⊕ ipad, outer_ = state after K0 ⊕ opad (ipad = 0x36…, opad = 0x5c…)
  for (size_t i = 0; i < pad.size(); ++i) {
    pad[i] ^= 0x36;
  }
  inner_ = sha2::kInitialState;
  sha2::compress_blocks(inner_, pad.data(), 1);
  for (size_t i = 0; i < pad.size(); ++i) {
    pad[i] ^= 0x36 ^ 0x5c;
  }
  outer_ = sha2::kInitialState;
  sha2::compress_blocks(outer_, pad.data(), 1);
}

HmacSha256Key::~HmacSha256Key() {
  secure_wipe(inner_.data(), sizeof(inner_));
  secure_wipe(outer_.data(), sizeof(outer_));
}

SecretArray<kSha256Size> HmacSha256Key::mac(std::initializer_list<ByteView> message) const {
  HmacSha256 mac(*this);
  for (const ByteView piece : message) {
    mac.update(piece);
  }
  return mac.finish();
}

HmacSha256::HmacSha256(const HmacSha256Key& key) noexcept : key_(key), inner_(key.inner_) {}

SecretArray<kSha256Size> HmacSha256::finish() {
  // HMAC = H(K0 ⊕ opad ‖ H(K0 ⊕ ipad ‖ message))
  SecretArray<kSha256Size> inner_digest;
  inner_.finish_into(inner_digest.span());
  Sha256 outer(key_.outer_);
  outer.update(inner_digest.view());
  SecretArray<kSha256Size> tag;
  outer.finish_into(tag.span());
  return tag;
}

SecretArray<kSha256Size> hmac_sha256(ByteView key, ByteView message) {
  return HmacSha256Key(key).mac({message});
}

// --- HKDF (RFC 5869) ---

// PRK = HMAC-Hash(salt, IKM). An empty salt stands for HashLen zero bytes; HMAC pads its key with
// zeros to the block size, so the empty key gives the same result.
SecretArray<kSha256Size> hkdf_sha256_extract(ByteView salt, ByteView ikm) {
  return HmacSha256Key(salt).mac({ikm});
}

SecretArray<kSha256Size> hkdf_sha256_extract(ByteView salt, std::initializer_list<ByteView> ikm) {
  return HmacSha256Key(salt).mac(ikm);
}

// T(0) = empty; T(i) = HMAC-Hash(PRK, T(i-1) ‖ info ‖ i); OKM = first L bytes of T(1) ‖ T(2) ‖ …
Status<CryptoError> hkdf_sha256_expand(const HmacSha256Key& prk,
                                       std::initializer_list<ByteView> info,
                                       std::span<uint8_t> out) {
  if (out.size() > kHkdfSha256MaxOutput) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }
  SecretArray<kSha256Size> block;
  size_t done = 0;
  for (uint8_t counter = 1; done < out.size(); ++counter) {
    HmacSha256 mac(prk);
    if (counter > 1) {
      mac.update(block.view());
    }
    for (const ByteView piece : info) {
      mac.update(piece);
    }
    const uint8_t counter_byte[1] = {counter};
    mac.update(counter_byte);
    block = mac.finish();
    const size_t piece = std::min(out.size() - done, kSha256Size);
    std::memcpy(out.data() + done, block.data(), piece);
    done += piece;
  }
  return ok_status();
}

Status<CryptoError> hkdf_sha256_expand(ByteView prk, ByteView info, std::span<uint8_t> out) {
  if (out.size() > kHkdfSha256MaxOutput) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }
  return hkdf_sha256_expand(HmacSha256Key(prk), {info}, out);
}

Status<CryptoError> hkdf_sha256(ByteView salt, ByteView ikm, ByteView info,
                                std::span<uint8_t> out) {
  if (out.size() > kHkdfSha256MaxOutput) {
    secure_wipe(out);
    return fail(CryptoError::invalid_parameter());
  }
  const SecretArray<kSha256Size> prk = hkdf_sha256_extract(salt, ikm);
  return hkdf_sha256_expand(HmacSha256Key(prk.view()), {info}, out);
}

}  // namespace nemb::crypto
