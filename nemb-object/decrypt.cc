#include "nemb-object/decrypt.h"

#include <optional>
#include <utility>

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

}  // namespace

Result<DecryptedObject, ObjectError> decrypt(ByteView container, const keyring::RecipientSeed& seed,
                                             ByteSink& plaintext) {
  auto opened = read_header(container, seed);
  if (!opened) {
    return fail(std::move(opened).error());
  }
  ByteReader in(container.subspan(opened->header_end));
  const auto payload_salt = in.take<kPayloadSaltSize>();
  if (!payload_salt) {
    return fail(ObjectError(ObjectErrorKind::Truncated));
  }
  const ByteView payload = in.rest();
  const HeaderSaltView header_salt(opened->header.header_salt);
  const PayloadKey payload_key =
      derive_payload_key(opened->object_key.view(), *payload_salt, header_salt);

  // The payload hash exists only for the sender signature; an unsigned container that carries a
  // signature fails whether or not the payload was hashed.
  std::optional<crypto::Sha256> hasher;
  if (opened->prefix.signature_required()) {
    hasher.emplace();
  }

  // The plaintext storage is taken once, at the size the chunk heads announce, so it never
  // moves and no copy of decrypted data is left behind in a freed block.
  const MutableByteView out = plaintext.allocate(static_cast<size_t>(plaintext_capacity(payload)));
  PlaintextGuard guard(out);
  const auto size = read_payload(payload_key.view(), header_salt, opened->hash, payload, out,
                                 hasher ? &*hasher : nullptr);
  if (!size) {
    return fail(size.error());
  }
  check(*size == out.size(), "plaintext shorter than its announced size");

  std::optional<PayloadHash> payload_hash;
  if (hasher) {
    payload_hash = hasher->finish();
  }
  auto signer = check_sender_signature(opened->prefix_bytes, opened->prefix, opened->header,
                                       opened->metadata, payload_hash, *size);
  if (!signer) {
    return fail(std::move(signer).error());
  }
  guard.keep();
  return DecryptedObject{std::move(opened->metadata), *size, std::move(*signer)};
}

}  // namespace nemb::object
