// Wiping the stack below a frame, for the working copies of secret state that the Keccak
// permutations and the lattice kernels leave in their stack frames (locals and spilled
// registers), which no wiping type owns.
#pragma once

#include <cstddef>

namespace nemb::crypto {

// wipe_stack overwrites `bytes` bytes of the stack just below the caller's frame with zeros:
// where the functions that the caller called, and that have returned, kept their frames. The
// callers pass the depth those functions reach in an optimised build, measured with
// -fstack-usage and a painted stack; in builds with AddressSanitizer, whose redzones around every
// local array make the frames up to four times deeper, it wipes four times as much.
void wipe_stack(size_t bytes) noexcept;

}  // namespace nemb::crypto
