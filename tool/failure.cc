#include "failure.h"

#include <utility>

#include "nemb.h"

namespace nemb_tool {

void fail(std::string message) { throw Failure{std::move(message)}; }

void usage_error(std::string message) { throw UsageError{std::move(message)}; }

void check(int32_t code, std::string_view what) {
  if (code != NEMB_OK) {
    fail(std::string(what) + ": " + nemb_error_message(code));
  }
}

std::string explained(std::string_view meaning, int32_t code) {
  return std::string(meaning) + " (" + nemb_error_message(code) + ")";
}

}  // namespace nemb_tool
