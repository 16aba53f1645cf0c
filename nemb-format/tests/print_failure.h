// Readable GoogleTest output for decode failures.
#pragma once

#include <ostream>

#include "nemb-format/decode_failure.h"

namespace nemb::format {

inline void PrintTo(DecodeFailure failure, std::ostream* os) {
  *os << decode_failure_name(failure);
}

}  // namespace nemb::format
