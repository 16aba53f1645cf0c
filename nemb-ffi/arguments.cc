#include "nemb-ffi/arguments.h"

#include <cstring>

#include "nemb-base/utf8.h"

namespace nemb::ffi {

ByteView ArgumentChecks::bytes(const uint8_t* data, size_t len, size_t limit) {
  if (failed_) {
    return {};
  }
  if (len > limit || (data == nullptr && len != 0)) {
    failed_ = true;
    return {};
  }
  if (len == 0) {
    return {};
  }
  return {data, len};
}

ByteView ArgumentChecks::required_bytes(const uint8_t* data, size_t len) {
  if (failed_) {
    return {};
  }
  if (data == nullptr) {
    failed_ = true;
    return {};
  }
  return {data, len};
}

void ArgumentChecks::exact_size(ByteView view, size_t size) {
  if (!failed_ && view.size() != size) {
    failed_ = true;
  }
}

void ArgumentChecks::required(const void* pointer) {
  if (!failed_ && pointer == nullptr) {
    failed_ = true;
  }
}

std::string_view ArgumentChecks::utf8(const char* text, size_t limit) {
  if (failed_) {
    return {};
  }
  if (text == nullptr) {
    failed_ = true;
    return {};
  }
  const std::string_view measured(text, std::strlen(text));
  if (measured.size() > limit || !is_valid_utf8(as_bytes(measured))) {
    failed_ = true;
    return {};
  }
  return measured;
}

std::optional<std::string_view> ArgumentChecks::optional_utf8(const char* text, size_t limit) {
  if (failed_ || text == nullptr) {
    return std::nullopt;
  }
  const std::string_view checked = utf8(text, limit);
  if (failed_) {
    return std::nullopt;
  }
  return checked;
}

}  // namespace nemb::ffi
