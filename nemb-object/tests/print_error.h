// Readable GoogleTest output for object errors.
#pragma once

#include <ostream>

#include "nemb-crypto/crypto_error.h"
#include "nemb-format/decode_failure.h"
#include "nemb-object/object_error.h"

namespace nemb::object {

inline std::ostream& operator<<(std::ostream& os, const ObjectError& error) {
  os << object_error_name(error.kind);
  if (error.crypto) {
    os << " (" << crypto::message(*error.crypto) << ")";
  }
  if (error.format) {
    os << " (format kind " << static_cast<int>(error.format->kind) << ", "
       << format::decode_failure_name(error.format->codec) << ")";
  }
  return os;
}

inline void PrintTo(ObjectErrorKind kind, std::ostream* os) { *os << object_error_name(kind); }

}  // namespace nemb::object
