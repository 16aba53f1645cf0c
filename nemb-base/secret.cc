#include "nemb-base/secret.h"

#include <string.h>

namespace nemb {

void secure_wipe(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) {
    explicit_bzero(data, size);
  }
}

void secure_wipe(std::span<uint8_t> bytes) noexcept { secure_wipe(bytes.data(), bytes.size()); }

}  // namespace nemb
