// nemb_reason_message and the texts of the reasons shared by every family.
#include <cstdint>

#include "nemb.h"

#include "nemb-ffi/detail.h"
#include "nemb-ffi/result_codes.h"

namespace nemb::ffi {

const char* general_reason_message(uint32_t reason) noexcept {
  switch (reason) {
    case NEMB_REASON_NONE:
      return "success";
    case NEMB_REASON_ARGUMENT:
      return "an argument is invalid (a null pointer, a size limit, a wrong fixed length or a "
             "string that is not UTF-8)";
    case NEMB_REASON_READ_FAILED:
      return "the input could not be read";
    case NEMB_REASON_WRITE_FAILED:
      return "the output could not be written";
    case NEMB_REASON_REWIND_FAILED:
      return "the input could not be read again from its start";
    case NEMB_REASON_RANDOM_FAILED:
      return "the operating system's random source failed";
    case NEMB_REASON_INTERNAL_FAULT:
      return "an internal fault was caught (a bug in the library, or memory ran out)";
    case NEMB_REASON_INPUT_CHANGED:
      return "the input gave other bytes on its second reading: it changed while it was read";
    default:
      return nullptr;
  }
}

}  // namespace nemb::ffi

extern "C" const char* nemb_reason_message(uint32_t reason) noexcept {
  const char* text = nullptr;
  switch (reason / 100) {
    case 0:
      text = nemb::ffi::general_reason_message(reason);
      break;
    case 1:
      // 100-149 are the checked armor's, 150-199 the key files'.
      text = reason < 150 ? nemb::ffi::armor_reason_message(reason)
                          : nemb::ffi::key_file_reason_message(reason);
      break;
    case 2:
      text = nemb::ffi::object_reason_message(reason);
      break;
    case 3:
      text = nemb::ffi::signature_reason_message(reason);
      break;
    case 4:
    case 5:
      text = nemb::ffi::identity_reason_message(reason);
      break;
    case 6:
      text = nemb::ffi::transparency_reason_message(reason);
      break;
    default:
      break;
  }
  return text != nullptr ? text : "unknown reason";
}
