// The parts of nemb_encrypt and nemb_decrypt of a small object to one recipient: the
// cryptographic calls the exports cannot do without, made on the library's own functions with
// every input decoded, encoded and allocated beforehand. What an export spends beside them
// (argument checks, CBOR encoding and decoding, copies, allocations, its output buffer) is its
// overhead; bench/README.md lists the parts.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-base/bytes.h"
#include "nemb-crypto/hpke/hpke.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/xwing/xwing.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/identity_seed.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/recipient_wrap.h"

namespace nemb::bench {

// DecryptParts opens one container for one recipient, as nemb_decrypt does it: X-Wing
// decapsulation through the expanded key, the HPKE key schedule and the opening of the wrapped
// object key, the metadata and header-MAC keys, the header MAC over prefix ‖ I, the header hash,
// the opening of the metadata, the payload key and the opening of the one chunk.
class DecryptParts {
 public:
  // The container must hold a single chunk; decrypt_container's result says what it found.
  DecryptParts(const keyring::RecipientKey& key, ByteView container) : key_(key) {
    auto decoded = object::decode_container_header(container);
    if (!decoded || decoded->header.recipients.size() != 1) {
      std::abort();
    }
    const format::RecipientEntry& entry = decoded->header.recipients[0];
    std::copy(entry.fields[0].begin(), entry.fields[0].end(), encapsulation_.begin());
    wrapped_ = entry.fields[1];
    header_salt_ = decoded->header.header_salt;
    mac_ = decoded->outer.mac;
    encrypted_metadata_ = decoded->header.encrypted_metadata;
    authenticated_.assign(decoded->prefix_bytes.begin(), decoded->prefix_bytes.end());
    header_.assign(decoded->outer.header.begin(), decoded->outer.header.end());
    authenticated_.insert(authenticated_.end(), header_.begin(), header_.end());
    const ByteView rest = container.subspan(decoded->header_end);
    std::copy_n(rest.begin(), payload_salt_.size(), payload_salt_.begin());
    const ByteView chunk = rest.subspan(object::kPayloadSaltSize);
    auto head = object::parse_chunk_head(chunk.first<object::kChunkHeadSize>(), 0);
    if (!head || !head->final()) {
      std::abort();
    }
    head_ = *head;
    sealed_.assign(chunk.begin() + object::kChunkHeadSize, chunk.end());
    plaintext_.resize(head_.plaintext_size());
  }

  void operator()() {
    const object::HeaderSaltView salt(header_salt_);
    const crypto::xwing::SharedSecret shared_secret =
        crypto::xwing::decapsulate(key_.xwing_key(), encapsulation_);
    crypto::hpke::Context context =
        crypto::hpke::key_schedule_base(shared_secret.view(), object::object_key_info(salt));
    const auto opened = crypto::hpke::open(context, object::object_key_aad(salt), wrapped_);
    if (!opened) {
      std::abort();
    }
    const object::ObjectKey object_key(FixedView<object::kObjectKeySize>(opened->data(), 32));
    const object::HeaderKeys keys = object::derive_header_keys(object_key, salt);
    if (!object::check_header_mac(keys.mac_key, authenticated_, mac_)) {
      std::abort();
    }
    const object::HeaderHash hash = object::header_hash(header_);
    if (!object::open_metadata(keys.metadata_key, salt, encrypted_metadata_)) {
      std::abort();
    }
    const object::PayloadKey payload_key =
        object::derive_payload_key(object_key, payload_salt_, salt);
    const object::ChunkCipher cipher(payload_key, salt, hash);
    if (!cipher.open(0, head_, sealed_, plaintext_)) {
      std::abort();
    }
  }

 private:
  const keyring::RecipientKey& key_;
  crypto::xwing::Ciphertext encapsulation_{};
  Bytes wrapped_;
  std::array<uint8_t, format::kHeaderSaltSize> header_salt_{};
  std::array<uint8_t, format::kHeaderMacSize> mac_{};
  Bytes encrypted_metadata_;
  Bytes authenticated_;
  Bytes header_;
  std::array<uint8_t, object::kPayloadSaltSize> payload_salt_{};
  object::ChunkHead head_;
  Bytes sealed_;
  SecretBytes plaintext_;
};

// EncryptParts writes one object for one recipient, as nemb_encrypt does it: the object key K,
// the header salt S and the payload salt P drawn from the operating system, the recipient's
// public key parsed (which expands ML-KEM's matrix), HPKE's SetupBaseS (32 more bytes drawn,
// expanded into X-Wing's encapsulation seed, the encapsulation and the key schedule) and the
// sealing of K, the metadata and header-MAC keys, the sealing of the metadata record, the header
// MAC over prefix ‖ I, the header hash, the payload key and the sealing of the one chunk. The
// metadata record and prefix ‖ I are those of a container the export wrote.
class EncryptParts {
 public:
  EncryptParts(ByteView public_key, ByteView plaintext, ByteView container)
      : plaintext_(plaintext.begin(), plaintext.end()) {
    if (public_key.size() != public_key_.size()) {
      std::abort();
    }
    std::copy(public_key.begin(), public_key.end(), public_key_.begin());
    auto decoded = object::decode_container_header(container);
    if (!decoded) {
      std::abort();
    }
    authenticated_.assign(decoded->prefix_bytes.begin(), decoded->prefix_bytes.end());
    header_.assign(decoded->outer.header.begin(), decoded->outer.header.end());
    authenticated_.insert(authenticated_.end(), header_.begin(), header_.end());
    // A record of the size the export seals: the metadata ciphertext less its tag.
    record_.resize(decoded->header.encrypted_metadata.size() - crypto::kAeadTagSize);
    out_.resize(object::kChunkHeadSize + plaintext_.size() + crypto::kAeadTagSize);
  }

