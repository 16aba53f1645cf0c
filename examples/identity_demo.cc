// An identity with three devices, a removal, a recovery and an epoch binding. The identity owner's
// side (deriving device keys, signing log entries, the recovery binding, the epoch chain and the
// epoch binding) uses the library's internal pieces, because the exports verify identity logs but
// never produce them. The verifier's side uses only the exports of nemb.h: it follows the log as it
// grows, pins the identity id, asks which devices are trusted, checks the epoch chain and the epoch
// binding, and shows that a changed log and a binding by a dropped device are refused.
#include <cstdio>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-identity/tests/log_builder.h"

namespace {

using nemb::Bytes;
using nemb::ByteView;
namespace identity = nemb::identity;
namespace test = nemb::identity::test;

int failures = 0;

void expect(const char* what, int32_t code, int32_t expected) {
  std::printf("  %-58s %s\n", what, nemb_error_message(code));
  if (code != expected) {
    std::printf("    expected: %s\n", nemb_error_message(expected));
    ++failures;
  }
}

std::string hex(ByteView bytes, size_t count = 8) {
  std::string out;
  char digits[3];
  for (size_t i = 0; i < bytes.size() && i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    out += digits;
  }
  return out + "...";
}

// The verifier's side: only the exports.
uint64_t devices_trusted(const Bytes& log, const Bytes& recovery_key) {
  uint64_t count = 0;
  const int32_t code = nemb_identity_verify(log.data(), log.size(), recovery_key.data(),
                                            recovery_key.size(), &count);
  expect("nemb_identity_verify", code, NEMB_OK);
  return count;
}

}  // namespace

