// ByteSink: where an object operation puts a result whose size it knows before it writes a byte.
// The operation asks once for storage of the exact size and fills it in place, so a container or a
// plaintext is written once and never copied or moved while it grows.
#pragma once

#include <cstddef>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"

namespace nemb::object {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // allocate returns `size` writable bytes owned by the sink. An operation calls it at most once.
  // Running out of memory throws, like any allocation.
  virtual MutableByteView allocate(size_t size) = 0;
};

// SecretBytesSink keeps the result in wiping storage.
class SecretBytesSink final : public ByteSink {
 public:
  MutableByteView allocate(size_t size) override {
    bytes.assign(size, 0);
    return bytes;
  }
  SecretBytes bytes;
};

}  // namespace nemb::object