  void operator()() {
    object::ObjectKey object_key;
    std::array<uint8_t, format::kHeaderSaltSize> header_salt{};
    std::array<uint8_t, object::kPayloadSaltSize> payload_salt{};
    if (!random_.fill(object_key.span()) || !random_.fill(header_salt) ||
        !random_.fill(payload_salt)) {
      std::abort();
    }
    const object::HeaderSaltView salt(header_salt);
    auto parsed = crypto::xwing::parse_public_key(public_key_);
    if (!parsed) {
      std::abort();
    }
    auto sender = crypto::hpke::setup_base_s(*parsed, object::object_key_info(salt), random_);
    if (!sender) {
      std::abort();
    }
    const auto wrapped =
        crypto::hpke::seal(sender->context, object::object_key_aad(salt), object_key.view());
    if (!wrapped) {
      std::abort();
    }
    const object::HeaderKeys keys = object::derive_header_keys(object_key, salt);
    const Bytes sealed_metadata = object::seal_metadata(keys.metadata_key, salt, record_);
    const object::HeaderMac mac = object::compute_header_mac(keys.mac_key, authenticated_);
    const object::HeaderHash hash = object::header_hash(header_);
    const object::PayloadKey payload_key =
        object::derive_payload_key(object_key, payload_salt, salt);
    const object::ChunkCipher cipher(payload_key, salt, hash);
    cipher.seal(0, true, plaintext_, out_);
    benchmark::DoNotOptimize(sealed_metadata.data());
    benchmark::DoNotOptimize(mac.data());
  }

 private:
  crypto::OsRandom random_;
  crypto::xwing::PublicKeyBytes public_key_{};
  Bytes plaintext_;
  Bytes authenticated_;
  Bytes header_;
  SecretBytes record_;
  Bytes out_;
};

// SmallObject is a 1 KiB object for one recipient: the recipient's key as an export handle and as
// the library's own key (both from one raw identity seed), its public key, and a container that
// nemb_encrypt wrote.
struct SmallObject {
  static constexpr size_t kSize = 1024;
  static constexpr const char* kFileName = "bench.bin";

  NembSecretKey* secret = nullptr;
  std::optional<keyring::RecipientKey> key;
  std::vector<uint8_t> public_key;
  std::array<uint8_t, kSize> plaintext = filled<kSize>(5);
  std::vector<uint8_t> container;

  SmallObject() {
    const std::array<uint8_t, 32> seed = filled<32>(61);
    key.emplace(keyring::RecipientKey::expand(
        keyring::identity_encryption_seed(keyring::IdentitySeed(FixedView<32>(seed)))));
    const auto& bytes = key->public_key();
    public_key.assign(bytes.begin(), bytes.end());
    NembBuffer out = nemb_buffer_empty();
    if (nemb_secret_key_open(seed.data(), seed.size(), nullptr, &secret) != NEMB_OK ||
        nemb_encrypt(plaintext.data(), plaintext.size(), public_key.data(), 1, kFileName, nullptr,
                     &out) != NEMB_OK) {
      std::abort();
    }
    container.assign(out.data, out.data + out.len);
    nemb_buffer_free(&out);
  }
  ~SmallObject() { nemb_secret_key_free(secret); }
  SmallObject(const SmallObject&) = delete;
  SmallObject& operator=(const SmallObject&) = delete;

  // decrypt and encrypt are the exports, end to end with a fresh output released afterwards.
  void decrypt() const {
    NembBuffer out = nemb_buffer_empty();
    if (nemb_decrypt(container.data(), container.size(), secret, &out, nullptr, nullptr) !=
        NEMB_OK) {
      std::abort();
    }
    nemb_buffer_free(&out);
  }
  void encrypt() const {
    NembBuffer out = nemb_buffer_empty();
    if (nemb_encrypt(plaintext.data(), plaintext.size(), public_key.data(), 1, kFileName, nullptr,
                     &out) != NEMB_OK) {
      std::abort();
    }
    nemb_buffer_free(&out);
  }

  DecryptParts decrypt_parts() const { return DecryptParts(*key, container); }
  EncryptParts encrypt_parts() const { return EncryptParts(public_key, plaintext, container); }
};

// small_object is the one SmallObject of the process.
inline const SmallObject& small_object() {
  static const SmallObject object;
  return object;
}

}  // namespace nemb::bench
