// The C records of the identity listings and of an inspected enrolment request: plain structs
// that a caller reads in place. Their layout is part of the ABI and is fixed by static_asserts in
// identity_records.cc. Each record is zeroed before its fields are written, so its padding and the
// rest of its label are zero; copy a single record out with memcpy to keep them so.
#pragma once

#include <vector>

#include "nemb.h"

#include "nemb-ffi/buffer.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/identity_listing.h"

namespace nemb::ffi {

// summary_record writes the summary of a device listing to `summary`, every byte of it.
void summary_record(const identity::DeviceListing& listing, NembIdentitySummary& summary);

// device_records returns one NembDevice per listed device, in the listing's order.
OutputBuffer device_records(const identity::DeviceListing& listing);

// history_records returns one NembHistoryEntry per record, in order.
OutputBuffer history_records(const std::vector<identity::HistoryRecord>& history);

// request_record writes what a decoded enrolment request asks to `info`, every byte of it.
void request_record(const identity::EnrolmentRequest& request, NembEnrolmentRequestInfo& info);

}  // namespace nemb::ffi
