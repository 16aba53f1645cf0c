#include "nemb-object/decrypt.h"

#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/container.h"
#include "nemb-object/sender_signature.h"

namespace nemb::object {
namespace {

// PlaintextGuard wipes the plaintext storage unless the decryption got through every check.
class PlaintextGuard {
 public:
  explicit PlaintextGuard(MutableByteView plaintext) : plaintext_(plaintext) {}
  ~PlaintextGuard() {
    if (!kept_) {
      secure_wipe(plaintext_);
    }
  }
  PlaintextGuard(const PlaintextGuard&) = delete;
  PlaintextGuard& operator=(const PlaintextGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  MutableByteView plaintext_;
  bool kept_ = false;
};

// check_sender checks the sender signature of an opened container and then, when the caller
// expects a sender, that the container is signed by exactly that key.
Result<std::optional<sign::HybridVerifyingKey>, ObjectError> check_sender(
    const OpenedHeader& opened, const std::optional<PayloadHash>& payload_hash,
    uint64_t payload_length, const ExpectedSender& expected_sender) {
  auto signer = check_sender_signature(opened.prefix_bytes, opened.prefix, opened.header,
                                       opened.metadata, payload_hash, payload_length);
  if (!signer) {
    return fail(std::move(signer).error());
  }
  if (expected_sender &&
      (!*signer || !names_sender(*expected_sender, sign::encode_verifying_key(**signer)))) {
    ObjectError mismatch(ObjectErrorKind::SenderMismatch);
    mismatch.signer = std::move(*signer);
    return fail(std::move(mismatch));
  }
  return signer;
}

// cannot_pass reports what the header alone shows: a signature in the wrong place, a missing or
// unexpected one, or a signer other than the expected sender. check_sender then fails too.
bool cannot_pass(const OpenedHeader& opened, const ExpectedSender& expected_sender) {
  const auto entry = find_signer_entry(opened.prefix, opened.header, opened.metadata);
  if (!entry) {
    return true;
  }
  return expected_sender &&
         (*entry == nullptr || !names_sender(*expected_sender, (*entry)->verifying_key));
}

// read_container_header reads prefix ‖ outer header from `input` (no more than the prefix
// announces, at most 16 + 1048576 bytes) and opens it as read_header does; an input that ends
// early is ShortInput, as for a container in memory.
Result<OpenedHeader, ObjectError> read_container_header(StreamReader& input,
                                                        const keyring::RecipientKey& key) {
  Bytes bytes(format::kPrefixSize);
  auto filled = input.fill(bytes);
  if (!filled) {
    return fail(std::move(filled).error());
  }
  if (*filled == format::kPrefixSize) {
    if (const auto prefix = format::parse_prefix(ByteView(bytes).first<format::kPrefixSize>())) {
      bytes.resize(format::kPrefixSize + prefix->header_length);
      filled = input.fill(MutableByteView(bytes).subspan(format::kPrefixSize));
      if (!filled) {
        return fail(std::move(filled).error());
      }
      *filled += format::kPrefixSize;
    }
  }
  // What was read, cut short or not, meets the same checks as a container in memory.
  bytes.resize(*filled);
  return read_header(bytes, key);
}

// open_payload is the decryption of what follows the outer header, for a container in memory and
// for a stream alike: the payload salt P (Truncated if cut short), the chunks from `input` into
// `sink` under the payload key derived from K, P and S (hashed only when the prefix calls for a
// signature, which is the hash's only use), then the sender checks.
Result<DecryptedObject, ObjectError> open_payload(OpenedHeader& opened, ChunkInput& input,
                                                  PlaintextSink& sink,
                                                  const ExpectedSender& expected_sender) {
  auto payload_salt = input.take(kPayloadSaltSize);
  if (!payload_salt) {
    return fail(std::move(payload_salt).error());
  }
  if (payload_salt->size() < kPayloadSaltSize) {
    return fail(ObjectError(ObjectErrorKind::Truncated).at(ObjectPart::PayloadSalt));
  }
  const HeaderSaltView header_salt(opened.header.header_salt);
  const PayloadKey payload_key =
      derive_payload_key(opened.object_key, payload_salt->first<kPayloadSaltSize>(), header_salt);
  std::optional<crypto::Sha256> hasher;
  if (opened.prefix.signature_required()) {
    hasher.emplace();
  }
  const ChunkCipher cipher(payload_key, header_salt, opened.hash);
  const auto size = open_chunks(cipher, input, sink, hasher ? &*hasher : nullptr);
  if (!size) {
    return fail(size.error());
  }
  std::optional<PayloadHash> payload_hash;
  if (hasher) {
    payload_hash = hasher->finish();
  }
  auto signer = check_sender(opened, payload_hash, *size, expected_sender);
  if (!signer) {
    return fail(std::move(signer).error());
  }
  return DecryptedObject{std::move(opened.metadata), *size, std::move(*signer)};
}

}  // namespace

bool names_sender(const SenderName& name, const sign::HybridPublicKey& encoding) {
  if (const auto* key = std::get_if<sign::HybridPublicKey>(&name)) {
    return *key == encoding;
  }
  return std::get<sign::DeviceId>(name) ==
         sign::device_id(FixedView<sign::kHybridPublicKeySize>(encoding));
}

Result<DecryptedObject, ObjectError> decrypt(ByteView container, const keyring::RecipientKey& key,
                                             const ExpectedSender& expected_sender,
                                             ByteSink& plaintext) {
  auto opened = read_header(container, key);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  const ByteView rest = container.subspan(opened->header_end);
  // The plaintext storage is taken once, at the size the chunk heads announce, so it never
  // moves and no copy of decrypted data is left behind in a freed block.
  const ByteView payload =
      rest.size() < kPayloadSaltSize ? ByteView() : rest.subspan(kPayloadSaltSize);
  const MutableByteView out = plaintext.allocate(static_cast<size_t>(plaintext_capacity(payload)));
  PlaintextGuard guard(out);
  BufferInput input(rest);
  BufferPlaintext sink(out);
  auto decrypted = open_payload(*opened, input, sink, expected_sender);
  if (!decrypted) {
    return fail(std::move(decrypted).error());
  }
  check(decrypted->plaintext_size == out.size(), "plaintext shorter than its announced size");
  guard.keep();
  return decrypted;
}

Result<DecryptedObject, ObjectError> decrypt_stream(InputStream& input,
                                                    const keyring::RecipientKey& key,
                                                    const ExpectedSender& expected_sender,
                                                    OutputStream& plaintext) {
  StreamReader reader(input);
  auto opened = read_container_header(reader, key);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  // A container that the header already condemns gives out no plaintext at all.
  OutputStream* const output = cannot_pass(*opened, expected_sender) ? nullptr : &plaintext;
  SecretBytes chunk;
  StreamInput chunks(reader);
  StreamPlaintext sink(output, chunk);
  auto decrypted = open_payload(*opened, chunks, sink, expected_sender);
  if (!decrypted) {
    return fail(std::move(decrypted).error());
  }
  check(output != nullptr, "a container held back by its header passed every check");
  if (auto written = plaintext.write(sink.final_chunk()); !written) {
    return fail(std::move(written).error());
  }
  return decrypted;
}

}  // namespace nemb::object
