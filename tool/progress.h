// A progress line on standard error for long streamed work (encrypting, decrypting, signing and
// verifying large inputs): bytes done, rate and time left, redrawn in place and cleared at the end.
#pragma once

#include <cstdint>
#include <string>

#include "nemb.h"

namespace nemb_tool {

// Progress counts the bytes of a long operation and shows how far it has come on standard error,
// only when standard error is a terminal, the command was not asked to be quiet, and more than
// kThreshold bytes are expected (or, for an unknown total, have passed). The line is redrawn at
// most every 100 ms and cleared by finish() or when the Progress ends, so that the command's own
// messages start on a clean line.
class Progress {
 public:
  static constexpr uint64_t kThreshold = uint64_t{64} << 20;
  static constexpr uint64_t kUnknown = UINT64_MAX;

  // `verb` names the work ("encrypting"); `total` is the number of bytes expected, or kUnknown.
  Progress(std::string verb, uint64_t total, bool quiet);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // add counts `count` more bytes done.
  void add(uint64_t count);
  // finish clears the line.
  void finish();

 private:
  void draw(uint64_t now);

  std::string verb_;
  uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  uint64_t done_ = 0;
  uint64_t start_ns_ = 0;
  uint64_t drawn_ns_ = 0;
};

// ProgressReader passes a NembReadCallback on and counts what it reads: a decoration for any
// input the library streams through callbacks. A rewind callback passes straight on, so a second
// reading (a signed input) counts again.
struct ProgressReader {
  NembReadCallback read;
  NembRewindCallback rewind;
  void* ctx;
  Progress* progress;

  static int32_t read_callback(void* ctx, uint8_t* buf, size_t capacity, size_t* got) noexcept;
  static int32_t rewind_callback(void* ctx) noexcept;
};

}  // namespace nemb_tool
