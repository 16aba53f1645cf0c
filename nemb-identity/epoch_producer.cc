#include "nemb-identity/epoch_producer.h"

#include <algorithm>
#include <utility>

#include "nemb-crypto/xwing/xwing.h"
#include "nemb-identity/epoch_binding.h"

namespace nemb::identity {

static_assert(kEpochKeySize == crypto::xwing::kPublicKeySize,
              "an epoch key is an X-Wing public key");

Bytes GrownChain::joined() const {
  ByteWriter out(size());
  out.append(head);
  out.append(epochs);
  out.append(epoch);
  return std::move(out).take();
}

Status<IdentityError> check_epoch_key(ByteView public_key, uint64_t position) {
  const auto refused = [&] {
    return fail(IdentityError::of(IdentityErrorKind::EpochKeyRefused, position));
  };
  if (public_key.size() != kEpochKeySize) {
    return refused();
  }
  if (!crypto::xwing::parse_public_key(public_key.first<kEpochKeySize>())) {
    return refused();
  }
  return ok_status();
}

Result<GrownChain, IdentityError> append_epoch(ByteView encoded,
                                               FixedView<kEpochKeySize> public_key) {
  // No bytes at all is the chain that does not exist yet, as 0x80 is.
  EpochChain chain;
  ByteView epochs;
  if (!encoded.empty()) {
    auto decoded = decode_chain(encoded);
    if (!decoded) {
      return fail(decoded.error());
    }
    const auto verified = verify_chain(*decoded);
    if (!verified) {
      return fail(verified.error());
    }
    chain = std::move(*decoded);
    // The chain was decoded from these bytes, so its outer head is the one its count has.
    const Bytes head = encode_chain_head(chain.size());
    check(encoded.size() >= head.size() && std::equal(head.begin(), head.end(), encoded.begin()),
          "a chain's bytes begin with the head of its count");
    epochs = encoded.subspan(head.size());
  }
  const uint64_t index = chain.size();
  const auto usable = check_epoch_key(public_key, index);
  if (!usable) {
    return fail(usable.error());
  }
  if (index + 1 > kMaxEpochs) {
    return fail(IdentityError::of(IdentityErrorKind::TooManyEpochs, index + 1));
  }
  Epoch epoch;
  epoch.index = index;
  epoch.public_key.assign(public_key.begin(), public_key.end());
  // hash of epoch n = SHA-256(label ‖ hash of epoch n-1 (zeros for epoch 0) ‖ be64(n) ‖
  //                           be64(1216) ‖ key)
  epoch.epoch_hash =
      epoch_hash(chain.empty() ? EpochHash{} : chain.back().epoch_hash, index, epoch.public_key);
  GrownChain out{encode_chain_head(chain.size() + 1), epochs, encode_epoch(epoch)};
  if (out.size() > kMaxChainSize) {
    return fail(IdentityError::of(IdentityErrorKind::ChainTooLarge, out.size()));
  }
  return out;
}

Result<Bytes, IdentityError> create_epoch_binding(const OpenedIdentity& identity, ByteView encoded,
                                                  const sign::HybridSigningKey& device) {
  const auto chain = decode_chain(encoded);
  if (!chain) {
    return fail(chain.error());
  }
  const auto verified = verify_chain(*chain);
  if (!verified) {
    return fail(verified.error());
  }
  if (chain->empty()) {
    return fail(IdentityError::of(IdentityErrorKind::EmptyChain));
  }
  const DeviceId id = device_id(device.verifying_key());
  if (!identity.devices.contains(id)) {
    return fail(IdentityError::of(IdentityErrorKind::UntrustedEpochSigner));
  }
  // identity id ‖ log point (the head) ‖ epoch head ‖ be64(epoch count) ‖ device id, then the
  // signature over those 136 bytes
  EpochBinding binding{
      identity.identity_id(), identity.head(), chain->back().epoch_hash, chain->size(), id, {}};
  binding.signature =
      sign::sign(device, as_bytes(kEpochBindingContext), epoch_binding_message(binding));
  Bytes out = encode_epoch_binding(binding);
  check(out.size() == kEpochBindingSize, "an epoch binding has its fixed size");
  return out;
}

}  // namespace nemb::identity
