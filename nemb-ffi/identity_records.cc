#include "nemb-ffi/identity_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"

namespace nemb::ffi {
namespace {

// The layouts nemb.h gives: every field at its offset with no padding before it, and the named
// sizes, trailing padding included.
static_assert(sizeof(NembIdentitySummary) == NEMB_IDENTITY_SUMMARY_BYTES);
static_assert(offsetof(NembIdentitySummary, identity_id) == 0);
static_assert(offsetof(NembIdentitySummary, head) == 32);
static_assert(offsetof(NembIdentitySummary, entry_count) == 64);
static_assert(offsetof(NembIdentitySummary, device_count) == 72);

static_assert(sizeof(NembDevice) == NEMB_DEVICE_BYTES);
static_assert(offsetof(NembDevice, added) == 0);
static_assert(offsetof(NembDevice, device_id) == 8);
static_assert(offsetof(NembDevice, public_key) == 40);
static_assert(offsetof(NembDevice, label_len) == 2024);
static_assert(offsetof(NembDevice, label) == 2028);

static_assert(sizeof(NembHistoryEntry) == NEMB_HISTORY_ENTRY_BYTES);
static_assert(offsetof(NembHistoryEntry, seq) == 0);
static_assert(offsetof(NembHistoryEntry, event) == 8);
static_assert(offsetof(NembHistoryEntry, device_id) == 12);
static_assert(offsetof(NembHistoryEntry, signer_id) == 44);
static_assert(offsetof(NembHistoryEntry, label_len) == 76);
static_assert(offsetof(NembHistoryEntry, label) == 80);

static_assert(sizeof(NembEnrolmentRequestInfo) == NEMB_ENROLMENT_REQUEST_INFO_BYTES);
static_assert(offsetof(NembEnrolmentRequestInfo, identity_id) == 0);
static_assert(offsetof(NembEnrolmentRequestInfo, device_id) == 32);
static_assert(offsetof(NembEnrolmentRequestInfo, public_key) == 64);
static_assert(offsetof(NembEnrolmentRequestInfo, label_len) == 2048);
static_assert(offsetof(NembEnrolmentRequestInfo, label) == 2052);

// A label and its NUL fit every record's label field.
static_assert(sizeof(NembDevice::label) == identity::kMaxLabelSize + 1);
static_assert(sizeof(NembHistoryEntry::label) == identity::kMaxLabelSize + 1);
static_assert(sizeof(NembEnrolmentRequestInfo::label) == identity::kMaxLabelSize + 1);

// An OutputBuffer's storage has operator new's alignment (or a mapping's), enough for the arrays
// of records that the listings hand over.
static_assert(alignof(NembDevice) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
static_assert(alignof(NembHistoryEntry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// zero clears a record, padding included, before its fields are written: no byte a caller sees
// is left undefined, and each label's NUL is already in place.
template <typename Record>
void zero(Record& record) {
  std::memset(&record, 0, sizeof record);
}

template <typename Record>
void set_label(Record& record, std::string_view label) {
  check(label.size() < sizeof record.label, "a listed label fits its record");
  std::copy(label.begin(), label.end(), record.label);
  record.label_len = static_cast<uint32_t>(label.size());
}

// records makes the buffer of an array of records, `fill` writing the fields of each zeroed one.
template <typename Record, typename Item, typename Fill>
OutputBuffer records(const std::vector<Item>& items, Fill fill) {
  OutputBuffer out = OutputBuffer::with_capacity(checked_mul(items.size(), sizeof(Record)));
  check(reinterpret_cast<uintptr_t>(out.view().data()) % alignof(Record) == 0,
        "a buffer of records is aligned for them");
  for (const Item& item : items) {
    Record record;
    zero(record);
    fill(item, record);
    out.append(ByteView(reinterpret_cast<const uint8_t*>(&record), sizeof record));
  }
  return out;
}

}  // namespace

void summary_record(const identity::DeviceListing& listing, NembIdentitySummary& summary) {
  zero(summary);
  std::copy(listing.identity_id.begin(), listing.identity_id.end(), summary.identity_id);
  std::copy(listing.head.begin(), listing.head.end(), summary.head);
  summary.entry_count = listing.entry_count;
  summary.device_count = listing.devices.size();
}

OutputBuffer device_records(const identity::DeviceListing& listing) {
  return records<NembDevice>(
      listing.devices, [](const identity::ListedDevice& device, NembDevice& record) {
        record.added = device.added;
        std::copy(device.device_id.begin(), device.device_id.end(), record.device_id);
        std::copy(device.public_key.begin(), device.public_key.end(), record.public_key);
        set_label(record, device.label);
      });
}

OutputBuffer history_records(const std::vector<identity::HistoryRecord>& history) {
  return records<NembHistoryEntry>(
      history, [](const identity::HistoryRecord& entry, NembHistoryEntry& record) {
        record.seq = entry.seq;
        record.event = static_cast<uint8_t>(entry.event);
        std::copy(entry.device_id.begin(), entry.device_id.end(), record.device_id);
        std::copy(entry.signer_id.begin(), entry.signer_id.end(), record.signer_id);
        set_label(record, entry.label);
      });
}

void request_record(const identity::EnrolmentRequest& request, NembEnrolmentRequestInfo& info) {
  zero(info);
  const identity::DeviceId id = identity::device_id(request.public_key_encoding);
  std::copy(request.identity_id.begin(), request.identity_id.end(), info.identity_id);
  std::copy(id.begin(), id.end(), info.device_id);
  std::copy(request.public_key_encoding.begin(), request.public_key_encoding.end(),
            info.public_key);
  set_label(info, request.label);
}

}  // namespace nemb::ffi
