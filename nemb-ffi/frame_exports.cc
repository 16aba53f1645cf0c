// The exports that belong to no family: messages, version and the guard test. The buffer exports
// live in buffer.cc with the rest of the buffer storage.
#include <array>
#include <cstdint>

#include "nemb.h"

#include "nemb-base/fault.h"
#include "nemb-ffi/guard.h"

namespace {

// kMessages holds the message of each result code 0 to 9, by code.
constexpr std::array<const char*, 10> kMessages = {
    "success",
    "invalid argument",
    "incorrect passphrase, or the key file was modified",
    "not a NEMB key file",
    "authentication failed; the data was altered",
    "no matching recipient for this key",
    "malformed or corrupt input",
    "input is too large",
    "the challenge expired before it was answered",
    "this challenge was already answered",
};
constexpr const char* kPanicMessage = "internal error (panic)";
constexpr const char* kInternalMessage = "internal error";

constexpr char kVersion[] = NEMB_VERSION_TEXT;

}  // namespace

extern "C" const char* nemb_error_message(int32_t code) noexcept {
  // Compared as unsigned, so negative codes count as very large and get the fallback.
  const uint32_t index = static_cast<uint32_t>(code);
  if (index < kMessages.size()) {
    return kMessages[index];
  }
  if (index == NEMB_ERR_PANIC) {
    return kPanicMessage;
  }
  return kInternalMessage;
}

extern "C" const char* nemb_version(void) noexcept { return kVersion; }

extern "C" int32_t nemb_test_panic(void) noexcept {
  return nemb::ffi::guarded(
      []() -> int32_t { nemb::fault("deliberate panic for the ABI guard test"); });
}
