// The sample identity: three devices, a removal and a recovery, with its recovery binding, an
// epoch chain and epoch bindings. The sample writer saves it (and logs that break one rule each)
// for the export tests and the demo; the fuzz targets use it as their fixed identity. Everything
// is derived from fixed seeds and signed deterministically, so every build writes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb-identity/tests/log_builder.h"

namespace nemb::identity::test {

struct SampleIdentity {
  TestDevice laptop = make_device(101);
  TestDevice phone = make_device(102);
  TestDevice tablet = make_device(103);
  TestDevice new_laptop = make_device(104);
  TestDevice recovery = make_device(105);
  TestDevice stranger = make_device(106);  // a valid key that the identity never uses

  // Create (laptop), AddDevice phone by laptop, AddDevice tablet by phone, RemoveDevice phone by
  // laptop, Recover onto new_laptop. Afterwards only new_laptop is trusted.
  LogBuilder log;
  static constexpr size_t kEntriesBeforeRemove = 3;
  static constexpr size_t kEntriesBeforeRecover = 4;
  LinkHash phone_trusted_point{};  // the link of the entry that added the tablet

  Bytes recovery_binding;  // by the laptop, for the recovery key
  EpochChain chain = make_chain(3, 77);

  SampleIdentity() {
    log.create(laptop, "laptop").add(laptop, phone, "phone").add(phone, tablet, "tablet");
    phone_trusted_point = log.head();
    log.remove(laptop, phone.id).recover(recovery, new_laptop, "new laptop");
    recovery_binding = make_recovery_binding(laptop, log.identity_id(), recovery);
  }

  const EpochHash& chain_head() const { return chain.back().epoch_hash; }

  // epoch_binding is the binding of the whole chain at the log's head, by the new laptop.
  EpochBinding epoch_binding() const {
    return make_epoch_binding(new_laptop, log.identity_id(), log.head(), chain_head(),
                              chain.size());
  }
};

// sample_identity builds the sample once per process.
inline const SampleIdentity& sample_identity() {
  static const SampleIdentity sample;
  return sample;
}

}  // namespace nemb::identity::test