int main() {
  // --- The owner: five key pairs, each from its own seed (fixed here, so the run repeats). ---
  const test::TestDevice laptop = test::make_device(1);
  const test::TestDevice phone = test::make_device(2);
  const test::TestDevice tablet = test::make_device(3);
  const test::TestDevice new_laptop = test::make_device(4);
  const test::TestDevice recovery = test::make_device(5);
  const Bytes recovery_key(recovery.encoding.begin(), recovery.encoding.end());

  test::LogBuilder log;
  log.create(laptop, "laptop").add(laptop, phone, "phone").add(phone, tablet, "tablet");
  const Bytes recovery_binding = test::make_recovery_binding(laptop, log.identity_id(), recovery);
  const Bytes identity_id(log.identity_id().begin(), log.identity_id().end());
  std::printf("identity id %s\n\n", hex(identity_id).c_str());

  std::printf("three devices (laptop creates, adds the phone, the phone adds the tablet)\n");
  std::printf("  devices trusted: %llu\n",
              static_cast<unsigned long long>(devices_trusted(log.bytes(), recovery_key)));

  log.remove(laptop, phone.id);
  std::printf("the laptop removes the phone\n");
  std::printf("  devices trusted: %llu\n",
              static_cast<unsigned long long>(devices_trusted(log.bytes(), recovery_key)));

  log.recover(recovery, new_laptop, "new laptop");
  const Bytes final_log = log.bytes();
  std::printf("the recovery key recovers the identity onto a new laptop\n");
  std::printf("  devices trusted: %llu\n\n",
              static_cast<unsigned long long>(devices_trusted(final_log, recovery_key)));

  // --- The verifier: head, pinned opening, trusted devices. ---
  NembBuffer head = nemb_buffer_empty();
  expect("nemb_identity_head",
         nemb_identity_head(final_log.data(), final_log.size(), recovery_key.data(),
                            recovery_key.size(), &head),
         NEMB_OK);
  std::printf("  head %s (%zu bytes)\n", hex(ByteView(head.data, head.len)).c_str(), head.len);
  nemb_buffer_free(&head);

  uint64_t count = 0;
  expect("nemb_identity_verify_pinned (the pinned identity id)",
         nemb_identity_verify_pinned(final_log.data(), final_log.size(), recovery_binding.data(),
                                     recovery_binding.size(), identity_id.data(),
                                     identity_id.size(), &count),
         NEMB_OK);
  Bytes other_id = identity_id;
  other_id[0] ^= 1;
  expect("nemb_identity_verify_pinned (another identity id)",
         nemb_identity_verify_pinned(final_log.data(), final_log.size(), recovery_binding.data(),
                                     recovery_binding.size(), other_id.data(), other_id.size(),
                                     &count),
         NEMB_ERR_AUTHENTICATION);

  const struct {
    const char* name;
    const test::TestDevice* device;
    uint32_t trusted;
  } devices[] = {{"laptop", &laptop, 0},
                 {"phone", &phone, 0},
                 {"tablet", &tablet, 0},
                 {"new laptop", &new_laptop, 1}};
  for (const auto& d : devices) {
    uint32_t trusted = 2;
    const int32_t code = nemb_identity_trusts_device(
        final_log.data(), final_log.size(), recovery_key.data(), recovery_key.size(),
        d.device->encoding.data(), d.device->encoding.size(), &trusted);
    std::printf("  trusts the %-10s %u (%s)\n", d.name, trusted, nemb_error_message(code));
    if (code != NEMB_OK || trusted != d.trusted) {
      ++failures;
    }
  }

  Bytes changed = final_log;
  for (size_t i = 0; i + 6 <= changed.size(); ++i) {
    if (std::string(changed.begin() + static_cast<long>(i),
                    changed.begin() + static_cast<long>(i) + 6) == "tablet") {
      changed[i] = 'T';
      break;
    }
  }
  expect("nemb_identity_verify (one label byte changed)",
         nemb_identity_verify(changed.data(), changed.size(), recovery_key.data(),
                              recovery_key.size(), &count),
         NEMB_ERR_AUTHENTICATION);
  std::printf("\n");

  // --- Epochs: the owner publishes three epoch keys and binds them with the new laptop. ---
  const identity::EpochChain chain = test::make_chain(3, 42);
  const Bytes chain_bytes = test::chain_bytes(chain);
  const auto bind = [&](const test::TestDevice& signer) {
    return identity::encode_epoch_binding(test::make_epoch_binding(
        signer, log.identity_id(), log.head(), chain.back().epoch_hash, chain.size()));
  };
  const Bytes epoch_binding = bind(new_laptop);
  const Bytes stale_binding = bind(laptop);

  expect("nemb_epoch_verify", nemb_epoch_verify(chain_bytes.data(), chain_bytes.size(), &count),
         NEMB_OK);
  std::printf("  epochs: %llu\n", static_cast<unsigned long long>(count));
  NembBuffer key = nemb_buffer_empty();
  expect("nemb_epoch_public_key (epoch 2)",
         nemb_epoch_public_key(chain_bytes.data(), chain_bytes.size(), 2, &key), NEMB_OK);
  std::printf("  epoch 2 key %s (%zu bytes)\n", hex(ByteView(key.data, key.len)).c_str(), key.len);
  nemb_buffer_free(&key);
  expect("nemb_epoch_public_key (epoch 3)",
         nemb_epoch_public_key(chain_bytes.data(), chain_bytes.size(), 3, &key),
         NEMB_ERR_INVALID_ARGUMENT);

  const auto verify_bound = [&](const Bytes& binding) {
    return nemb_epoch_verify_bound(final_log.data(), final_log.size(), recovery_binding.data(),
                                   recovery_binding.size(), identity_id.data(), identity_id.size(),
                                   chain_bytes.data(), chain_bytes.size(), binding.data(),
                                   binding.size(), &count);
  };
  expect("nemb_epoch_verify_bound (signed by the new laptop)", verify_bound(epoch_binding),
         NEMB_OK);
  expect("nemb_epoch_verify_bound (signed by the dropped laptop)", verify_bound(stale_binding),
         NEMB_ERR_AUTHENTICATION);

  if (failures != 0) {
    std::printf("\n%d unexpected results\n", failures);
    return 1;
  }
  std::printf("\nidentity log demo ok\n");
  return 0;
}
