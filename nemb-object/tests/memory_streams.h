// Streams over memory for the object tests, with reads of varying sizes and failures on demand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "nemb-base/bytes.h"
#include "nemb-object/stream.h"

namespace nemb::object::test {

// MemoryInput gives `bytes`, each read cut to the next of a cycle of sizes (so that reads come
// back short, as from a pipe). Read number `fail_read` (counting from 0) fails; a rewind fails if
// `rewind_fails`, and otherwise restarts the input, from then on giving `after_rewind` if set.
class MemoryInput final : public InputStream {
 public:
  explicit MemoryInput(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}

  std::optional<size_t> fail_read;
  bool rewind_fails = false;
  std::optional<Bytes> after_rewind;
  // 0 in the cycle means "as much as fits".
  std::array<size_t, 4> read_sizes = {0, 1, 4099, 0};

  size_t reads() const { return reads_; }
  size_t rewinds() const { return rewinds_; }

  Result<size_t, ObjectError> read(MutableByteView buffer) override {
    if (fail_read && reads_ == *fail_read) {
      return fail(ObjectError(ObjectErrorKind::ReadFailed));
    }
    const size_t cap = read_sizes[reads_ % read_sizes.size()];
    ++reads_;
    size_t n = std::min(buffer.size(), bytes_.size() - pos_);
    if (cap != 0) {
      n = std::min(n, cap);
    }
    std::copy_n(bytes_.begin() + static_cast<long>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

  Status<ObjectError> rewind() override {
    ++rewinds_;
    if (rewind_fails) {
      return fail(ObjectError(ObjectErrorKind::RewindFailed));
    }
    if (after_rewind) {
      bytes_ = *after_rewind;
    }
    pos_ = 0;
    return ok_status();
  }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
  size_t reads_ = 0;
  size_t rewinds_ = 0;
};

// MemoryOutput keeps what is written; write number `fail_write` (counting from 0) fails.
class MemoryOutput final : public OutputStream {
 public:
  std::optional<size_t> fail_write;
  Bytes bytes;
  size_t writes = 0;

  Status<ObjectError> write(ByteView data) override {
    if (fail_write && writes == *fail_write) {
      return fail(ObjectError(ObjectErrorKind::WriteFailed));
    }
    ++writes;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return ok_status();
  }
};

}  // namespace nemb::object::test
