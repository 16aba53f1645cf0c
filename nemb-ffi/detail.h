// Failure details (NembDetail) of the exports that take an `out_detail`, and the guard that
// writes them.
#pragma once

#include <cstdint>
#include <utility>

#include "nemb.h"

namespace nemb::ffi {

// Outcome is what a detailed export's body returns: the result code and the detail that goes
// with it. The family tables (outcome_for) give both from one switch, so a code and its reason
// never disagree.
struct Outcome {
  int32_t code;
  uint32_t reason;
  uint64_t position = 0;
};

inline constexpr Outcome kSucceeded{NEMB_OK, NEMB_REASON_NONE, 0};
inline constexpr Outcome kArgumentFailed{NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, 0};
// A passphrase that is not UTF-8 is an argument error with a reason of its own, the same in every
// export that takes one; it is checked after the other arguments.
inline constexpr Outcome kPassphraseNotUtf8{NEMB_ERR_INVALID_ARGUMENT,
                                            NEMB_REASON_PASSPHRASE_NOT_UTF8, 0};

// guarded_detail runs a detailed export's body as guarded() does, writes the Outcome's detail to
// `out_detail` when that is not null (on every return, success included) and returns its code.
// A fault that escapes the body gives NEMB_ERR_PANIC with NEMB_REASON_INTERNAL_FAULT. Writing
// the detail cannot throw, so it happens after the body's own outputs were committed.
template <typename Body>
int32_t guarded_detail(NembDetail* out_detail, Body&& body) noexcept {
  Outcome outcome{NEMB_ERR_PANIC, NEMB_REASON_INTERNAL_FAULT, 0};
  try {
    outcome = std::forward<Body>(body)();
  } catch (...) {
    outcome = Outcome{NEMB_ERR_PANIC, NEMB_REASON_INTERNAL_FAULT, 0};
  }
  if (out_detail != nullptr) {
    out_detail->reason = outcome.reason;
    out_detail->position = outcome.position;
  }
  return outcome.code;
}

// general_reason_message gives the text of the reasons 0 to 99, or nullptr for a value there
// that is not a reason. Each family's reasons have their own function beside their table;
// nemb_reason_message dispatches on the hundreds.
const char* general_reason_message(uint32_t reason) noexcept;

// identity_reason_message gives the text of the identity family's reasons (400 to 499, and the
// 500 to 599 of epochs and identity cards), or nullptr for a value there that is not a reason.
const char* identity_reason_message(uint32_t reason) noexcept;

// transparency_reason_message gives the text of the transparency reasons, 600 to 699, or nullptr
// for a value there that is not a reason.
const char* transparency_reason_message(uint32_t reason) noexcept;

}  // namespace nemb::ffi
