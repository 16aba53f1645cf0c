#include "progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "console.h"
#include "signals.h"

namespace nemb_tool {

namespace {

constexpr uint64_t kRedrawNs = 100'000'000;

uint64_t monotonic_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// size_text gives a byte count in binary units with one decimal: "812.0 KiB", "1.5 GiB".
std::string size_text(double bytes) {
  static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

// time_text gives whole seconds as "42 s" or "3:05".
std::string time_text(uint64_t seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(seconds));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

void write_stderr(const std::string& text) {
  write_all(STDERR_FILENO, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

Progress::Progress(std::string verb, uint64_t total, bool quiet)
    : verb_(std::move(verb)),
      total_(total),
      enabled_(!quiet && isatty(STDERR_FILENO) == 1),
      start_ns_(monotonic_ns()) {}

Progress::~Progress() { finish(); }

void Progress::add(uint64_t count) {
  done_ += count;
  if (!enabled_) {
    return;
  }
  const bool large = total_ == kUnknown ? done_ > kThreshold : total_ > kThreshold;
  if (!large) {
    return;
  }
  const uint64_t now = monotonic_ns();
  if (!shown_ || now - drawn_ns_ >= kRedrawNs) {
    draw(now);
  }
}

void Progress::draw(uint64_t now) {
  // The rate of the first moments (the input's first pages, the first header) says little.
  const double seconds = static_cast<double>(now - start_ns_) / 1e9;
  const double rate = seconds >= 0.2 ? static_cast<double>(done_) / seconds : 0;
  // \r and "erase to the end of the line" redraw it in place; the line stays shorter than a
  // terminal of 80 columns, so that it never wraps.
  std::string line = "\r\033[K" + verb_ + ": " + size_text(static_cast<double>(done_));
  if (total_ != kUnknown) {
    const uint64_t percent = total_ == 0 ? 100 : std::min<uint64_t>(100, done_ * 100 / total_);
    line += " of " + size_text(static_cast<double>(total_)) + " (" + std::to_string(percent) + "%)";
  }
  if (rate > 0) {
    line += ", " + size_text(rate) + "/s";
    if (total_ != kUnknown && total_ > done_) {
      const auto left = static_cast<uint64_t>(static_cast<double>(total_ - done_) / rate + 0.999);
      line += ", " + time_text(left) + " left";
    }
  }
  set_progress_shown(true);
  shown_ = true;
  drawn_ns_ = now;
  write_stderr(line);
}

void Progress::finish() {
  if (shown_) {
    write_stderr("\r\033[K");
    shown_ = false;
    set_progress_shown(false);
  }
  enabled_ = false;
}

int32_t ProgressReader::read_callback(void* ctx, uint8_t* buf, size_t capacity,
                                      size_t* got) noexcept {
  auto& reader = *static_cast<ProgressReader*>(ctx);
  const int32_t code = reader.read(reader.ctx, buf, capacity, got);
  if (code == 0) {
    try {
      reader.progress->add(*got);
    } catch (...) {
      // The line is only a courtesy; running out of memory for it changes nothing else.
    }
  }
  return code;
}

int32_t ProgressReader::rewind_callback(void* ctx) noexcept {
  auto& reader = *static_cast<ProgressReader*>(ctx);
  return reader.rewind(reader.ctx);
}

}  // namespace nemb_tool
