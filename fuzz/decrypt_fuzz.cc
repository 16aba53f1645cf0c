// Fuzz target for decryption. The input is a container, opened with the fixed recipient seed
// A5 01 01 ... 01, for which the seed corpus holds real containers, so mutations reach the
// metadata, the chunk stream and the sender signatures behind the recipient search. Checks:
//  - decryption never crashes and ends in a value or an error kind;
//  - a failure leaves nothing decrypted behind (the plaintext storage is all zero, if taken);
//  - a success reports as many plaintext bytes as the storage holds, and the container was no
//    shorter than its header plus the payload salt and 21 bytes per chunk.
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

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

const nemb::keyring::RecipientSeed& fixed_seed() {
  static const nemb::keyring::RecipientSeed seed = [] {
    std::array<uint8_t, 32> bytes{};
    bytes.fill(0x01);
    bytes[0] = 0xA5;
    auto parsed = nemb::keyring::seed_from_bytes(bytes);
    require(parsed.ok());
    return std::move(*parsed);
  }();
  return seed;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nemb::ByteView container(data, size);
  WatchedSink sink;
  const auto result = nemb::object::decrypt(container, fixed_seed(), std::nullopt, sink);
  if (!result) {
    require(
        std::all_of(sink.bytes().begin(), sink.bytes().end(), [](uint8_t b) { return b == 0; }));
    return 0;
  }
  require(sink.taken());
  require(result->plaintext_size == sink.bytes().size());
  const uint64_t least = 16 + 16 + nemb::object::sealed_payload_size(result->plaintext_size);
  require(size >= least);
  return 0;
}
