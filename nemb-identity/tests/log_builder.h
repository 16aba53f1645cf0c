// Builders for identity logs, recovery bindings, epoch chains and epoch bindings, signed with
// keys derived from fixed seeds. The library itself only verifies; the unit tests, the sample
// writer, the fuzz targets and the benchmarks make what it verifies with these. Header-only, so
// that each of them can include it without another library target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity::test {

// TestDevice is a hybrid key pair with its encoding and device id.
struct TestDevice {
  sign::HybridSigningKey key;
  sign::HybridPublicKey encoding;
  DeviceId id;

  ByteView public_key() const { return encoding; }
};

// make_device derives the key pair of the signing seed whose bytes are (i * 13 + n) mod 256.
inline TestDevice make_device(uint8_t n) {
  std::array<uint8_t, sign::kSigningSeedSize> seed{};
  for (size_t i = 0; i < seed.size(); ++i) {
    seed[i] = static_cast<uint8_t>(i * 13 + n);
  }
  sign::HybridSigningKey key = sign::derive_signing_key(sign::SigningSeed(seed));
  sign::HybridPublicKey encoding = sign::encode_verifying_key(key.verifying_key());
  const DeviceId id = device_id(FixedView<sign::kHybridPublicKeySize>(encoding));
  return TestDevice{std::move(key), encoding, id};
}

inline Bytes bytes_of(ByteView view) { return Bytes(view.begin(), view.end()); }

// draft returns an entry with the fields that its signature covers; LogBuilder::append adds the
// link and the signature.
inline IdentityEntry draft(uint64_t seq, EventKind kind, Bytes payload, std::string label,
                           const DeviceId& signer) {
  IdentityEntry entry;
  entry.seq = seq;
  entry.kind = kind;
  entry.payload = std::move(payload);
  entry.label = std::move(label);
  entry.signer = signer;
  return entry;
}

// LogBuilder appends signed, chained entries. The helpers for the four events fill in the usual
// fields; append takes any draft, so tests can build entries that break a rule and are still
// signed and linked correctly.
class LogBuilder {
 public:
  explicit LogBuilder(uint8_t item_count = 7) { log_.item_count = item_count; }

  // append signs the draft's entry message (from the current head) with `key` and appends the
  // entry with its signature and link.
  LogBuilder& append(IdentityEntry entry, const sign::HybridSigningKey& key) {
    const Bytes message = entry_message(head_, entry);
    const sign::HybridSignature signature = sign::sign(key, as_bytes(kEntryContext), message);
    entry.signature.assign(signature.begin(), signature.end());
    entry.link = link_hash(message, entry.signature);
    head_ = entry.link;
    log_.entries.push_back(std::move(entry));
    return *this;
  }

  LogBuilder& create(const TestDevice& device, std::string label = "first device") {
    return append(draft(next_seq(), EventKind::Create, bytes_of(device.encoding), std::move(label),
                        device.id),
                  device.key);
  }
  LogBuilder& add(const TestDevice& signer, const TestDevice& device,
                  std::string label = "another device") {
    return append(draft(next_seq(), EventKind::AddDevice, bytes_of(device.encoding),
                        std::move(label), signer.id),
                  signer.key);
  }
  LogBuilder& remove(const TestDevice& signer, const DeviceId& removed) {
    return append(draft(next_seq(), EventKind::RemoveDevice, bytes_of(removed), "", signer.id),
                  signer.key);
  }
  LogBuilder& recover(const TestDevice& recovery, const TestDevice& device,
                      std::string label = "recovered device") {
    return append(draft(next_seq(), EventKind::Recover, bytes_of(device.encoding), std::move(label),
                        recovery.id),
                  recovery.key);
  }

  uint64_t next_seq() const { return log_.entries.size(); }
  const LinkHash& head() const { return head_; }
  const LinkHash& identity_id() const { return log_.entries.front().link; }
  const IdentityLog& log() const { return log_; }
  Bytes bytes() const {
    auto encoded = encode_log(log_);
    check(encoded.has_value(), "LogBuilder: the log is encodable");
    return std::move(*encoded);
  }

 private:
  IdentityLog log_;
  LinkHash head_{};
};

// make_recovery_binding returns identity id ‖ recovery key ‖ signature by `signer` (normally the
// identity's first device).
inline Bytes make_recovery_binding(const TestDevice& signer, const LinkHash& identity_id,
                                   const TestDevice& recovery) {
  Bytes binding = recovery_binding_message(identity_id, recovery.encoding);
  const sign::HybridSignature signature =
      sign::sign(signer.key, as_bytes(kRecoveryBindingContext), binding);
  binding.insert(binding.end(), signature.begin(), signature.end());
  return binding;
}

// epoch_key returns the 1216-byte public key of epoch `index` in the chains made here.
inline Bytes epoch_key(uint64_t index, uint8_t seed) {
  Bytes key(kEpochKeySize);
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i * 31 + index * 7 + seed);
  }
  return key;
}

// make_chain returns a valid chain of `count` epochs.
inline EpochChain make_chain(size_t count, uint8_t seed = 1) {
  EpochChain chain;
  chain.reserve(count);
  EpochHash prev{};
  for (size_t i = 0; i < count; ++i) {
    Epoch epoch;
    epoch.index = i;
    epoch.public_key = epoch_key(i, seed);
    epoch.epoch_hash = epoch_hash(prev, i, epoch.public_key);
    prev = epoch.epoch_hash;
    chain.push_back(std::move(epoch));
  }
  return chain;
}

// recipient_public_key returns the public key of the recipient seed whose 32 bytes are all `n`: a
// key that encryption accepts, for the chains whose newest key is checked.
inline Bytes recipient_public_key(uint8_t n) {
  std::array<uint8_t, keyring::kRecipientSeedSize> bytes{};
  bytes.fill(n);
  auto seed = keyring::seed_from_bytes(bytes);
  check(seed.ok(), "recipient_public_key: a 32-byte seed");
  return bytes_of(keyring::derive_public_key(*seed));
}

// make_recipient_chain returns a valid chain of `count` epochs whose keys are
// recipient_public_key(seed), recipient_public_key(seed + 1), ...
inline EpochChain make_recipient_chain(size_t count, uint8_t seed = 1) {
  EpochChain chain;
  chain.reserve(count);
  EpochHash prev{};
  for (size_t i = 0; i < count; ++i) {
    Epoch epoch;
    epoch.index = i;
    epoch.public_key = recipient_public_key(static_cast<uint8_t>(seed + i));
    epoch.epoch_hash = epoch_hash(prev, i, epoch.public_key);
    prev = epoch.epoch_hash;
    chain.push_back(std::move(epoch));
  }
  return chain;
}

inline Bytes chain_bytes(const EpochChain& chain) {
  auto encoded = encode_chain(chain);
  check(encoded.has_value(), "chain_bytes: the chain is encodable");
  return std::move(*encoded);
}

// make_epoch_binding returns a binding of the given fields signed by `signer`; the device id in
// it is `signer`'s unless `device` names another.
inline EpochBinding make_epoch_binding(const TestDevice& signer, const LinkHash& identity_id,
                                       const LinkHash& log_point, const EpochHash& epoch_head,
                                       uint64_t epoch_count, const DeviceId* device = nullptr) {
  EpochBinding binding{
      identity_id, log_point, epoch_head, epoch_count, device != nullptr ? *device : signer.id, {}};
  binding.signature =
      sign::sign(signer.key, as_bytes(kEpochBindingContext), epoch_binding_message(binding));
  return binding;
}

}  // namespace nemb::identity::test
