// Fuzz target for decryption. The input is a container, opened with the fixed recipient seed
// A5 01 01 ... 01 (expanded once), for which the seed corpus holds real containers, so mutations
// reach the metadata, the chunk stream and the sender signatures behind the recipient search.
// Checks:
//  - decryption never crashes and ends in a value or an error kind;
//  - a failure leaves nothing decrypted behind (the plaintext storage is all zero, if taken);
//  - a success reports as many plaintext bytes as the storage holds, and the container was no
//    shorter than its header plus the payload salt and 21 bytes per chunk;
//  - the streamed decryption (reading in pieces of sizes taken from the input) ends with the same
//    error kind, or with the same plaintext; when it fails it has written whole non-final chunks
//    only;
//  - with the seed corpus's sender (the signing seed 77 77 ... 77) expected, decryption succeeds
//    exactly when it succeeds without and that sender signed, fails with SenderMismatch when it
//    succeeds without but another or no sender signed, and otherwise fails as it does without.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nemb-base/bytes.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/byte_sink.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/stream.h"
#include "nemb-sign/hybrid_signature.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

const nemb::keyring::RecipientKey& fixed_key() {
  static const nemb::keyring::RecipientKey key = [] {
    std::array<uint8_t, 32> bytes{};
    bytes.fill(0x01);
    bytes[0] = 0xA5;
    auto parsed = nemb::keyring::seed_from_bytes(bytes);
    require(parsed.ok());
    return nemb::keyring::RecipientKey::expand(std::move(*parsed));
  }();
  return key;
}

// WatchedSink remembers the storage it handed out.
class WatchedSink final : public nemb::object::ByteSink {
 public:
  nemb::MutableByteView allocate(size_t size) override {
    require(!taken_);
    taken_ = true;
    bytes_.assign(size, 0xA5);
    return bytes_;
  }
  bool taken() const { return taken_; }
  const nemb::Bytes& bytes() const { return bytes_; }

 private:
  nemb::Bytes bytes_;
  bool taken_ = false;
};

const nemb::sign::HybridPublicKey& fixed_sender() {
  static const nemb::sign::HybridPublicKey key = [] {
    std::array<uint8_t, 32> seed{};
    seed.fill(0x77);
    const nemb::sign::HybridSigningKey derived =
        nemb::sign::derive_signing_key(nemb::sign::SigningSeed(seed));
    return nemb::sign::encode_verifying_key(derived.verifying_key());
  }();
  return key;
}

// PiecewiseInput gives the container in reads whose sizes cycle through the first input bytes.
class PiecewiseInput final : public nemb::object::InputStream {
 public:
  explicit PiecewiseInput(nemb::ByteView bytes) : bytes_(bytes) {}
  nemb::Result<size_t, nemb::object::ObjectError> read(nemb::MutableByteView buffer) override {
    const size_t step = bytes_.empty() ? 1 : size_t{bytes_[reads_++ % bytes_.size()]} * 97 + 1;
    const size_t n = std::min({buffer.size(), bytes_.size() - pos_, step});
    std::copy_n(bytes_.begin() + static_cast<long>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }
  nemb::Status<nemb::object::ObjectError> rewind() override {
    pos_ = 0;
    return nemb::ok_status();
  }

 private:
  nemb::ByteView bytes_;
  size_t pos_ = 0;
  size_t reads_ = 0;
};

class CollectingOutput final : public nemb::object::OutputStream {
 public:
  nemb::Status<nemb::object::ObjectError> write(nemb::ByteView data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return nemb::ok_status();
  }
  nemb::Bytes bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nemb::ByteView container(data, size);
  WatchedSink sink;
  const auto result = nemb::object::decrypt(container, fixed_key(), std::nullopt, sink);

  PiecewiseInput input(container);
  CollectingOutput output;
  const auto streamed = nemb::object::decrypt_stream(input, fixed_key(), std::nullopt, output);
  require(streamed.ok() == result.ok());

  WatchedSink pinned_sink;
  const auto pinned = nemb::object::decrypt(container, fixed_key(), fixed_sender(), pinned_sink);

  if (!result) {
    require(
        std::all_of(sink.bytes().begin(), sink.bytes().end(), [](uint8_t b) { return b == 0; }));
    require(streamed.error().kind == result.error().kind);
    require(output.bytes.size() % nemb::object::kChunkSize == 0);
    require(!pinned && pinned.error().kind == result.error().kind);
    return 0;
  }
  require(sink.taken());
  require(result->plaintext_size == sink.bytes().size());
  const uint64_t least = 16 + 16 + nemb::object::sealed_payload_size(result->plaintext_size);
  require(size >= least);
  require(output.bytes == sink.bytes());

  const bool by_fixed_sender =
      result->signer && nemb::sign::encode_verifying_key(*result->signer) == fixed_sender();
  if (by_fixed_sender) {
    require(pinned.ok() && pinned_sink.bytes() == sink.bytes());
  } else {
    require(!pinned && pinned.error().kind == nemb::object::ObjectErrorKind::SenderMismatch);
  }
  return 0;
}
