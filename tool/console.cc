#include "console.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>

#include "failure.h"

namespace nemb_tool {

bool write_all(int fd, ByteView data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

void print_stdout(std::string_view text) {
  if (!write_all(STDOUT_FILENO,
                 ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    fail("cannot write to standard output");
  }
}

void print_stderr(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  write_all(STDERR_FILENO, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

// utf8_length returns the length of the well-formed UTF-8 sequence at the start of `bytes`
// (shortest form, no surrogates, at most U+10FFFF) and its code point, or 0 when there is none.
size_t utf8_length(ByteView bytes, uint32_t& code_point) {
  const uint8_t b = bytes[0];
  if (b < 0x80) {
    code_point = b;
    return 1;
  }
  size_t length = 0;
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
    code_point = b & 0x1fu;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    code_point = b & 0x0fu;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    code_point = b & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() < length) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    const uint8_t next = bytes[k];
    if ((next & 0xc0) != 0x80) {
      return 0;
    }
    code_point = (code_point << 6) | (next & 0x3fu);
  }
  const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code_point < smallest || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

}  // namespace

bool is_utf8(ByteView bytes) {
  while (!bytes.empty()) {
    uint32_t code_point = 0;
    const size_t length = utf8_length(bytes, code_point);
    if (length == 0) {
      return false;
    }
    bytes = bytes.subspan(length);
  }
  return true;
}

bool looks_like_text(ByteView bytes) {
  while (!bytes.empty()) {
    uint32_t c = 0;
    const size_t length = utf8_length(bytes, c);
    // No control character but tab, line feed and carriage return: neither C0 nor DEL, nor C1
    // (U+0080 to U+009F), which terminals also obey.
    if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
        (c >= 0x7f && c <= 0x9f)) {
      return false;
    }
    bytes = bytes.subspan(length);
  }
  return true;
}

std::string shown(std::string_view argument) {
  constexpr size_t kLongest = 100;
  const size_t line_end = argument.find_first_of("\r\n");
  std::string_view line = argument.substr(0, line_end);
  bool cut = line_end != std::string_view::npos;
  if (line.size() > kLongest) {
    size_t end = kLongest;
    // Never end inside a UTF-8 sequence.
    while (end > 0 && (static_cast<uint8_t>(line[end]) & 0xc0) == 0x80) {
      --end;
    }
    line = line.substr(0, end);
    cut = true;
  }
  std::string out;
  out.reserve(line.size() + 3);
  for (const char c : line) {
    const auto byte = static_cast<uint8_t>(c);
    out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
  }
  if (cut) {
    out += "...";
  }
  return out;
}

}  // namespace nemb_tool
