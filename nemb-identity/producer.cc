#include "nemb-identity/producer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/recovery_binding.h"

namespace nemb::identity {
namespace {

// entries_of returns the bytes of a log's entries: the log after its outer head. The log was
// decoded from them, so the head is the one its count has.
ByteView entries_of(const IdentityLog& log, ByteView encoded) {
  const Bytes head = encode_log_head(log.entries.size());
  check(encoded.size() >= head.size() && std::equal(head.begin(), head.end(), encoded.begin()),
        "a producer's log bytes are those it was decoded from");
  return encoded.subspan(head.size());
}

// append_entry makes the entry of `kind` that `signer` signs at the end of `log`, whose entries
// are encoded as `entries` and whose replay left `state`: the entry limit, the label limit, the
// replay's two steps and the size limit first, then the signature and the link.
Result<GrownLog, IdentityError> append_entry(const IdentityLog& log, ByteView entries,
                                             ReplayState& state, EventKind kind, Bytes payload,
                                             std::string label,
                                             const sign::HybridSigningKey& signer) {
  const uint64_t seq = log.entries.size();
  if (seq + 1 > kMaxLogEntries) {
    return fail(IdentityError::of(IdentityErrorKind::TooManyEntries, seq + 1));
  }
  if (label.size() > kMaxLabelSize) {
    return fail(IdentityError::of(IdentityErrorKind::LabelTooLong));
  }
  IdentityEntry entry;
  entry.seq = seq;
  entry.kind = kind;
  entry.payload = std::move(payload);
  entry.label = std::move(label);
  entry.signer = device_id(signer.verifying_key());
  // What a verifier checks of the entry besides its signature and link, which are made below.
  auto entry_signer = state.signer_of(entry, seq);
  if (!entry_signer) {
    return fail(entry_signer.error());
  }
  const auto applied = state.apply(entry, std::move(*entry_signer));
  if (!applied) {
    return fail(applied.error());
  }
  // The signature and the link have fixed sizes, so the entry's size is known before they are.
  entry.signature.assign(sign::kHybridSignatureSize, 0);
  const auto unsigned_entry = encode_entry(entry, log.item_count);
  check(unsigned_entry.has_value(), "an entry the replay's steps accepted is encodable");
  GrownLog out{encode_log_head(seq + 1), entries, {}};
  const size_t size = out.head.size() + out.entries.size() + unsigned_entry->size();
  if (size > kMaxLogSize) {
    return fail(IdentityError::of(IdentityErrorKind::LogTooLarge, size));
  }

  const LinkHash prev = log.entries.empty() ? LinkHash{} : log.entries.back().link;
  const Bytes message = entry_message(prev, entry);
  const sign::HybridSignature signature = sign::sign(signer, as_bytes(kEntryContext), message);
  entry.signature.assign(signature.begin(), signature.end());
  entry.link = link_hash(message, entry.signature);
  auto signed_entry = encode_entry(entry, log.item_count);
  check(signed_entry.has_value() && signed_entry->size() == unsigned_entry->size(),
        "a signed entry has the size of its draft");
  out.entry = std::move(*signed_entry);
  return out;
}

// accepted_request decodes and checks the request of a device that is to join `identity`.
Result<EnrolmentRequest, IdentityError> accepted_request(const OpenedIdentity& identity,
                                                         ByteView bytes) {
  auto request = decode_enrolment_request(bytes);
  if (!request) {
    return fail(request.error());
  }
  const auto verified = verify_enrolment_request(*request, identity.identity_id());
  if (!verified) {
    return fail(verified.error());
  }
  const DeviceId id =
      device_id(FixedView<sign::kHybridPublicKeySize>(request->public_key_encoding));
  if (identity.devices.contains(id)) {
    return fail(
        IdentityError::of(IdentityErrorKind::DeviceAlreadyTrusted, identity.log.entries.size()));
  }
  return std::move(*request);
}

// enrol appends the AddDevice or Recover entry of a request.
Result<GrownLog, IdentityError> enrol(OpenedIdentity identity, ByteView encoded,
                                      const LinkHash& expected_head, EventKind kind,
                                      const sign::HybridSigningKey& signer,
                                      ByteView request_bytes) {
  if (identity.head() != expected_head) {
    return fail(IdentityError::of(IdentityErrorKind::StaleHead));
  }
  auto request = accepted_request(identity, request_bytes);
  if (!request) {
    return fail(request.error());
  }
  const ByteView entries = entries_of(identity.log, encoded);
  ReplayState state(&identity.recovery_key, std::move(identity.devices));
  return append_entry(
      identity.log, entries, state, kind,
      Bytes(request->public_key_encoding.begin(), request->public_key_encoding.end()),
      std::move(request->label), signer);
}

}  // namespace

Bytes GrownLog::joined() const {
  ByteWriter out(size());
  out.append(head);
  out.append(entries);
  out.append(entry);
  return std::move(out).take();
}

Result<GrownLog, IdentityError> create_identity(const sign::HybridSigningKey& first_device,
                                                std::string_view label) {
  const sign::HybridPublicKey key = sign::encode_verifying_key(first_device.verifying_key());
  // A log that has no entry yet: its first entry can only be a Create, which needs no recovery key.
  ReplayState state(nullptr);
  return append_entry(IdentityLog{}, {}, state, EventKind::Create, Bytes(key.begin(), key.end()),
                      std::string(label), first_device);
}

Result<Bytes, IdentityError> create_recovery_binding(const OpenedIdentity& identity,
                                                     const sign::HybridSigningKey& first_device) {
  const IdentityEntry& create = identity.log.entries.front();
  const sign::HybridPublicKey key = sign::encode_verifying_key(first_device.verifying_key());
  if (!std::equal(create.payload.begin(), create.payload.end(), key.begin(), key.end())) {
    return fail(IdentityError::of(IdentityErrorKind::NotCreator));
  }
  // identity id ‖ recovery key ‖ signature over the two
  Bytes binding = recovery_binding_message(identity.identity_id(),
                                           sign::encode_verifying_key(identity.recovery_key));
  const sign::HybridSignature signature =
      sign::sign(first_device, as_bytes(kRecoveryBindingContext), binding);
  binding.insert(binding.end(), signature.begin(), signature.end());
  check(binding.size() == kRecoveryBindingSize, "a recovery binding has its fixed size");
  return binding;
}

Result<GrownLog, IdentityError> add_device(OpenedIdentity identity, ByteView encoded,
                                           const LinkHash& expected_head,
                                           const sign::HybridSigningKey& signer, ByteView request) {
  return enrol(std::move(identity), encoded, expected_head, EventKind::AddDevice, signer, request);
}

Result<GrownLog, IdentityError> recover_identity(OpenedIdentity identity, ByteView encoded,
                                                 const LinkHash& expected_head,
                                                 const sign::HybridSigningKey& recovery,
                                                 ByteView request) {
  return enrol(std::move(identity), encoded, expected_head, EventKind::Recover, recovery, request);
}

Result<GrownLog, IdentityError> remove_device(OpenedIdentity identity, ByteView encoded,
                                              const LinkHash& expected_head,
                                              const sign::HybridSigningKey& signer,
                                              const DeviceId& removed) {
  if (identity.head() != expected_head) {
    return fail(IdentityError::of(IdentityErrorKind::StaleHead));
  }
  const ByteView entries = entries_of(identity.log, encoded);
  ReplayState state(&identity.recovery_key, std::move(identity.devices));
  return append_entry(identity.log, entries, state, EventKind::RemoveDevice,
                      Bytes(removed.begin(), removed.end()), std::string(), signer);
}

}  // namespace nemb::identity
